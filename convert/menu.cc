#include "convert/menu.h"

#include <array>
#include <string_view>

#include "console/entry.h"
#include "console/screen.h"
#include "convert/shared_routines.h"

namespace convert {

namespace {

struct Entry {
  int row;
  int label;
  std::string_view text;
  int choice;
  int key;
};
constexpr std::array<Entry, 3> kEntries = {{
    {11, 1, "Convert file FROM Kartos format", kToText, console::kF1},
    {14, 2, "Convert file TO Kartos format", kToTransfer, console::kF2},
    {17, 3, "Copy templates between boxes", kTemplateCopy, console::kF3},
}};

void draw_menu() {
  console::set_cursor(0, 0, 2);
  console::clear_screen(7, 0);
  // Four frames stacked like cards.
  for (int i = 0; i < 4; ++i) console::draw_box(4 + i, 17 + i, 16 - 2 * i, 67 - 2 * i, frame_colour());
  console::center_text(1, 0, console::highlight_bg, " Penscript KARTOS CONVERSION UTILITIES ");
  for (const Entry& e : kEntries) {
    console::key_label(e.row, 13, e.label);
    console::put_text(e.row, 20, 7, 0, e.text);
  }
  console::center_text(25, 0, console::highlight_bg, " ESC - Return to Utilities menu ");
  console::sound(1);
}

}  // namespace

int show_menu() {
  draw_menu();
  for (;;) {
    const int key = console::wait_key();
    if (is_cancel(key)) return kLeave;
    for (const Entry& e : kEntries)
      if (key == e.key) return e.choice;
    console::sound(2);
  }
}

}  // namespace convert
