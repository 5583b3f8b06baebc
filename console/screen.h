// The screen, keyboard and speaker operations every program draws and reads
// keys with. Rows 1-25 and columns 1-80; colours are the PC palette numbers
// 0-15, attribute = background * 16 + foreground, foreground 99 = characters
// only. Results are 0 unless stated.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/keyboard.h"

namespace console {

// Program-wide switches, set once at start before the first screen.
extern bool sound_on;        // false silences sound()
extern bool colour_monitor;  // false maps colours onto the monochrome set
extern int highlight_bg;     // background of key labels and title bars (3 or 7)

// The one rule for the monitor switches: colour_monitor as given, and
// highlight_bg 3 (black on cyan) when colour_highlights, else 7 (black on
// white, reverse video). The utilities pass their monitor flag for both; the
// launcher and setup take colour_highlights from the display mode they found.
void set_monitor(bool colour, bool colour_highlights);

// The PC palette's colour numbers as put_text and the screen tables take
// them. As a background, kBlink adds blinking to the colour below it.
namespace colour {
inline constexpr int kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6,
                     kWhite = 7, kBlink = 8, kLightGreen = 10, kYellow = 14, kBrightWhite = 15;
}  // namespace colour

// Key codes of the keys the programs act on.
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kReturn = 13;
inline constexpr int kEscape = 27;
inline constexpr int kSpace = 32;
inline constexpr int kF1 = 315;
inline constexpr int kF2 = 316;
inline constexpr int kF3 = 317;
inline constexpr int kF4 = 318;
inline constexpr int kF5 = 319;
inline constexpr int kF6 = 320;
inline constexpr int kF7 = 321;
inline constexpr int kF8 = 322;
inline constexpr int kF9 = 323;
inline constexpr int kF10 = 324;
inline constexpr int kUp = 328;
inline constexpr int kPageUp = 329;
inline constexpr int kLeft = 331;
inline constexpr int kRight = 333;
inline constexpr int kDown = 336;
inline constexpr int kPageDown = 337;
inline constexpr int kAltF10 = 369;
inline constexpr int kAlt3 = 378;

// The keys that cancel a step: ESC or Alt-F10.
inline bool is_cancel(int key) { return key == kEscape || key == kAltF10; }

// The screen colour each card colour (1-8) is shown in; 7 for any other.
inline int card_colour_screen(int colour) {
  constexpr int kScreen[] = {7, 3, 6, 2, 13, 5, 4, 15, 14};
  return colour >= 1 && colour <= 8 ? kScreen[colour] : kScreen[0];
}

// Frame characters (code page 437).
inline constexpr std::uint8_t kSingleTopLeft = 218, kSingleTopRight = 191, kSingleBottomLeft = 192,
                              kSingleBottomRight = 217, kSingleHorizontal = 196, kSingleVertical = 179;
inline constexpr std::uint8_t kDoubleTopLeft = 201, kDoubleTopRight = 187, kDoubleBottomLeft = 200,
                              kDoubleBottomRight = 188, kDoubleHorizontal = 205, kDoubleVertical = 186;

// Every cell a space in bg * 16 + fg (unmapped).
int clear_screen(int fg, int bg);
// Every cell of rows top..bottom, columns left..right a space in bg * 16 + fg (unmapped).
int clear_window(int top, int left, int bottom, int right, int fg, int bg);
// A frame with corners at (top, left), (top, right), (bottom, right), (bottom,
// left); style 0-15 single line, 100 + colour double line; interior blank.
// REQUIRES: bottom > top, right >= left + 2.
int draw_box(int top, int bottom, int left, int right, int style);
// Writes the text from (row, col) on in reading order (past column 80 it goes
// on at column 1 of the next row, never past row 25, column 80); fg 99 keeps
// the cells' attributes. Hides the cursor.
int put_text(int row, int col, int fg, int bg, std::string_view text);
// Clears the row and writes the text at column (80 - length) / 2.
int center_text(int row, int fg, int bg, std::string_view text);
// Gives the rectangle the attribute; blank != 0 also makes its characters spaces.
int fill_area(int top, int bottom, int left, int right, int fg, int bg, int blank);
// Row 0 or mode 2 hides the cursor (0); a row outside 1-25 returns 1; then
// column 0 hides it (0), a column outside 1-80 returns 1, else it moves there (0).
int set_cursor(int row, int col, int mode);
// The cell gets attribute 0 and the cursor shows there.
int park_cursor(int row, int col);
// Does not wait: the next key code, or 0. Cheap enough to call between bytes.
inline int get_key() { return platform::read_key(); }
// n calls of get_key one after the other, stopping at the first key: the
// number of empty calls before it (n when all were empty), the key in key.
inline std::uint64_t get_keys(std::uint64_t n, int& key) { return platform::read_key_polls(n, key); }
// n polls at once, stopping at a key `stops` says stops the work: how many
// came before it (n when none did). Other keys are read and dropped.
std::uint64_t poll_for_stop(std::uint64_t n, bool (*stops)(int key));
// Waits for a key (the programs' "get_key until it is not 0").
int wait_key();
// 1 when a key is waiting, else 0.
inline int key_waiting() { return platform::key_waiting(); }
// Lock and shift flags: 0x20 Num Lock, 0x40 Caps Lock.
int shift_state();
// 1 attention, 2 error, 3 warning; any other kind and sound_on false: nothing.
int sound(int kind);
// A tone; a frequency of 18 Hz or less returns 1 and makes no sound.
int tone(int frequency, int duration_ms);
// saved = the current display mode; then the 80 x 25 colour text mode (cleared).
int set_text_mode(int& saved);
// clear_screen (7, 0), set_cursor (1, 1, 1), exit status 0.
[[noreturn]] void quit_program();

// The colours put_text and fill_area use after the monochrome mapping
// (unchanged when colour_monitor is true).
void map_colours(int& fg, int& bg);

}  // namespace console
