#include "merge/conversion_run.h"

#include <string>

#include "console/screen.h"
#include "merge/card_building.h"
#include "merge/merge_job.h"
#include "merge/output_file.h"
#include "platform/program.h"
#include "transfer/transfer_writer.h"

namespace merge {

namespace {

constexpr std::string_view kTitle = " PENSCRIPT KARTOS MERGE DATA FILE CONVERSION UTILITY ";

// The output keeps what was written, under its own name; the program ends.
[[noreturn]] void show_write_error() {
  finish_output();
  console::clear_screen(7, 0);
  console::put_text(10, 20, 4, 0, "Warning...error encountered while writing the output");
  console::put_text(11, 20, 4, 0, "file.  Conversion is terminating; the output file");
  console::put_text(12, 20, 4, 0, "may not be useable.");
  console::put_text(14, 30, 0, 4, " Press any key to continue ");
  console::sound(2);
  console::wait_key();
  console::set_cursor(1, 1, 1);
  console::clear_screen(7, 0);
  platform::end_program(0);
}

// Between cards: true when ESC or Alt-F10 stops the run; other keys are dropped.
bool stop_requested() {
  const int key = console::get_key();
  if (key == console::kEscape || key == console::kAltF10) return true;
  if (key != 0)
    while (console::key_waiting()) console::get_key();
  return false;
}

void show_card(const box::CardImage& card) {
  for (int l = 0; l < box::kFrontLines; ++l) console::put_text(l + 4, 2, 7, 0, card.line(l));
}

}  // namespace

void convert_records() {
  MergeJob& j = job();
  console::put_text(25, 41, 0, 3, " ESC - Return to Utilities Menu ");
  transfer::RecordBuffer bytes{};
  const std::size_t signature = transfer::encode_signature(bytes, transfer::LineEnd::lf);
  if (!write_output(std::span(bytes).first(signature))) show_write_error();
  console::clear_window(4, 2, 15, 51, 7, 0);
  j.cards_written = 0;
  const box::Template& t = current_template();
  for (int k = 0;; ++k) {
    if (stop_requested()) break;
    if (read_merge_record(j.reader, k) == kNoMoreRecords) break;
    const box::CardImage card = build_card(t, j.constants, j.reader.items, j.colour);
    show_card(card);
    const std::size_t n = transfer::encode_record(card, transfer::LineEnd::lf, bytes);
    if (!write_output(std::span(bytes).first(n))) show_write_error();
    ++j.cards_written;
  }
  j.reader.file.close();
  if (finish_output() != 0) show_write_error();
}

void show_end_screen() {
  const int cards = job().cards_written;
  console::clear_screen(7, 0);
  console::center_text(1, 0, 3, kTitle);
  const std::string count =
      " Output file contains " + std::to_string(cards) + (cards == 1 ? " card" : " cards") + "... ";
  console::put_text(5, 10, 7, 0, count);
  console::put_text(15, 20, 3, 0, "Return to Kartos System diskette - Read");
  console::put_text(16, 20, 3, 0, "cards from a File into a Box - to continue ");
  console::put_text(17, 20, 3, 0, "processing the output file.");
  console::center_text(25, 0, 3, " Press any key to finish ");
  console::wait_key();
  console::quit_program();
}

}  // namespace merge
