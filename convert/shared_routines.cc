/*
 * Checks paths, shows notices and reads name fields for the conversions, all through the console
 * routines; the notices block until a key is pressed.
 */
#include "convert/shared_routines.h"

#include <array>

#include "box/card_data.h"
#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"

namespace convert {

int frame_colour() { return console::colour_monitor ? 6 : 7; }

// The tests run from the text to the drive, so a refusal before disk_percent leaves percent at 0;
// with may_change the path stays cut even when refused.
bool path_check(std::string& path, bool may_change, int& percent) {
  std::string copy = path;
  std::string& checked = may_change ? path : copy;
  percent = 0;
  if (console::cut_extension(checked) != 0) return false;
  // A drive or a folder alone names no file either.
  if (console::names_no_file(checked)) return false;
  // A colon with only blanks after it is refused: in "A:  " the search from index 2 finds nothing.
  const std::size_t colon = checked.find(':');
  if (colon != std::string::npos && checked.find_first_not_of(' ', colon + 1) == std::string::npos) return false;
  const int drive = console::drive_number(checked);
  if (drive < 0) return false;
  percent = console::disk_percent(drive);
  return percent != -2;
}

bool path_check(std::string& path, bool may_change) {
  int percent = 0;
  return path_check(path, may_change, percent);
}

void cancel_notice() {
  static constexpr console::ScreenText kCancelled[] = {
      {1, 1, 14, 0, "Request cancelled"},
      {2, 1, 2, 0, "Press any key"},
  };
  console::clear_window(1, 1, 2, 18, 7, 0);
  console::show_texts(kCancelled);
  console::wait_key();
  console::clear_window(1, 1, 2, 18, 7, 0);
}

void error_notice(int row, std::string_view text) {
  const console::ScreenText line[] = {{row, console::kCentred, 4, 8, text}};
  console::error_notice({.lines = line, .press_key = {row + 1, console::kCentred, 2, 0, {}}});
}

// The value is replaced even on a cancel, so the result has to be tested before it is used.
bool enter_field(int row, int col, int width, std::string& value) {
  std::array<char, 64> buffer{};
  const int key = console::field_input(row, col, width, buffer, console::kNoSpaceMode,
                                       console::FieldInputCopy::conversion);
  value = buffer.data();
  return !is_cancel(key);
}

}  // namespace convert
