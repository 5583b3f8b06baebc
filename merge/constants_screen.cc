/*
 * Asks for one constant per template area and gathers the answers in the job's constant page,
 * which later serves as the base of each card. Each area is marked in the preview while its entry
 * is open; afterwards its room shows the typed text, or nothing if the answer was blank. The
 * template must already be chosen, as the areas come from the current one.
 */
#include "merge/constants_screen.h"

#include <array>
#include <string>

#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"
#include "merge/card_building.h"
#include "merge/conversion_menu.h"
#include "merge/merge_job.h"

namespace merge {

namespace {

constexpr console::ScreenText kHelp[] = {
    {4, 55, 3, 0, "Enter any desired constant"},
    {5, 55, 3, 0, "data for template areas"},
    {6, 55, 3, 0, "not already containing"},
    {7, 55, 3, 0, "information.  Press"},
    {8, 55, 3, 0, "RETURN for entries not"},
    {9, 55, 3, 0, "requiring a constant."},
    {25, 1, 0, console::kHighlight, " F9 - Bypass rest of template "},
    {25, 41, 0, console::kHighlight, " ESC - Cancel processing "},
};
// The entry is as wide as the area, as far as the screen allows.
constexpr int kEntryCol = 16;
// Columns 16 to 80 give 65 characters; the answer buffer has one more for the closing NUL.
constexpr int kWidestEntry = 80 - kEntryCol + 1;

}  // namespace

void ask_constants() {
  MergeJob& j = job();
  const box::Template& t = current_template();
  console::clear_window(3, 53, 25, 80, 7, 0);
  console::clear_window(17, 1, 25, 80, 7, 0);
  console::clear_window(4, 2, 15, 51, 7, 0);
  console::put_text(17, 10, 3, 0, t.name);
  console::show_texts(kHelp);
  j.constants = box::CardImage{};

  for (const box::TemplateArea& area : t.areas) {
    console::put_text(19, 10, 3, 0, "Area: ");
    console::clear_window(19, 16, 19, 80, 7, 0);
    console::put_text(19, 16, 3, 0, area.name);
    mark_area(area);
    console::clear_window(20, 1, 20, 80, 7, 0);
    std::array<char, kWidestEntry + 1> answer{};
    const int width = std::min<int>(area.length, kWidestEntry);
    const int key = console::field_input(20, kEntryCol, width, answer, console::kF9Mode, console::FieldInputCopy::merge);
    if (console::is_cancel(key)) leave_with_sound();
    // Leaves before the answer is used, so text typed in the entry where F9 is pressed is not
    // stored. Constants from earlier areas stay.
    if (key == console::kF9) break;
    const std::string_view text(answer.data());
    const std::size_t room = area_room(area);
    // An area on the card but beyond its front lines is not previewed, yet its constant is still
    // stored below.
    const bool shown = room > 0 && area.line < box::kFrontLines;
    const int r = area.line + kPreviewRowOffset, c = area.column + kPreviewColOffset;
    if (shown) console::clear_window(r, c, r, c + static_cast<int>(room) - 1, 7, 0);
    if (!has_non_blank(text)) continue;
    // The area's column is below the line width here, because room is above zero, so the
    // subtraction cannot wrap.
    if (shown) console::put_text(r, c, 99, 99, text.substr(0, box::kLineWidth - area.column));
    put_constant(j.constants, area, text);
  }
  console::clear_window(2, 53, 25, 80, 7, 0);
  console::clear_window(18, 1, 25, 80, 7, 0);
}

}  // namespace merge
