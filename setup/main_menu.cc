#include <array>
#include <string_view>

#include "console/screen.h"
#include "platform/program.h"
#include "setup/setup.h"

namespace setup {

namespace {

struct MenuEntry {
  int row;
  std::string_view label;
  std::string_view text;
};

constexpr std::array<MenuEntry, 3> kEntries = {{
    {10, " F1 ", "Setup system defaults"},
    {12, " F2 ", "Set color monitor"},
    {14, " F3 ", "Set monochrome monitor"},
}};

void draw_menu() {
  console::clear_screen(7, 0);
  console::draw_box(1, 5, 28, 52, 106);
  console::put_text(2, 31, 15, 0, "PENSCRIPT KARTOS");
  console::put_text(3, 34, 15, 0, "Version 2.0A");
  console::put_text(4, 38, 15, 0, "SETUP");
  console::draw_box(8, 16, 20, 60, 106);
  for (const MenuEntry& e : kEntries) {
    console::put_text(e.row, 25, 0, console::highlight_bg, e.label);
    console::put_text(e.row, 32, 15, 0, e.text);
  }
  console::center_text(25, 0, console::highlight_bg, " ESC - Finished setup ");
}

void choose_monitor(bool colour) {
  state.record.monitor_flag[0] = colour ? '1' : '0';
  console::colour_monitor = colour;
  state.monitor_changed = true;
}

// Ends setup, writing a monitor choice first. A failed write is reported the
// way the editor's save reports it, so the choice is never lost unseen.
[[noreturn]] void finish() {
  if (state.monitor_changed && !save_record()) {
    console::clear_window(23, 1, 25, 80, 7, 0);
    console::center_text(23, 4, 8, "Error writing file");
    console::center_text(24, 2, 0, "Press any key to continue");
    console::wait_key();
  }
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
          finish();
        default:
          break;
      }
    }
  }
}

}  // namespace setup
