/*
 * Turns the first three command-line arguments into trimmed texts, then derives the sound and
 * monitor switches from the first character of the stored flags.
 */
#include "settings/settings_arguments.h"

namespace settings {

namespace {

std::string trimmed_argument(int argc, const char* const* argv, int index) {
  if (index >= argc || argv == nullptr || argv[index] == nullptr) return {};
  std::string text = argv[index];
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  // For "  1 " first and last are both 2, so one character from position 2 is kept.
  return text.substr(first, last - first + 1);
}

}  // namespace

SettingsArguments parse_arguments(int argc, const char* const* argv) {
  SettingsArguments a;
  a.transfer_drive = trimmed_argument(argc, argv, 1);
  a.sound_flag = trimmed_argument(argc, argv, 2);
  a.monitor_flag = trimmed_argument(argc, argv, 3);
  a.sound_on = a.sound_flag.empty() || a.sound_flag[0] != '0';
  a.colour_monitor = a.monitor_flag.empty() || a.monitor_flag[0] != '0';
  return a;
}

}  // namespace settings
