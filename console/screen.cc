/*
 * Turns the programs' drawing, key and sound requests into platform calls. Text and area fills
 * pass their colours through map_colours, which follows colour_monitor; the clearing routines use
 * theirs unchanged, and draw_box applies its own monochrome rule. Colours are then packed into one
 * attribute byte for the cell writers. The shared switches should be set through set_monitor
 * before drawing, because cells already on the screen are not recoloured.
 */
#include "console/screen.h"

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/speaker.h"

namespace console {

bool sound_on = true;
bool colour_monitor = true;
int highlight_bg = 3;

namespace {

// Background goes in the high four bits: black on cyan is 3 * 16 + 0 = 48.
std::uint8_t attribute(int fg, int bg) { return static_cast<std::uint8_t>((bg * 16 + fg) & 0xFF); }

}  // namespace

void set_monitor(bool colour, bool colour_highlights) {
  colour_monitor = colour;
  highlight_bg = colour_highlights ? 3 : 7;
}

void map_colours(int& fg, int& bg) {
  // Foreground 99 means no attribute is written, so the background needs no mapping either.
  if (colour_monitor || fg == 99) return;
  if (fg != 0 && fg != 7) fg = 7;
  if (bg == 99 || bg == 0 || bg == 7 || bg == 8) return;
  // Black on cyan (0, 3) becomes black on white (0, 7); backgrounds from 9 up become 15, which is
  // kBlink plus white.
  bg = (bg >= 1 && bg <= 6) ? 7 : 15;
}

int clear_screen(int fg, int bg) {
  platform::clear_rectangle(1, 1, platform::kScreenRows, platform::kScreenColumns, attribute(fg, bg));
  return 0;
}

int clear_window(int top, int left, int bottom, int right, int fg, int bg) {
  platform::clear_rectangle(top, left, bottom, right, attribute(fg, bg));
  return 0;
}

int draw_box(int top, int bottom, int left, int right, int style) {
  // The line type survives the mapping: style 104 becomes 107, still a double frame, now in colour
  // 7.
  if (!colour_monitor) style = style >= 100 ? 107 : 7;
  const bool twin = style >= 100;
  const int colour = twin ? style - 100 : style;
  const std::uint8_t frame = attribute(colour, 0);
  const std::uint8_t tl = twin ? kDoubleTopLeft : kSingleTopLeft;
  const std::uint8_t tr = twin ? kDoubleTopRight : kSingleTopRight;
  const std::uint8_t bl = twin ? kDoubleBottomLeft : kSingleBottomLeft;
  const std::uint8_t br = twin ? kDoubleBottomRight : kSingleBottomRight;
  const std::uint8_t horizontal = twin ? kDoubleHorizontal : kSingleHorizontal;
  const std::uint8_t vertical = twin ? kDoubleVertical : kSingleVertical;
  platform::write_cell(top, left, tl, frame);
  platform::write_cell(top, right, tr, frame);
  platform::write_cell(bottom, right, br, frame);
  platform::write_cell(bottom, left, bl, frame);
  // The corners are already drawn, so the edges run strictly between them.
  for (int col = left + 1; col < right; ++col) {
    platform::write_cell(top, col, horizontal, frame);
    platform::write_cell(bottom, col, horizontal, frame);
  }
  // The interior keeps normal text on a colour adapter; the monochrome adapter
  // gives it the frame's attribute.
  const std::uint8_t interior =
      platform::display_mode() == platform::kMonochromeMode ? frame : attribute(7, 0);
  for (int row = top + 1; row < bottom; ++row) {
    platform::write_cell(row, left, vertical, frame);
    for (int col = left + 1; col < right; ++col) platform::write_cell(row, col, ' ', interior);
    platform::write_cell(row, right, vertical, frame);
  }
  return 0;
}

int put_text(int row, int col, int fg, int bg, std::string_view text) {
  map_colours(fg, bg);
  // A text within one row of the screen is written as one run of cells.
  if (fg != 99 && row >= 1 && row <= platform::kScreenRows && col >= 1 &&
      text.size() <= static_cast<std::size_t>(platform::kScreenColumns - col + 1)) {
    // The bytes are passed unsigned so that codes above 127, such as frame characters, keep their
    // values.
    platform::write_cells(row, col, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                          attribute(fg, bg));
    platform::hide_cursor();
    return 0;
  }
  // The cell-by-cell path serves foreground 99, texts that wrap and positions off the screen.
  // Columns left of 1 are counted but not drawn, so a text starting at column -1 shows from its
  // third character.
  int r = row;
  int c = col;
  for (const char ch : text) {
    if (r < 1 || r > platform::kScreenRows) break;
    if (c >= 1 && c <= platform::kScreenColumns) {
      const auto byte = static_cast<std::uint8_t>(ch);
      if (fg == 99)
        platform::write_character(r, c, byte);
      else
        platform::write_cell(r, c, byte, attribute(fg, bg));
    }
    if (++c > platform::kScreenColumns) {
      c = 1;
      ++r;
    }
  }
  platform::hide_cursor();
  return 0;
}

int center_text(int row, int fg, int bg, std::string_view text) {
  clear_window(row, 1, row, 80, 7, 0);
  // 40 characters start at column 20; texts of 79 or more would give 0 or less and start at column
  // 1.
  int col = (80 - static_cast<int>(text.size())) / 2;
  if (col < 1) col = 1;
  return put_text(row, col, fg, bg, text);
}

int fill_area(int top, int bottom, int left, int right, int fg, int bg, int blank) {
  map_colours(fg, bg);
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      // With foreground 99 the attributes stay, so a call that does not blank either changes
      // nothing.
      if (fg == 99) {
        if (blank != 0) platform::write_character(row, col, ' ');
        continue;
      }
      if (blank != 0)
        platform::write_cell(row, col, ' ', attribute(fg, bg));
      else
        platform::write_attribute(row, col, attribute(fg, bg));
    }
  }
  return 0;
}

int set_cursor(int row, int col, int mode) {
  // Row 0 and mode 2 come before the range checks, so hiding works with any column and does not
  // return 1.
  if (row == 0 || mode == 2) {
    platform::hide_cursor();
    return 0;
  }
  if (row < 1 || row > platform::kScreenRows) return 1;
  if (col == 0) {
    platform::hide_cursor();
    return 0;
  }
  if (col < 1 || col > platform::kScreenColumns) return 1;
  platform::show_cursor(row, col);
  return 0;
}

int park_cursor(int row, int col) {
  // Attribute 0 is black on black, so the character under the cursor is not visible.
  platform::write_attribute(row, col, 0);
  return set_cursor(row, col, 1);
}

std::uint64_t poll_for_stop(std::uint64_t n, bool (*stops)(int key)) {
  std::uint64_t done = 0;
  while (done < n) {
    int key = 0;
    done += get_keys(n - done, key);
    if (done == n) break;
    if (stops(key)) return done;
    // A dropped key uses up one poll. With n = 10, three empty polls and a dropped key make done
    // 4, leaving 6; this keeps the loop finite however many keys arrive.
    ++done;
  }
  return n;
}

int wait_key() { return platform::wait_key(); }
int shift_state() { return platform::shift_state(); }

int sound(int kind) {
  // The switch silences this routine alone; a direct call of tone still sounds.
  if (!sound_on) return 0;
  switch (kind) {
    case 1:
      tone(500, 25);
      break;
    case 2:
      tone(200, 50);
      tone(600, 50);
      break;
    case 3:
      tone(200, 50);
      tone(600, 75);
      tone(300, 25);
      break;
    default:
      break;
  }
  return 0;
}

int tone(int frequency, int duration_ms) {
  if (frequency <= 18) return 1;
  platform::tone(frequency, duration_ms);
  return 0;
}

int set_text_mode(int& saved) {
  // The mode must be read before the switch below, or the caller could not restore the old one.
  saved = platform::display_mode();
  platform::set_colour_text_mode();
  return 0;
}

void quit_program() {
  clear_screen(7, 0);
  set_cursor(1, 1, 1);
  platform::end_program(0);
}

}  // namespace console
