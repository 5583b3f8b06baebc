/*
 * Holds one text page, its mode and its cursor in a single object built at first use, with a
 * counter that front ends compare to see a change. Cell writes end in write_cell or put_run, which
 * compare the new cells with the page first and raise the counter just when something differs, so
 * repeating a write causes no redraw. Single-cell calls ignore positions off the screen and
 * clear_rectangle clips, while write_cells relies on its caller to stay within a row.
 */
#include "platform/display.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace platform {
namespace {

struct Display {
  DisplayMemory memory{};
  int mode = kColourTextMode;
  CursorState cursor;
  // Starts at 1, so 0 can stand for nothing presented yet.
  std::uint64_t generation = 1;
};

Display& display() {
  static Display d = [] {
    Display initial;
    for (int i = 0; i < kDisplayBytes; i += 2) {
      initial.memory[i] = ' ';
      initial.memory[i + 1] = 0x07;
    }
    return initial;
  }();
  return d;
}

bool on_screen(int row, int col) {
  return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenColumns;
}

}  // namespace

const DisplayMemory& display_memory() { return display().memory; }

void write_cell(int row, int col, std::uint8_t character, std::uint8_t attribute) {
  if (!on_screen(row, col)) return;
  Display& d = display();
  // Row 2, column 3 gives 160 + 4 = 164 for the character and 165 for the attribute.
  const int at = cell_offset(row, col);
  if (d.memory[at] == character && d.memory[at + 1] == attribute) return;
  d.memory[at] = character;
  d.memory[at + 1] = attribute;
  ++d.generation;
}

namespace {

// Cells as the page holds them: character, attribute, ... for up to a row.
using CellRun = std::array<std::uint8_t, kRowBytes>;

// The first n cells of the run (n <= 80) into the page from `at`; the page
// changes only where a cell does.
void put_run(int at, const CellRun& run, std::size_t n) {
  Display& d = display();
  std::uint8_t* cells = d.memory.data() + at;
  if (std::memcmp(cells, run.data(), 2 * n) == 0) return;
  std::memcpy(cells, run.data(), 2 * n);
  ++d.generation;
}

}  // namespace

void write_cells(int row, int col, std::span<const std::uint8_t> characters, std::uint8_t attribute) {
  if (characters.empty()) return;
  // Left unfilled past the run: put_run reads just the first 2 * n bytes. More than 80 characters
  // would not fit.
  CellRun run;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    run[2 * i] = characters[i];
    run[2 * i + 1] = attribute;
  }
  put_run(cell_offset(row, col), run, characters.size());
}

void write_character(int row, int col, std::uint8_t character) {
  if (!on_screen(row, col)) return;
  write_cell(row, col, character, display().memory[cell_offset(row, col) + 1]);
}

void write_attribute(int row, int col, std::uint8_t attribute) {
  if (!on_screen(row, col)) return;
  write_cell(row, col, display().memory[cell_offset(row, col)], attribute);
}

std::uint8_t cell_character(int row, int col) {
  return on_screen(row, col) ? display().memory[cell_offset(row, col)] : 0;
}

std::uint8_t cell_attribute(int row, int col) {
  return on_screen(row, col) ? display().memory[cell_offset(row, col) + 1] : 0;
}

void clear_rectangle(int top, int left, int bottom, int right, std::uint8_t attribute) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kScreenRows);
  right = std::min(right, kScreenColumns);
  // Without this the width below would wrap to a huge number; an empty range of rows needs no
  // test, as the loop then does nothing.
  if (left > right) return;
  const auto n = static_cast<std::size_t>(right - left + 1);
  CellRun blanks;
  for (std::size_t i = 0; i < n; ++i) {
    blanks[2 * i] = ' ';
    blanks[2 * i + 1] = attribute;
  }
  for (int row = top; row <= bottom; ++row) put_run(cell_offset(row, left), blanks, n);
}

int display_mode() { return display().mode; }

void set_colour_text_mode() {
  clear_rectangle(1, 1, kScreenRows, kScreenColumns, 0x07);
  // Raised even when the page was blank already, so a mode set always counts as a change.
  ++display().generation;
}

void show_cursor(int row, int col) {
  if (!on_screen(row, col)) return;
  Display& d = display();
  if (d.cursor.visible && d.cursor.row == row && d.cursor.col == col) return;
  d.cursor = {true, row, col};
  ++d.generation;
}

void hide_cursor() {
  Display& d = display();
  if (!d.cursor.visible) return;
  d.cursor.visible = false;
  ++d.generation;
}

CursorState cursor() { return display().cursor; }

std::uint64_t display_generation() { return display().generation; }

void reset_display(bool monochrome_adapter) {
  Display& d = display();
  d.mode = monochrome_adapter ? kMonochromeMode : kColourTextMode;
  d.cursor = {};
  clear_rectangle(1, 1, kScreenRows, kScreenColumns, 0x07);
  // The counter goes on rather than starting again, so a number a front end kept from before
  // cannot match the new page.
  ++d.generation;
}

}  // namespace platform
