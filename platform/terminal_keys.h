// Key decoding for the terminal front end: what curses reads (a character or a
// curses key code) becomes the suite's key codes (0 none, 1-255 a code page 437
// character, 256 + scan code for the other keys). Pure, so it can be tested
// and fuzzed without a terminal.
#pragma once

#include <cstddef>
#include <span>

namespace platform::terminal_keys {

// One thing curses read: a character (a Unicode code point) or, when
// function_key is set, a curses KEY_* code.
struct RawKey {
  bool function_key = false;
  int code = 0;
};

// Curses codes given to the key strings we define ourselves (above KEY_MAX).
inline constexpr int kDefinedAltF10 = 0x200 + 1;
inline constexpr int kDefinedAlt3 = 0x200 + 2;

// Not a key: the terminal changed its size (the front end repaints).
inline constexpr int kResize = -1;

// Decodes the key that starts at keys[0]. keys holds what was read at once
// (an ESC followed by the next character is an Alt key). Sets used to the
// number of raw keys taken (1 or 2, at least 1). Returns the key code, 0 when
// the input is no key of the suite (it is dropped), or kResize.
// REQUIRES: !keys.empty().
int decode_key(std::span<const RawKey> keys, std::size_t& used);

// The key code of Alt with a character (Alt-3 = 378), or 0 when that Alt
// combination has no scan code.
int alt_key(int character);

}  // namespace platform::terminal_keys
