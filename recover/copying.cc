#include "recover/copying.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "console/screen.h"
#include "recover/recovery_job.h"
#include "recover/recovery_screen.h"
#include "transfer/transfer_writer.h"

namespace recover {

namespace {

// Blocks are read 32 at a time and walked in memory.
constexpr std::size_t kReadBlocks = 32;
// The transfer file's records go out in pieces of about this size.
constexpr std::size_t kWriteChunk = 64 * 1024;
constexpr std::size_t kMaxEncoded = box::kMaxCheckedRecord + 2;

// The records not yet written, and where each of their cards ends in them,
// so that a failed or short write still leaves an exact count of the cards
// on disk whole.
struct PendingOutput {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> card_ends;
};

PendingOutput& pending() {
  static PendingOutput p;
  return p;
}

// Writes the pending records; the cards that reached the disk whole are
// counted as written. False after a failed write (then or before).
bool flush_output() {
  RecoveryJob& j = job();
  PendingOutput& p = pending();
  if (!j.write_error && !p.bytes.empty()) {
    const long written = j.transfer_file.write(p.bytes.data(), p.bytes.size());
    if (written != static_cast<long>(p.bytes.size())) {
      const std::size_t on_disk = written > 0 ? static_cast<std::size_t>(written) : 0;
      j.cards_written += static_cast<std::uint64_t>(
          std::upper_bound(p.card_ends.begin(), p.card_ends.end(), on_disk) - p.card_ends.begin());
      j.write_error = true;
    } else {
      j.cards_written += p.card_ends.size();
    }
  }
  p.bytes.clear();
  p.card_ends.clear();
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
    console::quit_program();
  }
  if (key == console::kF10) {
    flush_output();
    close_files();
    end_now();
  }
}

}  // namespace

void copy_cards() {
  RecoveryJob& j = job();
  console::put_text(14, 13, 14, 0, "Writing the file...card");
  if (transfer::write_signature(j.transfer_file, transfer::LineEnd::lf) != transfer::kWriteOk) j.write_error = true;
  j.cards_written = 0;
  j.rejected.fill(0);

  std::vector<std::uint8_t> buffer(kReadBlocks * box::kBlockSize);
  PendingOutput& out = pending();
  out.bytes.clear();
  out.card_ends.clear();
  out.bytes.reserve(kWriteChunk + kMaxEncoded);
  std::uint32_t block_index = 0;
  const auto write_card = [&](std::span<const std::uint8_t> bytes) {
    const std::size_t at = out.bytes.size();
    out.bytes.resize(at + kMaxEncoded);
    const std::size_t n = transfer::encode_card_data(bytes.subspan(box::kRecordHeaderSize), transfer::LineEnd::lf,
                                                     std::span(out.bytes).subspan(at));
    out.bytes.resize(at + n);
    out.card_ends.push_back(at + n);
    if (out.bytes.size() >= kWriteChunk && !flush_output()) return false;
    show_count(j.cards_written + out.card_ends.size());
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
