// What the three conversions share: the path check, the cancel and error
// notices, the frame colour and the name fields (field_input, spaces refused).
#pragma once

#include <string>
#include <string_view>

#include "console/screen.h"

namespace convert {

// The single-line frames: 6 on a colour monitor, else 7.
int frame_colour();

// Accepts a path when cut at its first "." it still names something (more
// than a drive), its
// drive exists (A-F, or none for the current one) and the drive answers.
// With may_change the path itself is cut, else a copy. percent gets the
// drive's fullness (disk_percent).
bool path_check(std::string& path, bool may_change, int& percent);
bool path_check(std::string& path, bool may_change);

// "Request cancelled" / "Press any key" at the top left, a wait, cleared again.
void cancel_notice();
// The error sound, the text centred on row r in red on blinking black,
// "Press any key to continue" below it, a wait.
void error_notice(int row, std::string_view text);

// A name or drive field at (row, col): the typed text, spaces refused. False
// when ESC or Alt-F10 ended it.
bool enter_field(int row, int col, int width, std::string& value);

// ESC or Alt-F10.
using console::is_cancel;


}  // namespace convert
