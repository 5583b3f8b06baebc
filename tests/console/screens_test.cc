/*
 * Checks the console's table-driven drawing by showing small constant tables and reading
 * characters and attributes back from the platform's text page, with rows and columns counted from
 * 1. The drawing tests first scribble over the page, so a cell that was cleared, written or left
 * alone can be told apart. The notice test instead queues its keys before each call, then takes
 * the sounds and the screens recorded during the wait.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"
#include "platform/display.h"
#include "platform/test_keys.h"
#include "tests/console/console_fixture.h"

namespace {

using console_test::ConsoleTest;
using console_test::text_at;

// kHighlight follows highlight_bg at drawing time; kCentred clears the row and
// centres; the monochrome mapping applies as in put_text.
TEST_F(ConsoleTest, ScreenTextTable) {
  constexpr console::ScreenText kTable[] = {
      {1, console::kCentred, 0, console::kHighlight, "TITLE"},
      {5, 10, 2, 0, "green"},
      {25, 20, 0, console::kHighlight, " ESC - Leave "},
  };
  // An attribute is background * 16 + foreground: highlight 3 under foreground 0 gives 0x30, and 7
  // gives 0x70. Without colour, foreground 2 turns into 7, hence 0x07.
  const struct {
    bool colour;
    int highlight;
    std::uint8_t highlight_attr, green_attr;
  } cases[] = {{true, 3, 0x30, 0x02}, {false, 7, 0x70, 0x07}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour);
    // Scribbled anew for each case, or text left by the colour round could satisfy the monochrome
    // checks.
    console_test::scribble_page();
    console::set_monitor(c.colour, c.colour);
    ASSERT_EQ(console::highlight_bg, c.highlight);
    console::show_texts(kTable);
    EXPECT_EQ(text_at(1, 37, 5), "TITLE");  // (80 - 5) / 2
    EXPECT_EQ(platform::cell_attribute(1, 37), c.highlight_attr);
    EXPECT_EQ(platform::cell_character(1, 36), ' ');  // the row was cleared
    // Clearing runs to the last column and uses plain 0x07, not the title's highlight.
    EXPECT_EQ(platform::cell_attribute(1, 80), 0x07);
    EXPECT_EQ(text_at(5, 10, 5), "green");
    EXPECT_EQ(platform::cell_attribute(5, 10), c.green_attr);
    // A text with a column of its own leaves its neighbours alone; only centring clears the row.
    EXPECT_EQ(platform::cell_character(5, 9), 'x');
    EXPECT_EQ(text_at(25, 20, 13), " ESC - Leave ");
    // Column 32 is the text's last cell (20 + 13 - 1), so its trailing blank is highlighted too.
    EXPECT_EQ(platform::cell_attribute(25, 32), c.highlight_attr);
    EXPECT_FALSE(platform::cursor().visible);
  }
}

TEST_F(ConsoleTest, MenuTable) {
  constexpr console::MenuEntry kMenu[] = {{10, 1, "First"}, {12, 4, "Fourth"}, {14, 11, "Arrows"}};
  console_test::scribble_page();
  console::show_menu(kMenu, {.label_col = 21, .text_col = 28, .text_fg = 15});
  EXPECT_EQ(text_at(10, 21, 4), " F1 ");
  EXPECT_EQ(platform::cell_attribute(10, 21), 0x30);
  EXPECT_EQ(text_at(10, 28, 5), "First");
  EXPECT_EQ(platform::cell_attribute(10, 28), 0x0F);
  EXPECT_EQ(text_at(12, 21, 4), " F4 ");
  EXPECT_EQ(text_at(14, 21, 3), console::key_label_text(11));

  // The result points into the table itself, so addresses are compared.
  EXPECT_EQ(console::menu_entry_for(kMenu, console::kF4), &kMenu[1]);
  EXPECT_EQ(console::menu_entry_for(kMenu, console::kF1), &kMenu[0]);
  // Key 0 matters here: the Arrows entry has menu key 0, so a bare comparison of keys would
  // wrongly find it.
  for (const int key : {0, console::kF2, console::kEscape, int{'a'}}) EXPECT_EQ(console::menu_entry_for(kMenu, key), nullptr) << key;
  EXPECT_EQ(console::menu_key(kMenu[2]), 0);
}

// A question's two lines stand at its column in its colours; the answer
// clears exactly its rectangle, then shows the label and the value after it.
TEST_F(ConsoleTest, QuestionTable) {
  constexpr console::Question kQuestion = {.text = {10, 11, 7, 0, "Enter source drive"},
                                           .field_row = 10,
                                           .field_col = 31,
                                           .field_width = 1,
                                           .cleared_top = 9,
                                           .cleared_bottom = 11,
                                           .cleared_left = 5,
                                           .cleared_right = 60,
                                           .label = {10, 12, 3, 0, "Source drive:"},
                                           .value_col = 40,
                                           .value_fg = 14};
  console_test::scribble_page();
  console::show_question(kQuestion);
  // The x at each end shows that asking clears nothing around the text.
  EXPECT_EQ(text_at(10, 10, 20), "xEnter source drivex");
  // This second line is not in the table; show_question supplies it one row below the first.
  EXPECT_EQ(text_at(11, 10, 19), "xand press RETURN:x");
  EXPECT_EQ(platform::cell_attribute(10, 11), 0x07);
  EXPECT_EQ(platform::cell_attribute(11, 11), 0x07);
  console::show_answer(kQuestion, "B");
  // The loops go one cell beyond the rectangle on every side, so clearing too much fails as well
  // as clearing too little.
  for (int row = 8; row <= 12; ++row)
    for (int col = 4; col <= 61; ++col) {
      const bool cleared = row >= 9 && row <= 11 && col >= 5 && col <= 60;
      const bool label = row == 10 && col >= 12 && col < 25;
      const bool value = row == 10 && col == 40;
      // Label and value lie inside the cleared rectangle, so they are tested before it.
      const char ch = label ? "Source drive:"[col - 12] : value ? 'B' : cleared ? ' ' : 'x';
      const std::uint8_t attribute = label ? 0x03 : value ? 0x0E : cleared ? 0x07 : 0x1F;
      EXPECT_EQ(platform::cell_character(row, col), ch) << row << "," << col;
      EXPECT_EQ(platform::cell_attribute(row, col), attribute) << row << "," << col;
    }
}

// The sound, the lines, the press-any-key line while the key is awaited, and
// the key given back; silent and no-wait notices.
TEST_F(ConsoleTest, ErrorNotice) {
  constexpr console::ScreenText kLines[] = {{13, 5, 4, 8, "Unable to open"}};
  platform::test_feed_keys({'q'});
  // The press-key entry carries no text of its own, and the standard wording is expected in its
  // place.
  EXPECT_EQ(console::error_notice({.lines = kLines, .press_key = {14, 5, 2, 0, {}}}), 'q');
  EXPECT_EQ(platform::test_take_sounds(), console_test::kError);
  const std::vector<platform::TestScreen> screens = platform::test_take_screens();
  // Stops the test unless there was exactly one wait, since screens[0] is read below.
  ASSERT_EQ(screens.size(), 1u);
  const std::string press = "Press any key to continue";
  for (std::size_t i = 0; i < press.size(); ++i) {
    EXPECT_EQ(screens[0].character(14, 5 + static_cast<int>(i)), press[i]);
    EXPECT_EQ(screens[0].attribute(14, 5 + static_cast<int>(i)), 0x02);
  }
  EXPECT_EQ(screens[0].character(13, 5), 'U');
  // Background 8 and foreground 4 make 0x84.
  EXPECT_EQ(screens[0].attribute(13, 5), 0x84);

  platform::test_feed_keys({console::kReturn});
  EXPECT_EQ(console::error_notice({.lines = kLines, .press_key = {24, console::kCentred, 2, 0, {}}, .error_sound = false}),
            console::kReturn);
  EXPECT_TRUE(platform::test_take_sounds().empty());
  EXPECT_EQ(text_at(24, 27, 25), press);  // (80 - 25) / 2

  platform::test_feed_keys({'k'});
  // Without a wait the result is kEscape and the queued key stays unread, as the count of 1 below
  // shows.
  EXPECT_EQ(console::error_notice({.lines = kLines, .press_key = {15, 27, 12, 0, "Other text"}, .wait = false}),
            console::kEscape);
  EXPECT_EQ(platform::test_keys_left(), 1);
  EXPECT_EQ(text_at(15, 27, 10), "Other text");
  EXPECT_EQ(platform::test_take_sounds(), console_test::kError);

  // A warning notice plays the warning.
  platform::test_feed_keys({'k'});
  // The key left over from the notice before is also 'k', so the result is the same whichever of
  // the two is read.
  EXPECT_EQ(console::error_notice({.lines = kLines, .press_key = {14, 5, 2, 0, {}}, .sound_kind = 3}), 'k');
  EXPECT_EQ(platform::test_take_sounds(), (std::vector<std::string>{"200 50", "600 75", "300 25"}));
}

}  // namespace
