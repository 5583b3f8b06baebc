/*
 * Exercises the text-mode console calls by reading back the cells, cursor, tones and keys that the
 * platform layer holds. Rows run from 1 to 25 and columns from 1 to 80, and an attribute byte has
 * the background in its high four bits and the foreground in its low four. The calls depend on
 * global switches, so several tables carry a switch as a column and set it for each case. Many
 * tests first scribble the page with 'x' at 0x1F, which lets them tell the cells a call wrote from
 * those it left alone.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include "platform/display.h"
#include "tests/console/console_fixture.h"

namespace {

// The switches are globals that outlive a test, so SetUp puts back a colour monitor with sound on,
// and a display without the monochrome adapter, before the test body runs.
struct ScreenTest : ::testing::Test {
  void SetUp() override {
    platform::reset_display(false);
    console::colour_monitor = true;
    console::sound_on = true;
  }
};

TEST_F(ScreenTest, PutTextForeground99KeepsAttributes) {
  console::put_text(10, 5, 4, 1, "X");
  // Foreground 99 writes characters only. The first call left foreground 4 on background 1, 0x14;
  // this one changes X to Y, and its background 0 is ignored.
  console::put_text(10, 5, 99, 0, "Y");
  EXPECT_EQ(platform::cell_character(10, 5), 'Y');
  EXPECT_EQ(platform::cell_attribute(10, 5), 0x14);
}

}  // namespace

namespace {

using console_test::ConsoleTest;

// On a colour monitor shown is bg * 16 + fg, so 14 on 1 gives 0x1E. On a monochrome one both
// halves are mapped first: fg 3 becomes 7 and bg 9 becomes 15, which gives 0xF7.
struct ColourCase {
  bool colour_monitor;
  int fg, bg;
  std::uint8_t shown;  // the attribute the cells get
};

// The monochrome mapping: only 0 and 7 survive as foregrounds; backgrounds
// 1-6 become white, 9 and up blinking white, 0, 7 and 8 stay.
const ColourCase kColourCases[] = {
    {false, 0, 3, 0x70},  {false, 2, 0, 0x07},  {false, 4, 8, 0x87},  {false, 0, 7, 0x70},
    {false, 7, 0, 0x07},  {false, 14, 1, 0x77}, {false, 1, 6, 0x77},  {false, 3, 9, 0xF7},
    {false, 0, 15, 0xF0}, {false, 0, 0, 0x00},  {false, 15, 12, 0xF7}, {false, 8, 8, 0x87},
    {true, 0, 3, 0x30},   {true, 4, 8, 0x84},   {true, 14, 1, 0x1E},  {true, 15, 12, 0xCF},
};

TEST_F(ConsoleTest, PutTextAndFillAreaMapColoursOnMonochromeMonitor) {
  for (const ColourCase& c : kColourCases) {
    SCOPED_TRACE(testing::Message() << "colour " << c.colour_monitor << " fg " << c.fg << " bg " << c.bg);
    console::colour_monitor = c.colour_monitor;
    // Cells drawn for the previous case could satisfy this one where the two share an attribute,
    // so the page is scribbled anew.
    console_test::scribble_page();
    console::put_text(3, 10, c.fg, c.bg, "AB");
    EXPECT_EQ(console_test::text_at(3, 10, 2), "AB");
    EXPECT_EQ(platform::cell_attribute(3, 10), c.shown);
    EXPECT_EQ(platform::cell_attribute(3, 11), c.shown);

    // The bounds go top, bottom, left, right with both ends included: rows 5 to 6, columns 20 to
    // 22. clear_window takes its bounds in another order.
    console::fill_area(5, 6, 20, 22, c.fg, c.bg, 0);  // characters stay
    EXPECT_EQ(console_test::text_at(6, 20, 3), "xxx");
    console::fill_area(8, 8, 30, 31, c.fg, c.bg, 1);  // characters become spaces
    EXPECT_EQ(console_test::text_at(8, 30, 2), "  ");
    for (const auto& [row, col] : {std::pair{5, 20}, {6, 22}, {8, 30}, {8, 31}})
      EXPECT_EQ(platform::cell_attribute(row, col), c.shown) << row << "," << col;
    // One cell beyond each edge of the first area, and one to the right of the second, so that a
    // bound off by one there fails.
    for (const auto& [row, col] : {std::pair{4, 20}, {7, 22}, {5, 19}, {6, 23}, {8, 32}})
      EXPECT_EQ(platform::cell_attribute(row, col), 0x1F) << "outside " << row << "," << col;
  }
}

// Foreground 99 wins over the monochrome mapping: it is not turned into 7, and background 3 is
// dropped on both monitors, so the scribbled 0x1F stays.
TEST_F(ConsoleTest, Foreground99KeepsAttributesOnEitherMonitor) {
  for (const bool colour : {true, false}) {
    console::colour_monitor = colour;
    console_test::scribble_page();
    console::put_text(10, 79, 99, 3, "PQR");  // wraps onto row 11
    EXPECT_EQ(console_test::text_at(10, 79, 2), "PQ");
    EXPECT_EQ(platform::cell_character(11, 1), 'R');
    for (const auto& [row, col] : {std::pair{10, 79}, {10, 80}, {11, 1}})
      EXPECT_EQ(platform::cell_attribute(row, col), 0x1F);
  }
}

// Monochrome is the setting in which a mapping would show: 2 on 1 stays 0x12 here, where put_text
// would give 0x77.
TEST_F(ConsoleTest, ClearsUseTheirColoursUnmapped) {
  console::colour_monitor = false;
  console::clear_screen(2, 1);
  for (const auto& [row, col] : {std::pair{1, 1}, {13, 40}, {25, 80}}) {
    EXPECT_EQ(platform::cell_character(row, col), ' ');
    EXPECT_EQ(platform::cell_attribute(row, col), 0x12);
  }
  console_test::scribble_page();
  console::clear_window(3, 4, 5, 6, 14, 1);  // top, left, bottom, right
  // Walks the window, rows 3 to 5 and columns 4 to 6, and a ring one cell wide around it, so a
  // window too large or too small by one fails.
  for (int row = 2; row <= 6; ++row) {
    for (int col = 3; col <= 7; ++col) {
      const bool inside = row >= 3 && row <= 5 && col >= 4 && col <= 6;
      EXPECT_EQ(platform::cell_character(row, col), inside ? ' ' : 'x') << row << "," << col;
      EXPECT_EQ(platform::cell_attribute(row, col), inside ? 0x1E : 0x1F) << row << "," << col;
    }
  }
}

// In the table, styles above 100 give double lines in colour style - 100, so 114 is drawn in 14,
// 0x0E, while 6 is a single frame in colour 6. On a monochrome monitor the frame is 0x07 whatever
// the style, even for style 0, although put_text keeps foreground 0 there.
struct BoxCase {
  bool colour_monitor;
  bool monochrome_adapter;
  int top, bottom, left, right, style;
  bool twin;             // double-line characters
  std::uint8_t frame;    // attribute of the frame cells
  std::uint8_t interior; // attribute of the interior spaces
};

const BoxCase kBoxCases[] = {
    {true, false, 4, 21, 2, 80, 6, false, 0x06, 0x07},
    {true, false, 1, 5, 24, 56, 114, true, 0x0E, 0x07},
    {false, false, 4, 21, 2, 80, 6, false, 0x07, 0x07},
    {false, false, 1, 5, 24, 56, 106, true, 0x07, 0x07},
    {false, false, 2, 3, 10, 12, 0, false, 0x07, 0x07},  // smallest frame, no interior row
    {true, true, 4, 21, 2, 80, 4, false, 0x04, 0x04},    // mode 7: interior in the frame's colour
    {true, true, 10, 14, 30, 50, 112, true, 0x0C, 0x0C},
    {false, true, 1, 25, 1, 80, 103, true, 0x07, 0x07},
};

TEST_F(ConsoleTest, DrawBoxGeometryAndInterior) {
  for (const BoxCase& c : kBoxCases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " mono adapter " << c.monochrome_adapter
                                    << " colour monitor " << c.colour_monitor);
    // The adapter is chosen by the reset, so this has to come before the scribbling that prepares
    // the page for the box.
    platform::reset_display(c.monochrome_adapter);
    console::colour_monitor = c.colour_monitor;
    console_test::scribble_page();
    EXPECT_EQ(console::draw_box(c.top, c.bottom, c.left, c.right, c.style), 0);
    // These are the line-drawing characters of the PC's code page 437: 196 and 179 are the single
    // lines, 205 and 186 the double ones.
    const std::uint8_t h = c.twin ? 205 : 196, v = c.twin ? 186 : 179;
    const std::uint8_t tl = c.twin ? 201 : 218, tr = c.twin ? 187 : 191;
    const std::uint8_t bl = c.twin ? 200 : 192, br = c.twin ? 188 : 217;
    int horizontals = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        std::uint8_t ch = 'x';
        std::uint8_t attr = 0x1F;
        const bool top_or_bottom = row == c.top || row == c.bottom;
        const bool side = col == c.left || col == c.right;
        // Outside the box ch and attr keep their scribbled values, so a stray write anywhere on
        // the page fails. The corner test has to precede the edge tests, because a corner
        // satisfies both of them.
        if (row < c.top || row > c.bottom || col < c.left || col > c.right) {
        } else if (top_or_bottom && side) {
          ch = row == c.top ? (col == c.left ? tl : tr) : (col == c.left ? bl : br);
          attr = c.frame;
        } else if (top_or_bottom) {
          ch = h;
          attr = c.frame;
        } else if (side) {
          ch = v;
          attr = c.frame;
        } else {
          ch = ' ';
          attr = c.interior;
        }
        if (platform::cell_character(row, col) == h && row == c.top) ++horizontals;
        ASSERT_EQ(platform::cell_character(row, col), ch) << row << "," << col;
        ASSERT_EQ(platform::cell_attribute(row, col), attr) << row << "," << col;
      }
    }
    // The top edge without its corners: columns 24 to 56 give 56 - 24 - 1 = 31 characters, and the
    // smallest frame, 10 to 12, gives 1.
    EXPECT_EQ(horizontals, c.right - c.left - 1);
  }
}

TEST_F(ConsoleTest, PutTextRunsOnInReadingOrderAndStopsAtTheLastCell) {
  console_test::scribble_page();
  // The cursor is made visible first; otherwise the check below could not show that put_text hides
  // it.
  platform::show_cursor(12, 12);
  console::put_text(1, 78, 2, 0, "ABCDE");
  EXPECT_EQ(console_test::text_at(1, 78, 3), "ABC");
  EXPECT_EQ(console_test::text_at(2, 1, 3), "DEx");
  EXPECT_EQ(platform::cell_attribute(2, 2), 0x02);
  EXPECT_FALSE(platform::cursor().visible);

  console::put_text(25, 79, 2, 0, "XYZ");  // the Z has nowhere to go
  EXPECT_EQ(console_test::text_at(25, 78, 3), "xXY");
  // The first put_text began at column 78, so this cell is still scribbled and would reveal a Z
  // that wrapped round to the top.
  EXPECT_EQ(platform::cell_character(1, 1), 'x');
}

TEST_F(ConsoleTest, CenterTextClearsTheRowAndCentres) {
  const struct {
    int length;
    // The start column is (80 - length) / 2 with the remainder dropped: 12 gives 34, and 1 and 2
    // both give 39.
    int col;
  } cases[] = {{12, 34}, {24, 28}, {1, 39}, {2, 39}, {78, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    console_test::scribble_page();
    const std::string text(static_cast<std::size_t>(c.length), 'T');
    console::center_text(7, 14, 1, text);
    for (int col = 1; col <= 80; ++col) {
      const bool in_text = col >= c.col && col < c.col + c.length;
      ASSERT_EQ(platform::cell_character(7, col), in_text ? 'T' : ' ') << col;
      // The text takes the colours passed, 14 on 1, but the blanks that clear the rest of the row
      // are plain 0x07.
      ASSERT_EQ(platform::cell_attribute(7, col), in_text ? 0x1E : 0x07) << col;
    }
    EXPECT_EQ(platform::cell_character(6, 40), 'x');
    EXPECT_EQ(platform::cell_character(8, 40), 'x');
  }
}

// Mode 2 hides the cursor whatever the position, even 40,90. In mode 1 row 0 hides it before the
// column is looked at, so 0,99 succeeds, while 30,0 is refused because a bad row counts before
// column 0 can hide. A refused call returns 1 and leaves the cursor where it was.
TEST_F(ConsoleTest, SetCursorResults) {
  const struct {
    int row, col, mode;
    int result;
    bool visible;
    int at_row, at_col;  // where a visible cursor stands afterwards
  } cases[] = {
      {26, 1, 1, 1, true, 10, 10}, {1, 81, 1, 1, true, 10, 10}, {-1, 5, 1, 1, true, 10, 10},
      {5, -3, 1, 1, true, 10, 10}, {30, 0, 1, 1, true, 10, 10}, {0, 5, 1, 0, false, 0, 0},
      {0, 99, 1, 0, false, 0, 0},  {5, 5, 2, 0, false, 0, 0},   {40, 90, 2, 0, false, 0, 0},
      {5, 0, 1, 0, false, 0, 0},   {25, 80, 1, 0, true, 25, 80}, {1, 1, 1, 0, true, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.col << " mode " << c.mode);
    // A known visible position to start from: a refused call must leave exactly this, and a hiding
    // call must change it.
    platform::show_cursor(10, 10);
    EXPECT_EQ(console::set_cursor(c.row, c.col, c.mode), c.result);
    const platform::CursorState now = platform::cursor();
    ASSERT_EQ(now.visible, c.visible);
    if (c.visible) {
      EXPECT_EQ(now.row, c.at_row);
      EXPECT_EQ(now.col, c.at_col);
    }
  }
}

TEST_F(ConsoleTest, ParkCursorBlacksOutTheCellAndShowsTheCursorThere) {
  console::put_text(7, 9, 14, 1, "Q");
  EXPECT_EQ(console::park_cursor(7, 9), 0);
  EXPECT_EQ(platform::cell_character(7, 9), 'Q');
  // Only the attribute goes to black on black; the character stays in the cell, unseen.
  EXPECT_EQ(platform::cell_attribute(7, 9), 0x00);
  EXPECT_TRUE(platform::cursor().visible);
  EXPECT_EQ(platform::cursor().row, 7);
  EXPECT_EQ(platform::cursor().col, 9);

  // Row 26 is refused, and the cursor remains at the position parked before.
  EXPECT_EQ(console::park_cursor(26, 1), 1);
  EXPECT_EQ(platform::cursor().row, 7);
}

TEST_F(ConsoleTest, ToneRefuses18HzAndBelowWhateverSoundOnSays) {
  const struct {
    int frequency, duration;
    int result;
    std::vector<std::string> sounds;
  } cases[] = {
      {18, 100, 1, {}}, {0, 10, 1, {}}, {-5, 10, 1, {}}, {19, 10, 0, {"19 10"}}, {500, 25, 0, {"500 25"}},
  };
  console::sound_on = false;  // tone does not look at it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    EXPECT_EQ(console::tone(c.frequency, c.duration), c.result);
    // Taking the sounds also empties the list, so a case sees its own tones only. An entry is the
    // frequency, then the duration.
    EXPECT_EQ(platform::test_take_sounds(), c.sounds);
  }
}

// Unlike tone, sound obeys sound_on. It returns 0 even when it plays nothing, be it switched off
// or given a kind outside 1 to 3, so the result does not tell whether anything was heard.
TEST_F(ConsoleTest, SoundTable) {
  const struct {
    int kind;
    bool sound_on;
    std::vector<std::string> sounds;
  } cases[] = {
      {1, true, {"500 25"}},
      {2, true, {"200 50", "600 50"}},
      {3, true, {"200 50", "600 75", "300 25"}},
      {0, true, {}},
      {4, true, {}},
      {5, true, {}},
      {1, false, {}},
      {2, false, {}},
      {3, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " sound_on " << c.sound_on);
    console::sound_on = c.sound_on;
    EXPECT_EQ(console::sound(c.kind), 0);
    EXPECT_EQ(platform::test_take_sounds(), c.sounds);
  }
}

TEST_F(ConsoleTest, GetKeyDoesNotWaitAndKeyWaitingKeepsTheKey) {
  EXPECT_EQ(console::get_key(), 0);
  EXPECT_EQ(console::key_waiting(), 0);
  platform::test_feed_keys({console::kF10, console::kAltF10, 'a'});
  EXPECT_EQ(console::key_waiting(), 1);
  // Asked twice, since a key_waiting that consumed the key would also spoil the get_key order
  // below. Function keys come back as values above 255 and so cannot clash with a character such
  // as 'a', 97.
  EXPECT_EQ(console::key_waiting(), 1);
  EXPECT_EQ(console::get_key(), 324);
  EXPECT_EQ(console::get_key(), 369);
  EXPECT_EQ(console::get_key(), 97);
  EXPECT_EQ(console::get_key(), 0);
}

}  // namespace
