#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "settings/system_defaults.h"

namespace {

TEST(LauncherCommandLine, SplitsAtRunsOfSpaces) {
  using Words = std::vector<std::string>;
  const std::string long_word(100, 'x');
  const struct {
    std::string line;
    Words words;
  } cases[] = {
      {"kavuxxx1 A 1 1", {"kavuxxx1", "A", "1", "1"}},
      {"kavuxxx1 A  1", {"kavuxxx1", "A", "1"}},  // an empty flag string closes up
      {"kavuxxx1   A 1 1   ", {"kavuxxx1", "A", "1", "1"}},
      {"", {}},
      {"p 1 2 3 4 5 6 7 8 9 10 11", {"p", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},  // at most 10 words
      {"p " + long_word, {"p", std::string(79, 'x')}},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::split_command_line(c.line), c.words) << c.line;
}

TEST(LauncherCommandLine, ArgumentTextFromTheRecord) {
  settings::SystemDefaults record = settings::creation_defaults();
  EXPECT_EQ(launcher::argument_text(record), "A 1 0");
  record.transfer_drive = {'C', 'D'};  // no NUL: the text still stops at the field's end
  record.sound_flag = {0, '1'};
  EXPECT_EQ(launcher::argument_text(record), "CD  0");
}

// Each setting is its own argument of the child: an empty or blank flag keeps
// its place, so the monitor flag never arrives as the sound flag.
TEST(LauncherCommandLine, ChildArgumentsKeepTheirPlaces) {
  using Words = std::vector<std::string>;
  settings::SystemDefaults record = settings::creation_defaults();
  EXPECT_EQ(launcher::child_arguments(record), (Words{"A", "1", "0"}));
  record.sound_flag = {0, '1'};
  EXPECT_EQ(launcher::child_arguments(record), (Words{"A", "", "0"}));
  record.sound_flag = {' ', 0};
  record.transfer_drive = {0, 0};
  EXPECT_EQ(launcher::child_arguments(record), (Words{"", " ", "0"}));
}

}  // namespace
