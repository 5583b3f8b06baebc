#include "convert/shared_routines.h"

#include <array>

#include "box/card_data.h"
#include "console/entry.h"
#include "console/screen.h"

namespace convert {

int frame_colour() { return console::colour_monitor ? 6 : 7; }

bool path_check(std::string& path, bool may_change, int& percent) {
  std::string copy = path;
  std::string& checked = may_change ? path : copy;
  percent = 0;
  if (console::cut_extension(checked) != 0) return false;
  // A drive alone names no file either.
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
  console::clear_window(1, 1, 2, 18, 7, 0);
  console::put_text(1, 1, 14, 0, "Request cancelled");
  console::put_text(2, 1, 2, 0, "Press any key");
  console::wait_key();
  console::clear_window(1, 1, 2, 18, 7, 0);
}

void error_notice(int row, std::string_view text) {
  console::sound(2);
  console::center_text(row, 4, 8, text);
  console::center_text(row + 1, 2, 0, console::std_message(0));
  console::wait_key();
}

bool is_cancel(int key) { return key == console::kEscape || key == console::kAltF10; }

bool enter_field(int row, int col, int width, std::string& value) {
  std::array<char, 64> buffer{};
  const int key = console::field_input(row, col, width, buffer, console::kNoSpaceMode,
                                       console::FieldInputCopy::conversion);
  value = buffer.data();
  return !is_cancel(key);
}

}  // namespace convert
