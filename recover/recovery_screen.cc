/*
 * Draws the run's fixed texts and carries its error endings: fail_and_end shows a message through
 * error_notice, then leaves by quit_program on ESC and by end_now on any other key. Nothing here
 * closes the job's files, so ask_transfer_name calls close_files before fail_and_end.
 */
#include "recover/recovery_screen.h"

#include "console/screen.h"
#include "console/screens.h"
#include "platform/program.h"

namespace recover {

namespace {

constexpr console::ScreenText kStartScreen[] = {
    {1, console::kCentred, 0, console::kHighlight, "  KARTOS Box Recovery  "},
    {25, 23, 0, console::kHighlight, " ESC - Cancel recovery of this box "},
    {8, 6, 2, 0, "Enter drive and name of box to recover"},
    {9, 6, 2, 0, "and press RETURN:"},
};
constexpr console::ScreenText kTransferLines[] = {
    {12, 6, 3, 0, "Enter drive and file to write to"},
    {13, 6, 3, 0, "and press RETURN:"},
};

}  // namespace

void draw_start_screen() {
  console::clear_screen(7, 0);
  console::draw_box(4, 21, 2, 80, 6);
  console::show_texts(kStartScreen);
}

void show_transfer_lines() { console::show_texts(kTransferLines); }

int error_notice(int row, std::string_view message) {
  const console::ScreenText lines[] = {{row, 13, 4, 8, message}};
  return console::error_notice({.lines = lines, .press_key = {row + 1, 13, 2, 0, {}}});
}

void fail_and_end(int row, std::string_view message) {
  if (error_notice(row, message) == console::kEscape) console::quit_program();
  end_now();
}

// The exit status is 0 after an error too, since fail_and_end ends here.
void end_now() { platform::end_program(0); }

}  // namespace recover
