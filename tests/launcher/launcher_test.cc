// KAVU end to end: start-up, title screen, menu and the start of the utilities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

using harness::attribute_at;
using harness::text_at;
using launcher_test::defaults_with;
using launcher_test::run_kavu;
using launcher_test::write_defaults;

// Runs KAVU with scripted keys in a fresh scratch folder for each case, then checks the screens it
// drew, its exit status and its tones. A case writes its defaults file before run_kavu, as the
// program reads it at start-up. The result keeps the screens of the run: find looks for one
// holding a text and gives null when there is none, while last is what stood at the end. The tests
// follow the order of a session: reading the defaults, the title screen, then the menu.
constexpr const char* kMenuEntry = "Penscript Document Cataloging";
// Looked for only to be absent: no key sent in these tests should make the menu start a utility.
constexpr const char* kNotFound = "Please put program disk in default drive";

// A PATH holding no utility program, so only the scratch folder can supply one.
std::vector<std::pair<std::string, std::string>> empty_path(const harness::ScratchFolder& folder) {
  // Nothing here creates this folder, so a search along PATH ends without a match.
  return {{"PATH", (folder.path() / "no-such-folder").string()}};
}

// No keys are sent, so the program has to show its message and end by itself, with status 0 even
// though it could not start. 389 is one byte below the smallest size accepted in the next test.
TEST(LauncherStartUp, DefaultsFileMissingOrShort) {
  struct Case {
    int size;  // -1: no file
    int row;
    const char* text;
    int cursor_row;
  };
  // The message for a missing file stands at row 3, the one for a short file at row 1; the cursor
  // ends two rows below either.
  const Case cases[] = {
      {-1, 3, "Run setup program to create KARTOS.PAS", 5},
      {0, 1, "Error reading KARTOS.PAS", 3},
      {389, 1, "Error reading KARTOS.PAS", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    harness::ScratchFolder folder;
    // The test for -1 must come before the cast, which would turn it into a huge length for
    // write_defaults.
    if (c.size >= 0) write_defaults(folder, defaults_with('1', '1'), static_cast<std::size_t>(c.size));
    const harness::RunResult r = run_kavu(folder, "");
    EXPECT_EQ(r.status, 0) << r.standard_error;
    // The last screen is read next, so a run without screens has to end the test here.
    ASSERT_FALSE(r.screens.empty());
    const harness::Screen& s = r.last();
    EXPECT_TRUE(text_at(s, c.row, 1, c.text));
    EXPECT_TRUE(attribute_at(s, c.row, 1, 0x07));
    EXPECT_TRUE(harness::cursor_at(s, c.cursor_row, 1));
    EXPECT_FALSE(s.contains("Version 2.0A"));
  }
}

// SPACE leaves the title screen and ESC the menu, so finding both texts proves that start-up went
// all the way through.
TEST(LauncherStartUp, FilesOf390To392BytesAreAccepted) {
  for (const int size : {390, 391, 392}) {
    SCOPED_TRACE("size " + std::to_string(size));
    harness::ScratchFolder folder;
    write_defaults(folder, defaults_with('1', '1'), static_cast<std::size_t>(size));
    const harness::RunResult r = run_kavu(folder, "SPACE ESC", empty_path(folder));
    EXPECT_EQ(r.status, 0) << r.standard_error;
    EXPECT_NE(r.find("Version 2.0A"), nullptr);
    EXPECT_NE(r.find(kMenuEntry), nullptr);
    // Both start-up errors name this file, so one search rules out either.
    EXPECT_EQ(r.find("KARTOS.PAS"), nullptr);
  }
}

TEST(LauncherTitle, FrameAndTexts) {
  harness::ScratchFolder folder;
  write_defaults(folder, defaults_with('1', '1'));
  const harness::RunResult r = run_kavu(folder, "ESC");
  EXPECT_EQ(r.status, 0);
  const harness::Screen* s = r.find("Press space bar to continue");
  ASSERT_NE(s, nullptr);
  // The block takes several bytes in UTF-8, so the bar is built by repeating a string, not a char.
  const std::string block = "\u2588";
  std::string bar;
  for (int i = 0; i < 55; ++i) bar += block;
  // The bar covers columns 13 to 67 (13 + 55 - 1); the blanks at 12 and 68 show that it is no
  // wider.
  for (const int row : {1, 13}) {
    EXPECT_TRUE(text_at(*s, row, 13, bar));
    EXPECT_EQ(s->text_at(row, 12, 1), " ");
    EXPECT_EQ(s->text_at(row, 68, 1), " ");
  }
  // The sides are two cells thick, at 13-14 and 66-67, which leaves columns 15 to 65 for the
  // inside.
  for (int row = 2; row <= 12; ++row) {
    EXPECT_TRUE(text_at(*s, row, 13, block + block));
    EXPECT_TRUE(text_at(*s, row, 66, block + block));
    EXPECT_EQ(s->text_at(row, 15, 1), " ");
    EXPECT_EQ(s->text_at(row, 65, 1), " ");
    for (const int col : {13, 14, 66, 67}) EXPECT_TRUE(attribute_at(*s, row, col, 0x06));
  }
  // Both texts are centred in a field of 50 cells, columns 16 to 65: 12 + 26 + 12 here and 19 + 12
  // + 19 for the version.
  EXPECT_TRUE(text_at(*s, 3, 16, std::string(12, ' ') + "PENSCRIPT KARTOS UTILITIES" + std::string(12, ' ')));
  EXPECT_TRUE(text_at(*s, 5, 16, std::string(19, ' ') + "Version 2.0A" + std::string(19, ' ')));
  // First cell, first letter (16 + 12 = 28) and last cell: the bright attribute covers the padding
  // too.
  for (const int col : {16, 28, 65}) EXPECT_TRUE(attribute_at(*s, 3, col, 0x0F));
  EXPECT_TRUE(text_at(*s, 25, 26, "Press space bar to continue"));
  EXPECT_TRUE(attribute_at(*s, 25, 26, 0x02));
  // ESC on the title screen ends without the menu, cursor at row 5.
  EXPECT_EQ(r.find(kMenuEntry), nullptr);
  EXPECT_TRUE(r.last().row_trimmed(1).empty());
  EXPECT_TRUE(harness::cursor_at(r.last(), 5, 1));
}

// The virtual clock moves 10 ms at every empty poll and starts on a full
// second: the title screen must still stand after 4 seconds and be gone after 5.
TEST(LauncherTitle, TimesOutAfterFourToFiveSeconds) {
  struct Case {
    const char* keys;
    bool menu;
  };
  // At 10 ms a poll, IDLE:499 is 4.99 seconds and IDLE:500 is 5.00, so these two cases pin the
  // limit to a single poll. ALT-F10 ends the title screen as ESC does.
  const Case cases[] = {
      {"IDLE:400 ESC", false},  // the ESC still ends the title screen
      {"IDLE:499 ESC", false},
      {"IDLE:500 ESC", true},   // timed out; the menu takes the ESC
      {"ALT-F10", false},
      {"F1 ESC", true},         // F1 only dismisses the title screen
      {"SPACE ESC", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    harness::ScratchFolder folder;
    write_defaults(folder, defaults_with('1', '1'));
    const harness::RunResult r = run_kavu(folder, c.keys, empty_path(folder));
    EXPECT_EQ(r.status, 0) << r.standard_error;
    EXPECT_EQ(r.find(kMenuEntry) != nullptr, c.menu);
    EXPECT_EQ(r.find(kNotFound), nullptr);  // no child was ever asked for
  }
}

TEST(LauncherMenu, DrawnInColourAndMonochrome) {
  struct Case {
    bool mono_display;
    char monitor;
    std::uint8_t label, text, title, frame;
  };
  // Flag and display act separately. Flag "0" brings title and frame down to 0x07 and the label to
  // 0x70; a monochrome display with flag "1" changes the label alone.
  const Case cases[] = {
      {false, '1', 0x30, 0x07, 0x0F, 0x06},
      {false, '0', 0x70, 0x07, 0x07, 0x07},  // monochrome mapping
      {true, '0', 0x70, 0x07, 0x07, 0x07},
      {true, '1', 0x70, 0x07, 0x0F, 0x06},   // highlight_bg 7 from display mode 7
      {false, 'Y', 0x30, 0x07, 0x0F, 0x06},  // anything but "0" means colour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mono display ") + (c.mono_display ? "yes" : "no") + ", monitor " + c.monitor);
    harness::ScratchFolder folder;
    write_defaults(folder, defaults_with('1', c.monitor));
    const harness::RunResult r = run_kavu(folder, "SPACE ESC", empty_path(folder), c.mono_display);
    EXPECT_EQ(r.status, 0);
    const harness::Screen* s = r.find(kMenuEntry);
    ASSERT_NE(s, nullptr);
    // Opposite corners fix the two boxes: rows 1 to 5 by columns 24 to 56, and rows 8 to 18 by
    // columns 15 to 65.
    EXPECT_TRUE(text_at(*s, 1, 24, "\u2554"));
    EXPECT_TRUE(text_at(*s, 5, 56, "\u255D"));
    EXPECT_TRUE(text_at(*s, 8, 15, "\u2554"));
    EXPECT_TRUE(text_at(*s, 18, 65, "\u255D"));
    for (const auto& [row, col] : {std::pair{1, 24}, {5, 56}, {8, 15}, {18, 65}, {12, 15}})
      EXPECT_TRUE(attribute_at(*s, row, col, c.frame));
    EXPECT_TRUE(text_at(*s, 2, 32, "PENSCRIPT KARTOS"));
    EXPECT_TRUE(text_at(*s, 3, 35, "Version 2.0A"));
    EXPECT_TRUE(text_at(*s, 4, 36, "UTILITIES"));
    EXPECT_TRUE(attribute_at(*s, 4, 36, c.title));
    const char* texts[] = {"Penscript Document Cataloging", "Penscript Merge Data File Conversion",
                           "Kartos Conversion Utilities", "Kartos Box Recovery"};
    for (int i = 0; i < 4; ++i) {
      // Entries stand on every second row, F1 at 10 down to F4 at 16. The label fills columns 21
      // to 24, so its attribute is checked at both ends.
      const int row = 10 + 2 * i;
      EXPECT_TRUE(text_at(*s, row, 21, " F" + std::to_string(i + 1) + " "));
      EXPECT_TRUE(attribute_at(*s, row, 21, c.label));
      EXPECT_TRUE(attribute_at(*s, row, 24, c.label));
      EXPECT_TRUE(text_at(*s, row, 28, texts[i]));
      EXPECT_TRUE(attribute_at(*s, row, 28, c.text));
    }
    EXPECT_TRUE(text_at(*s, 25, 25, " ESC - Exit Kartos Utilities "));
    EXPECT_TRUE(attribute_at(*s, 25, 25, c.label));
    // Outside the label, row 25 keeps the normal attribute.
    EXPECT_TRUE(attribute_at(*s, 25, 1, 0x07));
    // quit_program: a clear screen, cursor home.
    EXPECT_TRUE(r.last().row_trimmed(2).empty());
    EXPECT_TRUE(harness::cursor_at(r.last(), 1, 1));
  }
}

TEST(LauncherMenu, OtherKeysSoundTheErrorSoundWhenSoundIsOn) {
  struct Case {
    char sound;
    std::size_t tones;
  };
  // Three wrong keys, "x", F5 and RET, give two tones each, hence 6; ALT-F10 leaves silently.
  // Unlike the monitor flag, where "Y" counts as on, sound needs exactly "1".
  for (const Case c : {Case{'1', 6}, Case{'0', 0}, Case{'Y', 0}}) {
    SCOPED_TRACE(std::string("sound flag ") + c.sound);
    harness::ScratchFolder folder;
    write_defaults(folder, defaults_with(c.sound, '1'));
    const harness::RunResult r = run_kavu(folder, "SPACE \"x\" F5 RET ALT-F10", empty_path(folder));
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.sounds.size(), c.tones);
    // Tones come in pairs, low then high. The size check above stops the test on a mismatch, and
    // the expected counts are even, so i + 1 stays in range.
    for (std::size_t i = 0; i < r.sounds.size(); i += 2) {
      EXPECT_EQ(r.sounds[i], "200 50");
      EXPECT_EQ(r.sounds[i + 1], "600 50");
    }
    EXPECT_EQ(r.find(kNotFound), nullptr);
  }
}

}  // namespace
