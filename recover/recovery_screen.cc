#include "recover/recovery_screen.h"

#include <span>

#include "console/entry.h"
#include "console/screen.h"
#include "platform/program.h"

namespace recover {

namespace {

struct ScreenText {
  int row;
  int col;
  int fg;
  int bg;  // -1: highlight_bg
  std::string_view text;
};

constexpr ScreenText kBoxLines[] = {
    {8, 6, 2, 0, "Enter drive and name of box to recover"},
    {9, 6, 2, 0, "and press RETURN:"},
};
constexpr ScreenText kTransferLines[] = {
    {12, 6, 3, 0, "Enter drive and file to write to"},
    {13, 6, 3, 0, "and press RETURN:"},
};

void show(std::span<const ScreenText> table) {
  for (const ScreenText& t : table) console::put_text(t.row, t.col, t.fg, t.bg < 0 ? console::highlight_bg : t.bg, t.text);
}

}  // namespace

void draw_start_screen() {
  console::clear_screen(7, 0);
  console::draw_box(4, 21, 2, 80, 6);
  console::center_text(1, 0, console::highlight_bg, "  KARTOS Box Recovery  ");
  console::put_text(25, 23, 0, console::highlight_bg, " ESC - Cancel recovery of this box ");
  show(kBoxLines);
}

void show_transfer_lines() { show(kTransferLines); }

void fail_and_end(int row, std::string_view message) {
  console::sound(2);
  console::put_text(row, 13, 4, 8, message);
  console::put_text(row + 1, 13, 2, 0, console::std_message(0));
  if (console::wait_key() == console::kEscape) console::quit_program();
  end_now();
}

void end_now() { platform::end_program(0); }

}  // namespace recover
