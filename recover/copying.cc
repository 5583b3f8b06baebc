#include "recover/copying.h"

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

void show_count(std::uint64_t count) {
  console::clear_window(14, 37, 14, 50, 7, 0);
  console::put_text(14, 37, 4, 0, std::to_string(count));
}

// Between cards: ESC and F10 end the run, other keys are dropped.
void look_at_keyboard() {
  const int key = console::get_key();
  if (key == console::kEscape) {
    close_files();
    console::quit_program();
  }
  if (key == console::kF10) {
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
  std::array<std::uint8_t, box::kMaxCheckedRecord + 2> record{};
  std::uint32_t block_index = 0;
  const auto write_card = [&](std::span<const std::uint8_t> bytes) {
    const std::size_t n =
        transfer::encode_card_data(bytes.subspan(box::kRecordHeaderSize), transfer::LineEnd::lf, record);
    if (transfer::write_bytes(j.transfer_file, std::span(record).first(n)) != transfer::kWriteOk) {
      j.write_error = true;
      return false;
    }
    ++j.cards_written;
    show_count(j.cards_written);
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
}

}  // namespace recover
