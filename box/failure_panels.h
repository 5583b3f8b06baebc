// The box engine's two failure panels: a box that cannot be opened, and a card
// that cannot be stored (the red "disk capacity exceeded" panel). Both go
// through the console's error notice.
#pragma once

#include <string_view>

namespace box {

// Program-wide: the programs wait for a key on a failure panel; a tool that
// runs without a user (boxtool, tests, benchmarks) sets this false and the
// panels are only drawn.
extern bool failure_panels_wait;

// The text at row 13, column 5 in blinking red, "Press any key to continue"
// below it, after the error sound; the key that dismissed it (ESC when the
// panel does not wait).
int show_open_failure(std::string_view text);

// The red panel of rows 10-16, columns 25-55: "disk capacity exceeded",
// "Record not added or changed", "Press any key to continue".
void show_storage_failure();

}  // namespace box
