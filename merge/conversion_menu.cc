/*
 * Lets the user settle the template and card colour before the conversion, keeping both choices in
 * the shared job. The first merge record is read before the menu appears, which fills the items
 * column and ends the program at once if there is none. Each pass then redraws the menu from the
 * job and handles one key, so a changed choice shows on the next pass. mark_area also serves the
 * constants screen.
 */
#include "merge/conversion_menu.h"

#include <array>

#include "console/screen.h"
#include "console/screens.h"
#include "merge/card_building.h"
#include "merge/items_column.h"
#include "merge/merge_job.h"

namespace merge {

namespace {

constexpr std::string_view kTitle = " PENSCRIPT KARTOS MERGE DOCUMENT CONVERSION ";
constexpr int kMostSteps = 5;  // templates without areas stepped over before giving up

constexpr console::MenuEntry kMenu[] = {
    {19, 10, "Start the conversion "},
    {21, 3, "Select different template "},
    {23, 4, "Change card color "},
};
constexpr console::MenuLayout kMenuLayout = {.label_col = 8, .text_col = 15, .text_fg = 7};
// ESC has no key label of its own.
constexpr console::ScreenText kEscEntry[] = {
    {25, 8, 0, console::kHighlight, " ESC "},
    {25, 15, 7, 0, "Cancel the conversion "},
};
constexpr console::ScreenText kNoTemplates[] = {{24, console::kCentred, 4, 0, "Warning...No templates."}};
constexpr console::ScreenText kAreYouSure = {25, 41, 4, 0, "Are you sure (Y/N)"};

[[noreturn]] void no_templates() {
  console::error_notice({.lines = kNoTemplates, .press_key = {25, console::kCentred, 4, 0, "Press any key to continue."}});
  console::sound(1);
  console::quit_program();
}

// Draws the menu for the current template, first moving past templates
// without areas (at most five).
void draw_menu() {
  MergeJob& j = job();
  const int screen = colour_screen(j.colour);
  console::draw_box(3, 16, 1, 52, screen);
  console::put_text(3, 30, screen, 0, colour_text(j.colour));
  // The list begins with a placeholder without areas, so the first draw steps off it here. Five
  // templates may be passed over; if the sixth one looked at has no areas either, the program
  // ends. The limit also stops the loop from circling forever in a list without areas.
  for (int steps = 0; current_template().areas.empty(); ++steps) {
    if (steps == kMostSteps) no_templates();
    j.current = box::next_template(j.templates, j.current);
  }
  console::clear_window(17, 1, 17, 80, 7, 0);
  console::put_text(17, 20, 7, 0, current_template().name);
  for (const box::TemplateArea& area : current_template().areas) mark_area(area);
  console::show_menu(kMenu, kMenuLayout);
  console::show_texts(kEscEntry);
  console::sound(1);
}

// After ESC: true when the user confirms the cancel.
bool confirm_cancel() {
  console::show_text(kAreYouSure);
  const int key = console::wait_key();
  // A second cancel key counts as yes. Any key other than these and Y returns to the menu.
  if (console::is_cancel(key) || key == 'Y' || key == 'y') return true;
  console::clear_window(25, 41, 25, 80, 7, 0);
  return false;
}

}  // namespace

std::string_view colour_text(std::uint16_t colour) {
  return box::padded_colour_name(colour);
}

int colour_screen(std::uint16_t colour) {
  return console::card_colour_screen(colour);
}

void mark_area(const box::TemplateArea& area) {
  const std::size_t room = area_room(area);
  // Zero room also covers a column past the card's edge, so the width and the name's cut below
  // stay positive.
  if (room == 0 || area.line >= box::kFrontLines) return;
  const int r = area.line + kPreviewRowOffset;
  const int c = area.column + kPreviewColOffset;
  console::fill_area(r, r, c, c + static_cast<int>(room) - 1, 0, 7, 0);
  // The name may be longer than its area, never wider than the frame.
  console::put_text(r, c, 99, 99, std::string_view(area.name).substr(0, box::kLineWidth - area.column));
}

void run_conversion_menu() {
  MergeJob& j = job();
  console::clear_window(1, 1, 25, 80, 7, 0);
  console::show_text({1, console::kCentred, 0, console::kHighlight, kTitle});
  // Only a check and a display: the conversion run starts again at record 0, so this record still
  // becomes a card.
  if (read_merge_record(j.reader, 0) == kNoMoreRecords) console::quit_program();
  for (;;) {
    draw_menu();
    const int key = console::wait_key();
    if (key == console::kF10) return;
    if (key == console::kF3) {
      // Moves one template on; draw_menu then skips any without areas.
      j.current = box::next_template(j.templates, j.current);
    } else if (key == console::kF4) {
      // Steps through 1 to kColourCount: at the last colour the remainder is 0, which gives 1
      // again.
      j.colour = static_cast<std::uint16_t>(j.colour % box::kColourCount + 1);
    } else if (console::is_cancel(key)) {
      if (confirm_cancel()) console::quit_program();
    } else {
      console::sound(2);
    }
  }
}

}  // namespace merge
