/*
 * Draws the template copy's screen: a framed card picture with a template's areas inside it, a
 * status corner at the top left and error lines at the bottom. Areas are given in card lines and
 * columns and shifted to the picture's inside, rows 5 to 16 and columns 21 to 70. Nothing is
 * remembered between calls, so callers clear the old areas or status themselves.
 */
#include "convert/template_screen.h"

#include <algorithm>
#include <string>

#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"
#include "convert/shared_routines.h"
#include "convert/template_copy.h"

namespace convert {

namespace {

// The inside of the picture: lines 0-11, columns 0-49 of the card.
constexpr int kInsideTop = 5, kInsideBottom = 16, kInsideLeft = 21, kInsideRight = 70;

}  // namespace

void draw_card_picture() {
  static constexpr console::ScreenText kLabels[] = {
      {5, 2, 7, 0, "subject line -------"},
      {5, 70, 7, 0, "--- action"},
      {6, 73, 7, 0, "  date"},
      {16, 2, 7, 0, "index line ---------"},
      {2, 34, 0, console::kHighlight, " COPY TEMPLATES BETWEEN BOXES "},
  };
  console::draw_box(4, 17, 20, 71, frame_colour());
  console::show_texts(kLabels);
}

void clear_card_picture() { console::clear_window(kInsideTop, kInsideLeft, kInsideBottom, kInsideRight, 7, 0); }

void draw_areas(const box::Template& t) {
  for (const box::TemplateArea& a : t.areas) {
    if (a.line > 11 || a.column > 49 || a.length == 0) continue;
    const int r = kInsideTop + a.line;
    const int c = kInsideLeft + a.column;
    // An area at column 45 with length 10 starts at screen column 66 and would end at 75; it is
    // cut at 70, which leaves room for 5 characters of its name.
    const int right = std::min(c + a.length - 1, kInsideRight);
    console::fill_area(r, r, c, right, 0, 7, 1);
    // The name stays inside the picture.
    const std::size_t room = static_cast<std::size_t>(kInsideRight - c + 1);
    console::put_text(r, c, 99, 99, std::string_view(a.name).substr(0, room));
  }
}

void clear_status() {
  console::clear_window(1, 1, 1, 80, 7, 0);
  // Row 2 is cleared only to column 30, because the screen's title starts at column 34 of that
  // row.
  console::clear_window(2, 1, 2, 30, 7, 0);
}

void status_notice(std::string_view text, int fg) {
  const console::ScreenText lines[] = {{1, 1, fg, 8, text}};
  console::error_notice({.lines = lines, .press_key = {2, 1, 2, 0, "Press any key"}, .error_sound = false});
}

void bottom_error(std::string_view text) {
  console::sound(2);
  console::clear_window(23, 1, 24, 80, 7, 0);
  const console::ScreenText line[] = {{23, 13, 4, 8, text}};
  // The sound was already made above, so the notice is told not to add its own.
  console::error_notice({.lines = line, .press_key = {24, 13, 2, 0, {}}, .error_sound = false});
}

int pause_for(int count) {
  int key = 0;
  // A count of 3 asks for 15000; the cast comes first so that the product is formed in 64 bits.
  console::get_keys(static_cast<std::uint64_t>(count) * 5000, key);
  return key;
}

void room_warning(int copied) {
  console::sound(2);
  clear_status();
  console::put_text(1, 1, 4, 8, "Room for " + std::to_string(kTargetFull - copied) + " more");
  console::put_text(2, 1, 4, 8, "templates in target file");
  pause_for(3);
}

}  // namespace convert
