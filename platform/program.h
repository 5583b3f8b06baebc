// Program start and end: chooses the front end and restores the terminal.
#pragma once

#include <string>

namespace platform {

// Call first in main. "--help" (or "-h") or "--version" as the only argument
// prints the help text or the version and exits with status 0 before the
// terminal is touched. The program takes up to `settings_arguments` arguments
// (the launcher's three settings for a utility, none for the others); an
// option or an argument beyond them is named on standard error and the
// program exits with status 2, also before the terminal is touched. A key
// script in KARTOS_KEYS selects the headless front end; otherwise the terminal
// front end starts, or the program says on standard error that there is no
// usable terminal and exits with status 1.
// kAnyArguments: a test program that takes whatever it is given.
inline constexpr int kAnyArguments = -1;
void start_program(int argc, char** argv, const char* name, const char* help_text, int settings_arguments = 0);

// A line of the program's result ("KAVUXXX4: 34 card(s) written to
// RECOVER.KTX"): written on standard output when the program ends, after the
// shell's screen is back (its normal end, ESC, or a second Ctrl-C or SIGTERM,
// which end it at its next poll). A program that does several jobs adds a line
// for each.
void add_result_line(std::string line);

// Presents the final screen (headless: the last dump), restores the terminal,
// writes the result lines and exits with the status.
[[noreturn]] void end_program(int status);

// For a process that must end at once, without its normal end (a fatal error,
// a crash on purpose): gives the terminal's modes and screen back to the shell
// first. Needs no memory and no curses, so it is safe in a signal handler too.
void restore_terminal_at_once();
// True in a headless run (KARTOS_KEYS set).
bool headless();

}  // namespace platform
