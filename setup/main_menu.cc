/*
 * Shows the main menu and runs the choice made, then draws the menu again, until a leaving key
 * ends the program. A monitor choice takes effect on the display at once and is kept in the record
 * in memory; finish writes it to the file on the way out. The shared state carries the record, the
 * open file and the changed mark between these steps.
 */
#include <string_view>

#include "console/screen.h"
#include "console/screens.h"
#include "platform/program.h"
#include "setup/setup.h"

namespace setup {

namespace {

constexpr console::MenuEntry kEntries[] = {
    {10, 1, "Setup system defaults"},
    {12, 2, "Set color monitor"},
    {14, 3, "Set monochrome monitor"},
};

constexpr console::ScreenText kTitle[] = {
    {2, 31, 15, 0, "PENSCRIPT KARTOS"},
    {3, 34, 15, 0, "Version 2.0A"},
    {4, 38, 15, 0, "SETUP"},
};
constexpr console::ScreenText kWriteError[] = {{23, console::kCentred, 4, 8, "Error writing file"}};

void draw_menu() {
  console::clear_screen(7, 0);
  console::draw_box(1, 5, 28, 52, 106);
  console::show_texts(kTitle);
  console::draw_box(8, 16, 20, 60, 106);
  console::show_menu(kEntries, {.label_col = 25, .text_col = 32, .text_fg = 15});
  console::center_text(25, 0, console::highlight_bg, " ESC - Finished setup ");
}

void choose_monitor(bool colour) {
  state.record.monitor_flag[0] = colour ? '1' : '0';
  // The second argument stays the display found at start, since a choice changes the setting and
  // not the hardware.
  console::set_monitor(colour, state.colour_display);
  state.monitor_changed = true;
}

// Ends setup, writing a monitor choice first. A failed write is reported the
// way the editor's save reports it, so the choice is never lost unseen.
[[noreturn]] void finish() {
  if (state.monitor_changed && !save_record()) {
    console::clear_window(23, 1, 25, 80, 7, 0);
    console::error_notice(
        {.lines = kWriteError, .press_key = {24, console::kCentred, 2, 0, {}}, .error_sound = false});
  }
  // The file must stay open until here, because save_record seeks and writes through it.
  state.file.close();
  console::clear_screen(7, 0);
  console::set_cursor(1, 1, 1);
  platform::end_program(0);
}

}  // namespace

void main_menu() {
  for (;;) {
    draw_menu();
    bool chosen = false;
    while (!chosen) {
      // Other keys are ignored without a sound.
      switch (console::wait_key()) {
        case console::kF1:
          defaults_editor();
          chosen = true;
          break;
        case console::kF2:
          choose_monitor(true);
          chosen = true;
          break;
        case console::kF3:
          choose_monitor(false);
          chosen = true;
          break;
        case console::kEscape:
        case console::kAltF10:
          // finish does not return, so control cannot run on into the default label.
          finish();
        default:
          break;
      }
    }
  }
}

}  // namespace setup
