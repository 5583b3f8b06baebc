/*
 * Runs the start screen and the main menu, whose loop ends only with a run mode for the caller or
 * with the end of the program. The two colours are stepped directly in the shared state and so
 * keep their values from one visit to the next. The listings use the whole screen, which is why
 * the menu is drawn again after each of them.
 */
#include "catalog/main_menu.h"

#include "catalog/catalog_keys.h"
#include "catalog/catalog_state.h"
#include "catalog/listings.h"
#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"

namespace catalog {

namespace {

using console::kHighlight;

using namespace console::colour;

constexpr console::ScreenText kStartTexts[] = {
    {7, 25, kYellow, 0, "You  may  remove  the   program"},
    {9, 25, kYellow, 0, "disk  from  the  default  drive"},
    {11, 25, kYellow, 0, "at   this  time  if  you   need"},
    {13, 25, kYellow, 0, "another drive."},
    {15, 27, kGreen, 0, "Press any key to continue"},
};

constexpr console::MenuEntry kMenuEntries[] = {
    {10, 1, "Perform Document Cataloging for"},
    {13, 2, "Perform Document Cataloging for"},
    {16, 3, "List available Penscript documents"},
    {18, 4, "List available Kartos boxes"},
};
// The first two lines continue menu entries: the entries at rows 10 and 13 go on at rows 11 and
// 14, without a key of their own.
constexpr console::ScreenText kMenuTexts[] = {
    {11, 20, 7, 0, "Penscript diskette or subdirectory"},
    {14, 20, 7, 0, "selected Penscript file(s)"},
    {23, 13, 0, kHighlight, "- Select new document color "},
    {23, 49, 0, kHighlight, "- Select update document color "},
    {25, console::kCentred, 0, kHighlight, " ESC - Return to Utilities Menu "},
    {1, 24, 0, kHighlight, "  PENSCRIPT DOCUMENT CATALOGING  "},
};

constexpr int kMenuFrameStyle = 6;

void show_colours() {
  const CatalogState& s = state();
  // Colour names differ in length, so the old one is cleared first or its end would remain beside
  // a shorter name.
  console::clear_window(22, 19, 22, 40, 7, 0);
  console::put_text(22, 21, colour_screen(s.new_colour), 0, colour_text(s.new_colour));
  console::clear_window(22, 50, 22, 80, 7, 0);
  console::put_text(22, 56, colour_screen(s.update_colour), 0, colour_text(s.update_colour));
}

void draw_menu() {
  draw_menu_background();
  console::show_menu(kMenuEntries, {.label_col = 13, .text_col = 20, .text_fg = 7, .text_bg = 0});
  console::key_label(23, 9, 5);
  console::key_label(23, 45, 6);
  console::show_texts(kMenuTexts);
  show_colours();
  console::sound(1);
}

}  // namespace

void show_start_screen() {
  console::draw_box(5, 17, 20, 60, 106);
  console::show_texts(kStartTexts);
  if (is_cancel(console::wait_key())) console::quit_program();
}

void draw_menu_background() {
  console::set_cursor(0, 0, 2);
  console::clear_screen(7, 0);
  // Four frames of one size, each a row lower and two columns further left than the one before.
  // The order matters: the last, rows 7 to 20 and columns 10 to 61, must lie on top, as the menu
  // and the listings write inside it.
  console::draw_box(4, 17, 16, 67, kMenuFrameStyle);
  console::draw_box(5, 18, 14, 65, kMenuFrameStyle);
  console::draw_box(6, 19, 12, 63, kMenuFrameStyle);
  console::draw_box(7, 20, 10, 61, kMenuFrameStyle);
}

int main_menu() {
  CatalogState& s = state();
  // Keys typed during the pass before must not pick a menu entry unseen.
  discard_keys();
  draw_menu();
  for (;;) {
    const int key = console::wait_key();
    switch (key) {
      case console::kF1:
        return kWholeDisk;
      case console::kF2:
        return kSelectedFiles;
      case console::kF3:
        list_files(kDocumentListing);
        draw_menu();
        break;
      case console::kF4:
        list_files(kBoxListing);
        draw_menu();
        break;
      case console::kF5:
        // Steps 1 to 8 and back to 1, as 8 % 8 + 1 is 1. It cannot reach 9, "No change", which has
        // no meaning for a new card.
        s.new_colour = s.new_colour % 8 + 1;
        show_colours();
        break;
      case console::kF6:
        // This cycle includes 9: 8 goes on to "No change" and 9 returns to 1.
        s.update_colour = s.update_colour % 9 + 1;
        show_colours();
        break;
      case console::kEscape:
      case console::kAltF10:
        // quit_program ends the program, so no break is needed before the default case.
        console::quit_program();
      default:
        console::sound(2);
        break;
    }
  }
}

}  // namespace catalog
