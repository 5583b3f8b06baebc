// The utilities' sound and monitor flags, as the launcher gives them: each
// program sets the console's switches from them itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

harness::RunResult run(const std::string& program, const std::string& keys, const std::vector<std::string>& flags) {
  harness::ScratchFolder folder;
  harness::RunOptions options;
  options.program = program;
  options.arguments = {"A", flags[0], flags[1]};
  options.keys = keys;
  options.folder = folder.path();
  options.timeout_seconds = 30;
  return harness::run(options);
}

// With "1 1" the screens have cells in the colour highlight (black on
// cyan) and the keys sound; with "0 0" those cells are black on white and the
// same keys are silent.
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
    const harness::RunResult loud = run(c.program, c.keys, {"1", "1"});
    const harness::RunResult quiet = run(c.program, c.keys, {"0", "0"});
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
