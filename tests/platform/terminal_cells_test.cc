// How attribute bytes and code page 437 characters look in a terminal.
#include <curses.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/terminal_cells.h"

namespace {

using namespace platform::terminal_cells;

TEST(TerminalCells, PcColoursToTerminalColours) {
  // The index is the PC colour. PC order has blue at 1 and red at 4 and curses has them the other
  // way round, which also swaps cyan and yellow; black, green, magenta and white keep their
  // numbers.
  const int expected[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                           COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(curses_colour(pc), expected[pc]) << pc;
}

// Eight colours: 64 pairs at most, light grey on black is the terminal's own
// pair 0, and a bright foreground shares the pair of its dark colour (bold).
// Sixteen: a pair of its own for each of the 128 combinations.
TEST(TerminalCells, PairsFitTheTerminal) {
  // The sets count distinct numbers. Together with the range checks, sizes of 64 and 128 prove
  // that each number in 0 to 63 and in 1 to 128 is used.
  std::set<int> eight, sixteen;
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      const int p8 = pair_number(fg, bg, Colours::eight);
      EXPECT_GE(p8, 0);
      EXPECT_LE(p8, 63);
      EXPECT_EQ(p8, pair_number(fg & 7, bg, Colours::eight));
      eight.insert(p8);
      const int p16 = pair_number(fg, bg, Colours::sixteen);
      EXPECT_GE(p16, 1);
      EXPECT_LE(p16, 128);
      sixteen.insert(p16);
      const PairColours c = pair_colours(fg, bg, Colours::sixteen);
      // With sixteen colours the bright bit, 8, stays in the foreground colour instead of turning
      // into bold.
      EXPECT_EQ(c.foreground, curses_colour(fg) + (fg & 8));
      EXPECT_EQ(c.background, curses_colour(bg));
    }
  }
  EXPECT_EQ(eight.size(), 64u);
  EXPECT_EQ(sixteen.size(), 128u);
  EXPECT_EQ(pair_number(7, 0, Colours::eight), 0);
  // 14 is bright yellow; with eight colours the pair keeps only 14 & 7 = 6, and the bold flag has
  // to bring the brightness.
  EXPECT_EQ(pair_colours(14, 1, Colours::eight).foreground, COLOR_YELLOW);
}

TEST(TerminalCells, StylesTable) {
  struct Case {
    std::uint8_t attribute;
    Colours colours;
    bool monochrome_adapter;
    CellStyle style;  // pair, bold, blink, reverse, underline, hidden
  };
  // The low four bits are the foreground, the next three the background and the top bit is blink.
  // 0xCF is 15 on 4 with blink, so its sixteen-colour pair is 1 + 4 * 16 + 15 = 80. Without
  // colours the pair stays 0 and flags carry the meaning: 0x30 turns to reverse like 0x70, and
  // equal colours, as in 0x77, are hidden. The last two rows show the monochrome adapter
  // overruling sixteen colours.
  const Case cases[] = {
      {0x07, Colours::eight, false, {0, false, false, false, false, false}},
      {0x0E, Colours::eight, false, {pair_number(6, 0, Colours::eight), true, false, false, false, false}},
      {0x1E, Colours::sixteen, false, {1 + 16 + 14, false, false, false, false, false}},
      {0xCF, Colours::sixteen, false, {1 + 4 * 16 + 15, false, true, false, false, false}},
      // Monochrome rendering (no colours, NO_COLOR, or the monochrome adapter).
      {0x07, Colours::none, false, {0, false, false, false, false, false}},
      {0x70, Colours::none, false, {0, false, false, true, false, false}},
      {0x30, Colours::none, false, {0, false, false, true, false, false}},
      {0x0F, Colours::none, false, {0, true, false, false, false, false}},
      {0x87, Colours::none, false, {0, false, true, false, false, false}},
      {0x00, Colours::none, false, {0, false, false, false, false, true}},
      {0x77, Colours::none, false, {0, false, false, true, false, true}},
      {0x70, Colours::sixteen, true, {0, false, false, true, false, false}},
      {0x01, Colours::sixteen, true, {0, false, false, false, true, false}},
  };
  for (const Case& c : cases) {
    const CellStyle s = cell_style(c.attribute, c.colours, c.monochrome_adapter);
    // Widened to int because a std::uint8_t would print as a character in a failure message.
    const int at = c.attribute;
    EXPECT_EQ(s.pair, c.style.pair) << at;
    EXPECT_EQ(s.bold, c.style.bold) << at;
    EXPECT_EQ(s.blink, c.style.blink) << at;
    EXPECT_EQ(s.reverse, c.style.reverse) << at;
    EXPECT_EQ(s.underline, c.style.underline) << at;
    EXPECT_EQ(s.hidden, c.style.hidden) << at;
  }
}

TEST(TerminalCells, FallbackGlyphs) {
  struct Case {
    std::uint8_t character;
    Line line;
    char ascii;
  };
  // Single and double lines share a Line value, but the ASCII side can still differ: 0xC4 gives
  // '-' and 0xCD gives '='. Accented letters lose their accent, and 0xE1, with no counterpart
  // here, gives '?'.
  const Case cases[] = {
      {0xDA, Line::top_left, '+'},     {0xC9, Line::top_left, '+'},      {0xBC, Line::bottom_right, '+'},
      {0xC4, Line::horizontal, '-'},   {0xCD, Line::horizontal, '='},    {0xB3, Line::vertical, '|'},
      {0xBA, Line::vertical, '|'},     {0xCC, Line::tee_left, '+'},      {0xCE, Line::cross, '+'},
      {0xDB, Line::block, '#'},        {0xB1, Line::shade, '#'},         {0x18, Line::arrow_up, '^'},
      {0x19, Line::arrow_down, 'v'},   {0x1A, Line::arrow_right, '>'},   {0x1B, Line::arrow_left, '<'},
      {0x11, Line::arrow_left, '<'},   {0x82, Line::none, 'e'},          {0x8E, Line::none, 'A'},
      {0xA5, Line::none, 'N'},         {'A', Line::none, 'A'},           {0x00, Line::none, ' '},
      {0xE1, Line::none, '?'},
  };
  for (const Case& c : cases) {
    const FallbackGlyph g = fallback_glyph(c.character);
    EXPECT_EQ(g.line, c.line) << int{c.character};
    EXPECT_EQ(g.ascii, c.ascii) << int{c.character};
  }
  // The counter is an int, since a std::uint8_t would wrap at 255 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    const char a = fallback_glyph(static_cast<std::uint8_t>(c)).ascii;
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << c;  // never a control character
    // Printable ASCII has to come through unchanged.
    if (c >= 0x20 && c < 0x7F) {
      EXPECT_EQ(a, c);
    }
  }
}

}  // namespace
