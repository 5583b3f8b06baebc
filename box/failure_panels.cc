/*
 * Draws the two failure panels through the console's error notice; one shared flag decides whether
 * either waits for a key.
 */
#include "box/failure_panels.h"

#include "console/screen.h"
#include "console/screens.h"

namespace box {

bool failure_panels_wait = true;

int show_open_failure(std::string_view text) {
  const console::ScreenText lines[] = {{13, 5, 4, 8, text}};
  return console::error_notice({.lines = lines, .press_key = {14, 5, 2, 0, {}}, .wait = failure_panels_wait});
}

void show_storage_failure() {
  // The red area is filled first, so that the notice's text lands on it.
  console::fill_area(10, 16, 25, 55, 0, 4, 1);
  constexpr console::ScreenText kLines[] = {
      {11, 27, 12, 0, "disk capacity exceeded"},
      {13, 27, 12, 0, "Record not added or changed"},
  };
  console::error_notice({.lines = kLines, .press_key = {15, 27, 12, 0, {}}, .wait = failure_panels_wait});
}

}  // namespace box
