#include "convert/to_text.h"

#include <string>

#include "box/card_data.h"
#include "console/entry.h"
#include "console/screen.h"
#include "convert/conversion_job.h"
#include "convert/delimited_text.h"
#include "convert/shared_routines.h"

namespace convert {

namespace {

constexpr Prompt kSourceDrive = {10, "Enter source Kartos drive", 39, 1, "Source Kartos drive:", 73};
constexpr Prompt kSourceName = {12, "Enter source Kartos filename", 42, 30, "Source Kartos filename:", 73};
constexpr Prompt kTargetDrive = {14, "Enter target drive", 31, 1, "Target drive:", 70};
constexpr Prompt kTargetName = {16, "Enter target filename", 34, 30, "Target filename:", 73};

}  // namespace

int convert_records(RecordScan& scan, Output& target, std::uint64_t& count) {
  static_assert(kMaxTextLine <= kOutputStep);
  std::span<const std::uint8_t> record;
  count = 0;
  for (;;) {
    const int r = next_record(scan, record);
    if (r == kScanEnd) return kConverted;
    if (r == kScanReadError) return kReadFailed;
    if (is_cancel(console::get_key())) return kCancelled;
    // A line longer than a record can be is no card: it is passed over.
    if (r != kScanRecord) continue;
    // A record whose unpack fails keeps the lines before the faulty one.
    // Written straight into the output's room.
    if (!commit(target, encode_record_text(record, room(target)))) return kWriteFailed;
    ++count;
  }
}

void transfer_to_text() {
  draw_conversion_screen(" CONVERT FILE FROM KARTOS FORMAT ");
  std::string drive, name;
  if (!ask_drive(kSourceDrive, drive) || !ask(kSourceName, name)) return;
  console::trim(name);
  console::to_upper(name);
  console::cut_extension(name);
  name += ".KTX";
  show_summary(kSourceName, name);

  ConversionJob job;
  if (!open_source(job, drive + ":" + name)) return;
  RecordScan scan;
  start_scan(scan, job.source);
  if (!scan_signature(scan)) {
    error_notice(22, "Source file is not Kartos file");
    return;
  }

  std::string target_drive, target_name;
  if (!ask_drive(kTargetDrive, target_drive) || !ask(kTargetName, target_name)) return;
  console::to_upper(target_name);
  console::trim(target_name);
  show_summary(kTargetName, target_name);
  job.target_path = target_drive + ":" + target_name;
  if (!accept_target(job)) return;
  if (!create_target(job, "Converting the file...")) return;

  end_conversion(job, convert_records(scan, job.target, job.count));
}

}  // namespace convert
