// Program start and end: chooses the front end and restores the terminal.
#pragma once

namespace platform {

// Call first in main. "--help" or "--version" as the only argument prints the
// help text and exits with status 0 before the terminal is touched. A key
// script in KARTOS_KEYS selects the headless front end; otherwise the terminal
// front end starts, or the program says on standard error that there is no
// usable terminal and exits with status 1.
void start_program(int argc, char** argv, const char* name, const char* help_text);

// Presents the final screen (headless: the last dump), restores the terminal
// and exits with the status.
[[noreturn]] void end_program(int status);

// True in a headless run (KARTOS_KEYS set).
bool headless();

}  // namespace platform
