// Display memory: the 25 x 80 text page the console library writes into, the
// display mode and the cursor. The front ends (terminal or headless) present
// this page; nothing above the platform layer knows how.
//
// Layout of the page (two bytes a cell, rows and columns 1-based):
//   offset (row - 1) * 160 + (col - 1) * 2 : character (code page 437)
//   offset (row - 1) * 160 + (col - 1) * 2 + 1 : attribute (bg * 16 + fg)
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kRowBytes = kScreenColumns * 2;
inline constexpr int kDisplayBytes = kScreenRows * kRowBytes;

inline constexpr int kMonochromeMode = 7;
inline constexpr int kColourTextMode = 3;

using DisplayMemory = std::array<std::uint8_t, kDisplayBytes>;

// The display page, read only. Write through the functions below so that the
// front ends see the change.
const DisplayMemory& display_memory();

// Byte offset of a cell. REQUIRES: 1 <= row <= 25, 1 <= col <= 80.
constexpr int cell_offset(int row, int col) { return (row - 1) * kRowBytes + (col - 1) * 2; }

// Writes one cell. Positions outside the screen are ignored.
void write_cell(int row, int col, std::uint8_t character, std::uint8_t attribute);
// Writes cells along one row from col on, the characters each with the
// attribute. REQUIRES: the run lies on the screen (1 <= row <= 25,
// 1 <= col, col + characters.size() - 1 <= 80).
void write_cells(int row, int col, std::span<const std::uint8_t> characters, std::uint8_t attribute);
// Writes only the character of a cell, keeping its attribute.
void write_character(int row, int col, std::uint8_t character);
// Writes only the attribute of a cell, keeping its character.
void write_attribute(int row, int col, std::uint8_t attribute);
std::uint8_t cell_character(int row, int col);
std::uint8_t cell_attribute(int row, int col);

// The video service "clear a rectangle": every cell of the inclusive rectangle
// becomes a space with the attribute. The rectangle is clipped to the screen.
void clear_rectangle(int top, int left, int bottom, int right, std::uint8_t attribute);

// The current display mode: 7 on the monochrome adapter (KARTOS_DISPLAY=mono),
// otherwise the colour text mode 3.
int display_mode();
// Switches to the 80 x 25 colour text mode and clears the page to 7 on 0. A
// monochrome adapter cannot show the colour mode: it stays in mode 7 (and is
// cleared all the same).
void set_colour_text_mode();

struct CursorState {
  bool visible = false;
  int row = 1;  // 1-based
  int col = 1;
};
// Shows the cursor at a position on the screen. REQUIRES: a valid position.
void show_cursor(int row, int col);
void hide_cursor();
CursorState cursor();

// Rises by one at every change of the page or the cursor; front ends compare
// it with what they last presented.
std::uint64_t display_generation();

// Test support: back to a blank page, colour or monochrome adapter, cursor hidden.
void reset_display(bool monochrome_adapter);

}  // namespace platform
