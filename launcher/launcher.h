// The launcher's steps: start-up, title screen, utilities menu and the start
// of a utility program. main.cc runs them in this order.
#pragma once

#include <string>
#include <vector>

#include "settings/system_defaults.h"

namespace launcher {

// The defaults the launcher holds for its whole run (the first 390 bytes of
// the defaults file).
extern settings::SystemDefaults defaults;

// Switches to the colour text mode, sets highlight_bg from the display mode
// found, reads the defaults file and sets the console switches from it. On a
// missing or short file it shows why and ends the program (status 0).
void start_up();

// The timed title screen. Returns the key that ended it, or 0 when it timed
// out; ESC and Alt-F10 end the program instead.
int title_screen();

// The argument text handed to every utility: transfer drive, sound flag and
// monitor flag, separated by single spaces.
std::string argument_text(const settings::SystemDefaults& record);

// The three settings arguments of a utility, each its own argument whatever
// it holds (an empty setting is an empty argument), so an empty or blank flag
// never moves the later ones into its place.
std::vector<std::string> child_arguments(const settings::SystemDefaults& record);

// Splits a command line into words at runs of spaces: at most 10 words of at
// most 79 characters each (longer ones are cut), ending at the first empty one.
std::vector<std::string> split_command_line(const std::string& line);

// Runs a program with the given arguments; one that cannot be started
// anywhere gives the program-disk notice.
void run_child(const std::string& program, const std::vector<std::string>& arguments);

// The utilities menu, until ESC or Alt-F10 ends the program.
[[noreturn]] void menu_loop();

}  // namespace launcher
