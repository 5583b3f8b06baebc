/*
 * Runs jobs on worker threads: hand_over queues a job, work takes and runs it, and stop closes the
 * queue before joining.
 */
#include "platform/threads.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace platform {

int usable_cores() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
  // The affinity call fails when the kernel's mask is larger than cpu_set_t; a 0 here means the
  // count is unknown.
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

bool salvage_on_one_thread() {
  const char* threads = std::getenv("KARTOS_SALVAGE_THREADS");
  return threads != nullptr && std::strcmp(threads, "1") == 0;
}

void Workers::start(int threads) {
  if (started_ || stopped_) return;
  started_ = true;
  for (int i = 0; i < threads; ++i) {
    // The one place a failure comes as an exception (std::thread's); the
    // threads started so far do the work.
    try {
      threads_.emplace_back(&Workers::work, this);
    } catch (const std::system_error&) {
      break;
    }
  }
}

void Workers::hand_over(std::uint64_t job) {
  // Comes before the empty check because stop empties threads_, and a late job would then run on
  // the caller.
  if (stopped_) return;
  if (threads_.empty()) {
    task_.run(task_.context, job);
    return;
  }
  jobs_.put(job);
}

void Workers::stop() {
  stopped_ = true;
  // Wakes workers asleep in take; without it join would wait forever.
  jobs_.close();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

// All workers share one context, so run must allow concurrent calls.
void Workers::work(Workers* self) {
  std::uint64_t job = 0;
  while (self->jobs_.take(job)) self->task_.run(self->task_.context, job);
}

}  // namespace platform
