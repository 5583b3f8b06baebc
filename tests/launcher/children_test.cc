// KAVU starting the utilities: the stand-in child records its arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

using harness::attribute_at;
using harness::text_at;
using launcher_test::defaults_with;
using launcher_test::log_lines;
using launcher_test::place_child;
using launcher_test::run_kavu;
using launcher_test::write_defaults;

constexpr const char* kMenuEntry = "Penscript Document Cataloging";

// The argv of each start, with the file that ran as word 0: the stub logs its arguments, then "cwd: ...",
// "exe: ...", "signals: ..." and "key: ..." lines.
std::vector<std::vector<std::string>> starts(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> result;
  std::vector<std::string> current;
  for (const std::string& line : lines) {
    if (line.rfind("cwd: ", 0) == 0) {
      result.push_back(current);
      current.clear();
    } else if (line.rfind("exe: ", 0) == 0) {
      // The file that ran, in place of the name asked for.
      if (!result.empty() && !result.back().empty())
        result.back().front() = std::filesystem::path(line.substr(5)).filename().string();
    } else if (line.rfind("signals: ", 0) != 0 && line.rfind("key: ", 0) != 0) {
      current.push_back(line);
    }
  }
  return result;
}

// F1-F4 each start their program with exactly the three settings arguments,
// found case-insensitively in the current directory or along PATH (an empty
// PATH entry skipped), and the menu comes back after every child.
TEST(LauncherChildren, EachKeyStartsItsProgramWithTheSettings) {
  harness::ScratchFolder folder;
  write_defaults(folder, defaults_with('1', '0'));
  place_child(folder.path(), "kavuxxx1");
  place_child(folder.path(), "KAVUXXX2");
  place_child(folder.path() / "path-one", "KavuXxx3");
  place_child(folder.path() / "path-two", "kavuXXX4");
  const std::string log = (folder.path() / "stub.log").string();
  const std::string path = (folder.path() / "missing").string() + "::" + (folder.path() / "path-one").string() +
                           ":" + (folder.path() / "path-two").string();
  const harness::RunResult r = run_kavu(folder, "SPACE F1 RET F2 RET F3 RET F4 RET ESC",
                                        {{"KARTOS_STUB_LOG", log}, {"PATH", path}});
  EXPECT_EQ(r.status, 0) << r.standard_error;
  const std::vector<std::vector<std::string>> expected = {
      {"kavuxxx1", "A", "1", "0"},
      {"KAVUXXX2", "A", "1", "0"},
      {"KavuXxx3", "A", "1", "0"},
      {"kavuXXX4", "A", "1", "0"},
  };
  EXPECT_EQ(starts(log_lines(folder.read("stub.log"))), expected);

  // The order of screens: menu, child, menu, child, ... menu.
  std::vector<char> order;
  for (const harness::Screen& s : r.screens) {
    if (s.contains("CHILD A 1 0")) order.push_back('c');
    if (s.contains(kMenuEntry)) order.push_back('m');
  }
  EXPECT_EQ(std::string(order.begin(), order.end()), "mcmcmcmcm");
  for (const harness::Screen& s : r.screens) {
    if (s.contains(kMenuEntry)) {
      EXPECT_TRUE(attribute_at(s, 10, 21, 0x70));  // monitor "0" after every child
    }
  }
}

// What the children receive from unusual defaults: an empty transfer drive
// becomes "A"; a sound flag other than "1" silences the launcher but is handed on,
// an empty one as an empty argument.
TEST(LauncherChildren, ArgumentsFromTheDefaults) {
  struct Case {
    char sound, monitor, transfer;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {'1', '1', '\0', {"A", "1", "1"}},
      {'0', '1', 'C', {"C", "0", "1"}},
      {'Y', 'x', 'B', {"B", "Y", "x"}},
      // An empty or blank sound flag keeps its place: the monitor flag stays third.
      {'\0', '0', 'B', {"B", "", "0"}},
      {' ', '0', 'B', {"B", " ", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments[2]);
    harness::ScratchFolder folder;
    write_defaults(folder, defaults_with(c.sound, c.monitor, c.transfer));
    place_child(folder.path(), "kavuxxx2");
    const std::string log = (folder.path() / "stub.log").string();
    const harness::RunResult r =
        run_kavu(folder, "SPACE F2 RET ESC", {{"KARTOS_STUB_LOG", log}, {"PATH", "/nonexistent"}});
    EXPECT_EQ(r.status, 0) << r.standard_error;
    const auto s = starts(log_lines(folder.read("stub.log")));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(s[0].begin() + 1, s[0].end()), c.arguments);
  }
}

TEST(LauncherChildren, MissingProgramGivesTheProgramDiskNotice) {
  for (const char sound : {'1', '0'}) {
    SCOPED_TRACE(std::string("sound ") + sound);
    harness::ScratchFolder folder;
    write_defaults(folder, defaults_with(sound, '1'));
    const harness::RunResult r = run_kavu(folder, "SPACE F3 SPACE ESC", {{"PATH", folder.path().string()}});
    EXPECT_EQ(r.status, 0) << r.standard_error;
    const harness::Screen* s = r.find("Please put program disk in default drive");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(text_at(*s, 24, 20, "Please put program disk in default drive"));
    EXPECT_TRUE(attribute_at(*s, 24, 20, 0x84));
    EXPECT_TRUE(text_at(*s, 25, 27, "Press any key to continue"));
    EXPECT_TRUE(attribute_at(*s, 25, 27, 0x02));
    EXPECT_TRUE(text_at(*s, 10, 28, kMenuEntry));  // drawn over the menu
    EXPECT_EQ(r.sounds.size(), sound == '1' ? 2u : 0u);
    // After the key the menu is drawn afresh and takes the ESC.
    const harness::Screen& last_menu = r.screens[r.screens.size() - 2];
    EXPECT_TRUE(text_at(last_menu, 25, 25, " ESC - Exit Kartos Utilities "));
    EXPECT_TRUE(last_menu.row_trimmed(24).empty());
  }
}


}  // namespace
