/*
 * Converts a record file to delimited text in two parts: a dialogue that settles source and
 * target, and two callbacks handed to convert_in_pieces. transfer_to_text scans the signature
 * first, because the bytes left over from that scan are where the records begin. records_in_piece
 * then works on records in memory and reports how far it came, while long_record takes a single
 * record from held bytes and the file behind them. The callbacks share no state.
 */
#include "convert/to_text.h"

#include <string>

#include "box/card_data.h"
#include "console/entry.h"
#include "console/screen.h"
#include "convert/conversion_job.h"
#include "convert/delimited_text.h"
#include "convert/shared_routines.h"
#include "transfer/record_scan.h"

namespace convert {

namespace {

using transfer::kScanEnd;
using transfer::kScanReadError;
using transfer::kScanRecord;
using transfer::RecordScan;

constexpr auto kSourceDrive = prompt(10, "Enter source Kartos drive", 39, 1, "Source Kartos drive:", 73);
constexpr auto kSourceName = prompt(12, "Enter source Kartos filename", 42, 30, "Source Kartos filename:", 73);
constexpr auto kTargetDrive = prompt(14, "Enter target drive", 31, 1, "Target drive:", 70);
constexpr auto kTargetName = prompt(16, "Enter target filename", 34, 30, "Target filename:", 73);

}  // namespace

namespace {

PieceResult records_in_piece(const void*, std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  // encode_record_text gets only a pointer, no size, so the room must be assured beforehand. The
  // loop asks for kOutputStep free bytes, and this ties that step to the longest line.
  static_assert(kMaxTextLine <= kOutputStep);
  RecordScan scan;
  start_scan(scan, input);
  PieceResult r;
  std::span<const std::uint8_t> record;
  while (output.size() - r.written >= kOutputStep) {
    r.consumed = scan.at;
    const int k = next_record(scan, record);
    if (k == kScanEnd) {
      // At the end of the records the whole input counts as consumed, including bytes the scan did
      // not use.
      r.consumed = input.size();
      r.ended = scan.sub_seen;
      return r;
    }
    ++r.polls;
    // A line longer than a record can be is no card: it is passed over. A
    // record whose unpack fails keeps the lines before the faulty one.
    if (k != kScanRecord) continue;
    r.written += encode_record_text(record, output.data() + r.written);
    ++r.cards;
  }
  r.consumed = scan.at;
  return r;
}

int long_record(const void*, platform::File& source, std::vector<std::uint8_t>& held, Output& target,
                const PollHook& polls, std::uint64_t& count) {
  RecordScan scan;
  start_scan(scan, source, held);
  std::span<const std::uint8_t> record;
  const int k = next_record(scan, record);
  if (k == kScanEnd) return kConverted;
  if (k == kScanReadError) return kReadFailed;
  // The poll comes before the commit, so a cancelled record is neither written nor counted.
  if (polls.poll(polls.context, 1) != 1) return kCancelled;
  if (k == kScanRecord) {
    if (!commit(target, encode_record_text(record, room(target)))) return kWriteFailed;
    ++count;
  }
  // The scan may have read past this record. Those bytes go back into held, or the records in them
  // would be lost.
  const std::span<const std::uint8_t> rest = unscanned(scan);
  held.assign(rest.begin(), rest.end());
  return kLineDone;
}

}  // namespace

PieceConversion record_conversion() { return {records_in_piece, long_record, nullptr}; }

void transfer_to_text() {
  draw_conversion_screen(" CONVERT FILE FROM KARTOS FORMAT ");
  std::string drive, name;
  if (!ask_drive(kSourceDrive, drive) || !ask(kSourceName, name)) return;
  console::trim(name);
  console::to_upper(name);
  console::cut_extension(name);
  // The source name ends in .KTX whatever was typed; the target name below gets no such ending.
  name += ".KTX";
  console::show_answer(kSourceName, name);

  ConversionJob job;
  if (!open_source(job, drive + ":" + name)) return;
  // The signature read in a small first piece; the records in the pieces
  // after it.
  RecordScan scan;
  start_scan(scan, job.source, {}, 4096);
  if (!scan_signature(scan)) {
    error_notice(22, "Source file is not Kartos file");
    return;
  }

  // The target is asked for only after the signature is accepted, so a wrong source file ends the
  // dialogue before a target is created.
  std::string target_drive, target_name;
  if (!ask_drive(kTargetDrive, target_drive) || !ask(kTargetName, target_name)) return;
  console::to_upper(target_name);
  console::trim(target_name);
  console::show_answer(kTargetName, target_name);
  job.target_path = target_drive + ":" + target_name;
  if (!accept_target(job)) return;
  if (!create_target(job, "Converting the file...")) return;

  // unscanned(scan) passes on what the signature scan had already read from the file; without it
  // the first records would be skipped.
  end_conversion(job, convert_in_pieces(record_conversion(), default_shape(), job.source, unscanned(scan), job.target,
                                       console_polls(), job.count));
}

}  // namespace convert
