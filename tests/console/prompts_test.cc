/*
 * Checks the console's small prompts and labels by feeding keys from memory and comparing what
 * comes back: the answer, the sounds played and the cells on the display page. The fixture resets
 * the display, the switches and the key queue before a test, so a test may change
 * console::colour_monitor or console::highlight_bg without restoring it. Drawing tests first fill
 * the page with 'x' in attribute 0x1F, so both a stray write and a missed blank show up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/entry.h"
#include "console/screen.h"
#include "platform/display.h"
#include "platform/test_keys.h"
#include "tests/console/console_fixture.h"

namespace {

using console_test::ConsoleTest;
using console_test::kError;

// A result of 0 means replace and 1 means keep. ESC cancels nothing here: it is refused like any
// other wrong key.
TEST_F(ConsoleTest, AskReplaceAnswers) {
  const struct {
    std::vector<int> keys;
    int result;
    int refused;  // keys answered with the error sound
  } cases[] = {
      {{'y'}, 0, 0},           {{'Y'}, 0, 0},      {{'n'}, 1, 0},
      {{'N'}, 1, 0},           {{'x', 'Y'}, 0, 1}, {{console::kEscape, console::kReturn, 'q', 'n'}, 1, 3},
      {{console::kF10, 'y'}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.size());
    platform::test_feed_keys(c.keys);
    EXPECT_EQ(console::ask_replace(), c.result);
    EXPECT_EQ(platform::test_keys_left(), 0);
    std::vector<std::string> expected;
    // The bound is <= because the question itself sounds the error once before any key is refused.
    // Three refused keys thus give four error sounds, which is eight tones.
    for (int i = 0; i <= c.refused; ++i) expected.insert(expected.end(), kError.begin(), kError.end());
    EXPECT_EQ(platform::test_take_sounds(), expected);
  }
}

// y and n in either case answer; ESC and Alt-F10 cancel only a question that
// takes them; every other key sounds the error and is passed over. The cursor
// waits where the question puts it, or stays hidden.
TEST_F(ConsoleTest, YesNoAnswers) {
  using console::Answer;
  const struct {
    std::vector<int> keys;
    bool cancels;
    Answer answer;
    int refused;
  } cases[] = {
      {{'y'}, false, Answer::yes, 0},
      {{'N'}, false, Answer::no, 0},
      {{console::kEscape, console::kAltF10, 'Y'}, false, Answer::yes, 2},
      {{console::kReturn, console::kEscape}, true, Answer::cancel, 1},
      {{'x', console::kAltF10}, true, Answer::cancel, 1},
      {{console::kF10, 'n'}, true, Answer::no, 1},
  };
  for (const auto& c : cases) {
    // Row 0 asks for no cursor, row 23 for a visible one.
    for (const int row : {0, 23}) {
      SCOPED_TRACE(testing::Message() << c.keys.size() << " keys, cancels " << c.cancels << ", row " << row);
      platform::reset_display(false);
      platform::test_feed_keys(c.keys);
      EXPECT_EQ(console::ask_yes_no({.cursor_row = row, .cursor_col = 70, .cancels = c.cancels}), c.answer);
      EXPECT_EQ(platform::test_keys_left(), 0);
      // Unlike ask_replace, this question makes no sound of its own, so a case without refused
      // keys expects an empty list.
      std::vector<std::string> expected;
      for (int i = 0; i < c.refused; ++i) expected.insert(expected.end(), kError.begin(), kError.end());
      EXPECT_EQ(platform::test_take_sounds(), expected);
      const platform::CursorState cursor = platform::cursor();
      EXPECT_EQ(cursor.visible, row != 0);
      // Row and column are packed into one number: 23 * 100 + 70 = 2370. With row 0 the cursor
      // must still be at row 1, column 1, where the reset left it, hence 101.
      EXPECT_EQ(cursor.row * 100 + cursor.col, row != 0 ? 2370 : 101);
    }
  }
}

// The question stands on rows 23 and 24 (cleared first) in red on black, from
// column 13, while the keys are awaited, and stays there afterwards.
TEST_F(ConsoleTest, AskReplaceScreen) {
  const std::string first = "There is already a file with";
  const std::string second = "that name. Replace? (y/n)";
  for (const bool colour : {true, false}) {
    SCOPED_TRACE(colour);
    console::colour_monitor = colour;
    const std::uint8_t red = colour ? 0x04 : 0x07;
    console_test::scribble_page();
    // The refused 'z' makes the question wait twice, which gives the two screens expected below;
    // screens[0] shows the page before any key was taken.
    platform::test_feed_keys({'z', 'y'});
    ASSERT_EQ(console::ask_replace(), 0);
    const std::vector<platform::TestScreen> screens = platform::test_take_screens();
    ASSERT_EQ(screens.size(), 2u);
    for (const auto& [row, text] : {std::pair{23, first}, std::pair{24, second}}) {
      // One past the last text column: the first line has 28 characters, so it fills columns 13 to
      // 40 and end is 41.
      const int end = 13 + static_cast<int>(text.size());
      for (int col = 1; col <= 80; ++col) {
        const bool in_text = col >= 13 && col < end;
        const char ch = in_text ? text[static_cast<std::size_t>(col - 13)] : ' ';
        EXPECT_EQ(screens[0].character(row, col), ch) << row << "," << col;
        EXPECT_EQ(screens[0].attribute(row, col), in_text ? red : 0x07) << row << "," << col;
      }
      EXPECT_EQ(console_test::text_at(row, 13, static_cast<int>(text.size())), text);
    }
    // The rows directly above and below the question keep their 'x', so only rows 23 and 24 may be
    // cleared.
    EXPECT_EQ(platform::cell_character(22, 13), 'x');
    EXPECT_EQ(platform::cell_character(25, 13), 'x');
  }
}

TEST_F(ConsoleTest, KeyLabels) {
  const struct {
    int number;
    std::string label;
  } cases[] = {
      {1, " F1 "},  {2, " F2 "},  {3, " F3 "}, {4, " F4 "},   {5, " F5 "},
      {6, " F6 "},  {7, " F7 "},  {8, " F8 "}, {9, " F9 "},   {10, " F10 "},
      {11, std::string{' ', '\x12', ' '}},                    // up-down arrow
      {12, std::string{' ', '\x1B', '\x12', '\x1A', ' '}},     // left, up-down, right
      {13, std::string{' ', '\x11', '\xD9', ' '}},            // the RETURN key symbol
  };
  for (const int bg : {3, 7}) {
    console::highlight_bg = bg;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.number << " on " << bg);
      console_test::scribble_page();
      console::key_label(3, 5, c.number);
      const int length = static_cast<int>(c.label.size());
      EXPECT_EQ(console_test::text_at(3, 5, length), c.label);
      // Black on the highlight colour: background 3 gives 0x30, background 7 gives 0x70.
      for (int col = 5; col < 5 + length; ++col) EXPECT_EQ(platform::cell_attribute(3, col), bg * 16) << col;
      EXPECT_EQ(platform::cell_character(3, 5 + length), 'x');
      EXPECT_EQ(platform::cell_attribute(3, 5 + length), 0x1F);
    }
  }
}

TEST_F(ConsoleTest, KeyLabelOutsideTheTableDrawsNothing) {
  // 0 and 14 lie directly outside the valid labels 1 to 13.
  for (const int number : {0, -1, 14, 99}) {
    SCOPED_TRACE(number);
    console_test::scribble_page();
    const platform::DisplayMemory before = platform::display_memory();
    console::key_label(3, 5, number);
    EXPECT_EQ(platform::display_memory(), before);
  }
}

TEST_F(ConsoleTest, StandardMessages) {
  const struct {
    int number;
    std::string_view text;
  } cases[] = {
      {0, "Press any key to continue"}, {5, "Invalid file name"}, {41, "S:  N:"},
      {1, ""}, {40, ""}, {-1, ""},
  };
  // Numbers without a message, negative ones included, give an empty text.
  for (const auto& c : cases) EXPECT_EQ(console::std_message(c.number), c.text) << c.number;
}

TEST_F(ConsoleTest, DiskFullNote) {
  console_test::scribble_page();
  console::disk_full_note(2, 3, 2, 0, 97);
  // The note is 16 characters at 97%, so the 17th cell read is the untouched 'x': the note is not
  // padded. At 100% the extra digit fills that cell.
  EXPECT_EQ(console_test::text_at(2, 3, 17), "Disk is 97% fullx");
  EXPECT_EQ(platform::cell_attribute(2, 3), 0x02);
  console::disk_full_note(2, 3, 2, 0, 100);
  EXPECT_EQ(console_test::text_at(2, 3, 17), "Disk is 100% full");
}

}  // namespace
