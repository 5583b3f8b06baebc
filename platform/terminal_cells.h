// How a display memory cell looks in a terminal: the colour pair and video
// attributes of its attribute byte, and the glyph of its character when the
// terminal cannot show Unicode. Pure, so it can be tested without a terminal.
#pragma once

#include <cstdint>

namespace platform::terminal_cells {

// What the terminal can show.
enum class Colours : std::uint8_t {
  none,     // no colours (or NO_COLOR): the monochrome rendering
  eight,    // 8 colours, 64 pairs: bright foregrounds as bold
  sixteen,  // 16 colours and at least 129 pairs
};

// The curses colour (COLOR_BLACK ... COLOR_WHITE) of a PC colour 0-7: the PC
// counts blue, green, cyan, red; the terminal red, green, yellow, blue.
int curses_colour(int pc_colour);

// The colour pair of a foreground 0-15 on a background 0-7. Eight colours:
// bg * 8 + (7 - fg), so that light grey on black is pair 0, the terminal's
// own default (pairs 1-63). Sixteen: 1 + bg * 16 + fg (pairs 1-128).
int pair_number(int fg, int bg, Colours colours);

// The colours a pair is set up with (pair_number's inverse).
struct PairColours {
  int foreground = 0;  // curses colour number
  int background = 0;
};
PairColours pair_colours(int fg, int bg, Colours colours);

struct CellStyle {
  int pair = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool hidden = false;  // shown as a space (foreground = background)
};

// The look of an attribute byte. monochrome_adapter: the page is in display
// mode 7, whose attributes mean underline, bright and reverse, not colours.
CellStyle cell_style(std::uint8_t attribute, Colours colours, bool monochrome_adapter);

// Glyphs for terminals without Unicode: a line-drawing character where the
// terminal has one, else an ASCII character.
enum class Line : std::uint8_t {
  none, vertical, horizontal, top_left, top_right, bottom_left, bottom_right,
  tee_left, tee_right, tee_top, tee_bottom, cross, block, shade,
  arrow_up, arrow_down, arrow_left, arrow_right,
};
struct FallbackGlyph {
  Line line = Line::none;  // when the terminal has line drawing
  char ascii = '?';        // otherwise (and always when line is none)
};
FallbackGlyph fallback_glyph(std::uint8_t character);

}  // namespace platform::terminal_cells
