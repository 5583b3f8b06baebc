/*
 * Draws the conversion menu and turns a function key into the number that main's loop dispatches
 * on. Each call to show_menu redraws the whole screen, so nothing a finished conversion left there
 * remains.
 */
#include "convert/menu.h"

#include <string_view>

#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"
#include "convert/shared_routines.h"

namespace convert {

namespace {

// The entry of F1 is choice 1, F2 choice 2, F3 choice 3.
constexpr console::MenuEntry kEntries[] = {
    {11, kToText, "Convert file FROM Kartos format"},
    {14, kToTransfer, "Convert file TO Kartos format"},
    {17, kTemplateCopy, "Copy templates between boxes"},
};
constexpr console::ScreenText kTexts[] = {
    {1, console::kCentred, 0, console::kHighlight, " Penscript KARTOS CONVERSION UTILITIES "},
    {25, console::kCentred, 0, console::kHighlight, " ESC - Return to Utilities menu "},
};

void draw_menu() {
  console::set_cursor(0, 0, 2);
  console::clear_screen(7, 0);
  // Four frames stacked like cards.
  for (int i = 0; i < 4; ++i) console::draw_box(4 + i, 17 + i, 16 - 2 * i, 67 - 2 * i, frame_colour());
  // Texts and entries go on after the frames, because the last frame spans rows 7 to 20 and the
  // entries stand inside it.
  console::show_texts(kTexts);
  console::show_menu(kEntries, {.label_col = 13, .text_col = 20, .text_fg = 7, .text_bg = 0});
  console::sound(1);
}

}  // namespace

int show_menu() {
  draw_menu();
  for (;;) {
    const int key = console::wait_key();
    if (is_cancel(key)) return kLeave;
    // The label shown is also the result: F2 finds the second entry and returns 2, kToTransfer.
    if (const console::MenuEntry* e = console::menu_entry_for(kEntries, key)) return e->label;
    console::sound(2);
  }
}

}  // namespace convert
