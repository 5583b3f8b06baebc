// The seven programs' own command line: --help (or -h) and --version on
// standard output with status 0, and any argument a program does not take
// named in one line on standard error with status 2, all before the terminal
// is touched (these runs have none: a program that went on would say so and
// end with status 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

harness::RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& keys = {}) {
  harness::ScratchFolder folder;
  harness::RunOptions options;
  options.program = program;
  options.arguments = arguments;
  options.keys = keys;
  options.folder = folder.path();
  options.timeout_seconds = 30;
  return harness::run(options);
}

TEST(ProgramCommandLine, HelpVersionAndArgumentsNotTaken) {
  struct Program {
    const char* name;
    bool utility;  // takes the launcher's three settings arguments
  };
  const Program programs[] = {{"KAVU", false},    {"KAVUXXX1", true}, {"KAVUXXX2", true}, {"KAVUXXX3", true},
                              {"KAVUXXX4", true}, {"CARDAID", false}, {"setup", false}};
  for (const Program& p : programs) {
    const std::string name = p.name;
    SCOPED_TRACE(name);
    const auto help = run(name, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.standard_output.rfind(name + " - ", 0), 0u) << help.standard_output;
    EXPECT_EQ(help.standard_output.find("kavuxxx"), std::string::npos) << help.standard_output;
    EXPECT_EQ(help.standard_error, "");
    EXPECT_EQ(run(name, {"-h"}).standard_output, help.standard_output);
    const auto version = run(name, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.standard_output, name + " (Kartos Utilities) 2.0A\n");

    std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--bogus"}, "unknown option: --bogus"},
        {{"-x"}, "unknown option: -x"},
        {{"--help", "--version"}, "unknown option: --help"},
    };
    if (p.utility) {
      refused.push_back({{"A", "1", "1", "extra"}, "an argument too many: extra"});
      refused.push_back({{"A", "-1", "1"}, "unknown option: -1"});
    } else {
      refused.push_back({{"A", "1", "1"}, "an argument too many: A"});
    }
    for (const auto& [arguments, message] : refused) {
      const auto r = run(name, arguments);
      EXPECT_EQ(r.status, 2) << arguments[0];
      EXPECT_EQ(r.standard_error, name + ": " + message + " (" + name + " --help tells how to run it)\n");
      EXPECT_EQ(r.standard_output, "");
    }
  }
}

// The utilities' sound and monitor flags, as the launcher gives them: each
// program sets the console's switches from them itself. With "1 1" the
// screens have cells in the colour highlight (black on cyan) and the keys
// sound; with "0 0" those cells are black on white and the same keys are
// silent.
TEST(UtilityFlags, SoundAndMonitorFlagsReachTheConsole) {
  const struct {
    const char* program;
    const char* keys;  // keys that draw a screen and sound on the first screens
  } cases[] = {
      {"KAVUXXX1", "BS BS ESC ESC ESC"},
      {"KAVUXXX2", "BS BS ESC ESC ESC"},
      {"KAVUXXX3", "BS BS ESC ESC ESC"},
      {"KAVUXXX4", "RET ESC ESC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const harness::RunResult loud = run(c.program, {"A", "1", "1"}, c.keys);
    const harness::RunResult quiet = run(c.program, {"A", "0", "0"}, c.keys);
    ASSERT_FALSE(loud.screens.empty());
    ASSERT_EQ(quiet.screens.size(), loud.screens.size());
    EXPECT_FALSE(loud.sounds.empty());
    EXPECT_TRUE(quiet.sounds.empty());
    int highlighted = 0, wrong = 0;
    for (std::size_t n = 0; n < loud.screens.size(); ++n)
      for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
          const std::uint8_t colour = loud.screens[n].attribute(row, col);
          const std::uint8_t mono = quiet.screens[n].attribute(row, col);
          if (colour == 0x30) ++highlighted;
          if (mono == 0x30 || (colour == 0x30 && mono != 0x70)) ++wrong;
        }
    EXPECT_GT(highlighted, 0);
    EXPECT_EQ(wrong, 0) << "cells not in the monochrome highlight";
  }
}

}  // namespace
