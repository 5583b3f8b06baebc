/*
 * Turns PC text attributes and code page 437 characters into what curses can draw. An attribute
 * byte is split into foreground, background and blink; cell_style then picks a colour pair through
 * pair_number, or falls back to video attributes alone. pair_colours gives the curses colours for
 * the same inputs, so both must treat the Colours modes alike. No state is kept between calls.
 */
#include "platform/terminal_cells.h"

#include <curses.h>

#include <array>

namespace platform::terminal_cells {
namespace {

constexpr std::array<int, 8> kCursesColour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Base letters of the accented letters 0x80-0xA5 ('?' where there is none).
constexpr char kPlainLetters[] = "CueaaaaceeeiiiAAE??ooouuyOUc???faiounN";
// Leaves out the literal's closing zero: 38 letters for 0x80-0xA5, so the lookup in fallback_glyph
// stays inside the table.
static_assert(sizeof(kPlainLetters) - 1 == 0xA6 - 0x80);

}  // namespace

// The mask keeps every int in range and drops the bright bit: 12 gives COLOR_RED, as 4 does.
int curses_colour(int pc_colour) { return kCursesColour[static_cast<unsigned>(pc_colour) & 7]; }

int pair_number(int fg, int bg, Colours colours) {
  fg &= 15;
  bg &= 7;
  switch (colours) {
    case Colours::sixteen: return 1 + bg * 16 + fg;
    case Colours::eight: return bg * 8 + (7 - (fg & 7));
    case Colours::none: break;
  }
  return 0;
}

PairColours pair_colours(int fg, int bg, Colours colours) {
  // Bright curses colours lie 8 above the plain ones. With eight colours the bit is dropped here
  // and cell_style shows it as bold.
  const int bright = colours == Colours::sixteen ? (fg & 8) : 0;
  return {curses_colour(fg) + bright, curses_colour(bg)};
}

CellStyle cell_style(std::uint8_t attribute, Colours colours, bool monochrome_adapter) {
  const int fg = attribute & 15;
  const int bg = (attribute >> 4) & 7;
  CellStyle style;
  style.blink = (attribute & 0x80) != 0;
  if (colours != Colours::none && !monochrome_adapter) {
    style.pair = pair_number(fg, bg, colours);
    // Pairs for 4 and 12 are the same with eight colours; only bold tells them apart.
    style.bold = colours == Colours::eight && fg >= 8;
    return style;
  }
  // Monochrome: a coloured background is light (reverse video), a bright
  // foreground bold; text in its own background colour stays invisible.
  style.reverse = bg != 0;
  style.bold = fg > 8;
  // Compares all four foreground bits, so 0x00 and 0x77 are hidden but 0x08 is not.
  style.hidden = fg == bg;
  style.underline = monochrome_adapter && bg == 0 && (fg & 7) == 1;
  return style;
}

FallbackGlyph fallback_glyph(std::uint8_t c) {
  if (c >= 0x20 && c < 0x7F) return {Line::none, static_cast<char>(c)};
  if (c >= 0x80 && c < 0xA6) return {Line::none, kPlainLetters[c - 0x80]};
  // Double and mixed box lines share the single-line shapes; only the ASCII form keeps 0xCD apart,
  // as '='.
  switch (c) {
    case 0x00: case 0xFF: return {Line::none, ' '};
    case 0xB3: return {Line::vertical, '|'};
    case 0xBA: return {Line::vertical, '|'};
    case 0xC4: return {Line::horizontal, '-'};
    case 0xCD: return {Line::horizontal, '='};
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return {Line::top_left, '+'};
    case 0xBF: case 0xBB: case 0xB7: case 0xB8: return {Line::top_right, '+'};
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: return {Line::bottom_left, '+'};
    case 0xD9: case 0xBC: case 0xBD: case 0xBE: return {Line::bottom_right, '+'};
    case 0xC3: case 0xC6: case 0xC7: case 0xCC: return {Line::tee_left, '+'};
    case 0xB4: case 0xB5: case 0xB6: case 0xB9: return {Line::tee_right, '+'};
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return {Line::tee_top, '+'};
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return {Line::tee_bottom, '+'};
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return {Line::cross, '+'};
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return {Line::block, '#'};
    case 0xB0: case 0xB1: case 0xB2: return {Line::shade, '#'};
    case 0x18: case 0x1E: return {Line::arrow_up, '^'};
    case 0x19: case 0x1F: return {Line::arrow_down, 'v'};
    case 0x1B: case 0x11: return {Line::arrow_left, '<'};
    case 0x1A: case 0x10: return {Line::arrow_right, '>'};
    case 0x12: return {Line::none, '|'};
    case 0x1D: return {Line::none, '-'};
    case 0x07: case 0x09: case 0xF8: return {Line::none, 'o'};
    case 0xF9: case 0xFA: return {Line::none, '.'};
    default: return {Line::none, '?'};
  }
}

}  // namespace platform::terminal_cells
