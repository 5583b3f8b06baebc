// KAVUXXX4's one screen: its fixed texts, the error messages and the waits
// after them.
#pragma once

#include <cstdint>
#include <string_view>

namespace recover {

// The frame, title, bottom line and the box name lines.
void draw_start_screen();
// The two lines that ask for the transfer file.
void show_transfer_lines();

// The error sound, a message at (row, 13) in blinking red and "Press any key
// to continue" at (row + 1, 13) in green; returns the key that ends the wait.
int error_notice(int row, std::string_view message);

// An error at (row, 13) in blinking red with "Press any key to continue" on
// the next row, after the error sound. Then waits: ESC clears the screen and
// ends, any other key ends the program with the screen as it is.
[[noreturn]] void fail_and_end(int row, std::string_view message);

// The program ends with the screen as it is.
[[noreturn]] void end_now();

}  // namespace recover
