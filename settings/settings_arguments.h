// The settings arguments a utility program is started with, by the launcher:
//
//   KAVUXXXn TRANSFER_DRIVE SOUND_FLAG MONITOR_FLAG      e.g. "KAVUXXX1 A 1 1"
//
// Every utility program calls parse_arguments(argc, argv) once, after
// platform::start_program and before its first screen, and sets the console's
// switches from the flags itself (console::sound_on, console::set_monitor).
// Nothing else of the defaults reaches a utility: it never opens the defaults
// file.
#pragma once

#include <string>

namespace settings {

// The three arguments, each with its leading and trailing spaces removed. An
// argument that is missing (a program started by hand with fewer than three)
// counts as empty; arguments after the third are ignored. The two flags they
// give: sound_on true unless the sound flag starts with "0", colour_monitor
// true unless the monitor flag starts with "0" (so an empty or missing
// argument means sound on and a colour monitor).
struct SettingsArguments {
  std::string transfer_drive;  // handed on by the launcher, acted on by no utility
  std::string sound_flag;
  std::string monitor_flag;
  bool sound_on = true;
  bool colour_monitor = true;
};

// Parses the arguments into the flags; touches nothing else.
SettingsArguments parse_arguments(int argc, const char* const* argv);
inline SettingsArguments parse_arguments(int argc, char** argv) {
  return parse_arguments(argc, const_cast<const char* const*>(argv));
}

}  // namespace settings
