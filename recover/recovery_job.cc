/*
 * Keeps the one job that prompts, copying and summary share.
 */
#include "recover/recovery_job.h"

namespace recover {

namespace {
RecoveryJob g_job;
}  // namespace

RecoveryJob& job() { return g_job; }

void close_files() {
  g_job.card_file.close();
  g_job.transfer_file.close();
}

}  // namespace recover
