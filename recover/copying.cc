#include "recover/copying.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/keyboard.h"
#include "recover/recovery_job.h"
#include "recover/summary.h"
#include "recover/recovery_screen.h"
#include "transfer/transfer_output.h"
#include "transfer/transfer_writer.h"

namespace recover {

namespace {

// Blocks are read 32 at a time and walked in memory.
constexpr std::size_t kReadBlocks = 32;
// The transfer file's records go out in pieces of about this size.
constexpr std::size_t kWriteChunk = 64 * 1024;
constexpr std::size_t kMaxEncoded = box::kMaxCheckedRecord + 2;

// The transfer file's records not yet written, with where each of their
// cards ends, so that a failed or short write still leaves an exact count of
// the cards on disk whole. Room for a piece and the longest record after it.
struct Pending {
  transfer::Output out;
  transfer::Piece piece;
};

Pending& pending() {
  static Pending p;
  return p;
}

// Writes the pending records; the cards that reached the disk whole are
// counted as written. False after a failed write (then or before).
bool flush_output() {
  RecoveryJob& j = job();
  Pending& p = pending();
  transfer::write_piece(p.out, p.piece);
  j.cards_written = p.out.whole;
  if (p.out.failed) j.write_error = true;
  return !j.write_error;
}

void show_count(std::uint64_t count) {
  console::clear_window(14, 37, 14, 50, 7, 0);
  console::put_text(14, 37, 4, 0, std::to_string(count));
}

// Between cards: ESC and F10 end the run, other keys are dropped.
void look_at_keyboard() {
  const int key = console::get_key();
  if (key == console::kEscape) {
    flush_output();
    close_files();
    note_result();
    console::quit_program();
  }
  if (key == console::kF10) {
    flush_output();
    close_files();
    note_result();
    end_now();
  }
}

}  // namespace

void copy_cards() {
  RecoveryJob& j = job();
  console::put_text(14, 13, 14, 0, "Writing the file...card");
  std::array<std::uint8_t, transfer::kSignatureLineSize> signature{};
  const std::size_t length = transfer::encode_signature(signature, transfer::LineEnd::lf);
  Pending& p = pending();
  transfer::start_output(p.out, j.transfer_file);
  if (!transfer::write(p.out, std::span(signature).first(length))) {
    // The file may still hold bytes of an earlier one after those written.
    j.write_error = true;
    j.transfer_file.truncate(static_cast<long>(p.out.on_disk));
  }
  j.cards_written = 0;
  j.rejected.fill(0);

  std::vector<std::uint8_t> buffer(kReadBlocks * box::kBlockSize);
  transfer::Piece& out = p.piece;
  transfer::start_piece(out, kWriteChunk + kMaxEncoded, p.out.on_disk);
  out.card_ends.reserve(kWriteChunk / box::kMinCheckedRecord + 1);
  std::uint32_t block_index = 0;
  const auto write_card = [&](std::span<const std::uint8_t> bytes) {
    const std::size_t n = transfer::encode_card_data(bytes.subspan(box::kRecordHeaderSize), transfer::LineEnd::lf,
                                                     std::span(transfer::room(out), kMaxEncoded));
    transfer::add_card(out, n);
    if (out.held >= kWriteChunk && !flush_output()) return false;
    // The screen is shown (and in a headless run dumped) only by a poll that
    // reaches the front end: the count is drawn for those alone.
    if (platform::quiet_polls_left() == 0) show_count(j.cards_written + out.card_ends.size());
    look_at_keyboard();
    return true;
  };
  const auto count_rejection = [&](box::RecordCheck result) { ++j.rejected[static_cast<std::size_t>(result)]; };

  j.read_error = false;
  while (!j.write_error) {
    // The whole blocks read before a failed read are still walked; the run
    // then ends with the error, never as if the file ended there.
    const std::size_t got = platform::read_full(j.card_file, buffer, j.read_error);
    const std::size_t blocks = got / box::kBlockSize;
    for (std::size_t b = 0; b < blocks && !j.write_error; ++b, ++block_index) {
      const box::CardBlock block = std::span<const std::uint8_t>(buffer).subspan(b * box::kBlockSize, box::kBlockSize);
      walk_for_recovery(block, block_index, write_card, count_rejection);
    }
    if (got < buffer.size() || j.read_error) break;
  }
  flush_output();
}

}  // namespace recover
