#include "merge/conversion_run.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/screens.h"
#include "merge/card_building.h"
#include "merge/items_column.h"
#include "merge/merge_job.h"
#include "merge/output_file.h"
#include "platform/program.h"
#include "transfer/transfer_writer.h"

namespace merge {

namespace {

constexpr console::ScreenText kWriteError[] = {
    {10, 20, 4, 0, "Warning...error encountered while writing the output"},
    {11, 20, 4, 0, "file.  Conversion is terminating; the output file"},
    {12, 20, 4, 0, "may not be useable."},
};
constexpr console::ScreenText kWriteErrorPress = {14, 30, 0, 4, " Press any key to continue "};
constexpr console::ScreenText kRunning = {25, 41, 0, 3, " ESC - Return to Utilities Menu "};
constexpr console::ScreenText kEndScreen[] = {
    {1, console::kCentred, 0, 3, " PENSCRIPT KARTOS MERGE DATA FILE CONVERSION UTILITY "},
    {15, 20, 3, 0, "Return to Kartos System diskette - Read"},
    {16, 20, 3, 0, "cards from a File into a Box - to continue "},
    {17, 20, 3, 0, "processing the output file."},
    {25, console::kCentred, 0, 3, " Press any key to finish "},
};

// The output keeps the cards written whole, under its own name; with none
// (only the signature, or not even that) the old output stays as it was. The
// program ends.
[[noreturn]] void show_write_error() {
  if (output_written() > static_cast<long>(transfer::kSignatureLineSize - 1))
    finish_output();
  else
    discard_output();
  console::clear_screen(7, 0);
  console::error_notice({.lines = kWriteError, .press_key = kWriteErrorPress});
  console::set_cursor(1, 1, 1);
  console::clear_screen(7, 0);
  platform::end_program(0);
}

// Between cards: true when ESC or Alt-F10 stops the run; other keys are dropped.
bool stop_requested() {
  const int key = console::get_key();
  if (console::is_cancel(key)) return true;
  if (key != 0)
    while (console::key_waiting()) console::get_key();
  return false;
}

void show_card(const box::CardImage& card) {
  // Row 4 and column 2 match the offsets mark_area uses, so the card's text lands where its areas
  // were marked.
  for (int l = 0; l < box::kFrontLines; ++l) console::put_text(l + 4, 2, 7, 0, card.line(l));
}

// The output goes out a piece at a time: the signature and the records
// gathered up to 64 KiB, written in one write when the next record would not
// fit and at the end. A piece holds whole records, so a failed write leaves
// the pieces before it, each a run of whole records.
constexpr std::size_t kPieceSize = 64 * 1024;

struct Piece {
  transfer::Piece piece;
  Piece() { transfer::start_piece(piece, kPieceSize); }
  void add(std::span<const std::uint8_t> record) {
    if (piece.held + record.size() > kPieceSize) write_out();
    transfer::add(piece, record);
  }
  void write_out() {
    if (piece.held > 0 && !write_output(piece)) show_write_error();
  }
};

}  // namespace

void convert_records() {
  MergeJob& j = job();
  console::show_text(kRunning);
  transfer::RecordBuffer bytes{};
  Piece piece;
  const std::size_t signature = transfer::encode_signature(bytes, transfer::LineEnd::lf);
  piece.add(std::span(bytes).first(signature));
  console::clear_window(4, 2, 15, 51, 7, 0);
  j.cards_written = 0;
  const box::Template& t = current_template();
  for (int k = 0;; ++k) {
    if (stop_requested()) break;
    if (read_merge_record(j.reader, k) == kNoMoreRecords) break;
    const box::CardImage card = build_card(t, j.constants, j.reader.items, j.colour);
    show_card(card);
    const std::size_t n = transfer::encode_record(card, transfer::LineEnd::lf, bytes);
    piece.add(std::span(bytes).first(n));
    ++j.cards_written;
  }
  piece.write_out();
  j.reader.file.close();
  if (finish_output() != 0) show_write_error();
}

void show_end_screen() {
  const int cards = job().cards_written;
  console::clear_screen(7, 0);
  console::show_texts(kEndScreen);
  const std::string count =
      " Output file contains " + std::to_string(cards) + (cards == 1 ? " card" : " cards") + "... ";
  console::put_text(5, 10, 7, 0, count);
  platform::add_result_line("KAVUXXX2: " + std::to_string(cards) + " card(s) written to " + job().output_path +
                            " (boxtool import BOX " + job().output_path + ")");
  console::wait_key();
  console::quit_program();
}

}  // namespace merge
