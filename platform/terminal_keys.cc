#include "platform/terminal_keys.h"

#include <curses.h>

#include <array>

#include "platform/cp437.h"

namespace platform::terminal_keys {
namespace {

static_assert(kDefinedAltF10 > KEY_MAX && kDefinedAlt3 > KEY_MAX);

constexpr int kEscape = 27;
constexpr int kScan = 256;  // key code = 256 + scan code

// Scan codes of the keys of the top three letter rows and the digit row, as
// the PC keyboard reports them with Alt held.
constexpr std::array<std::pair<char, int>, 47> kAltScanCodes = {{
    {'q', 0x10}, {'w', 0x11}, {'e', 0x12}, {'r', 0x13}, {'t', 0x14}, {'y', 0x15},
    {'u', 0x16}, {'i', 0x17}, {'o', 0x18}, {'p', 0x19}, {'[', 0x1A}, {']', 0x1B},
    {'a', 0x1E}, {'s', 0x1F}, {'d', 0x20}, {'f', 0x21}, {'g', 0x22}, {'h', 0x23},
    {'j', 0x24}, {'k', 0x25}, {'l', 0x26}, {';', 0x27}, {'\'', 0x28}, {'`', 0x29},
    {'\\', 0x2B}, {'z', 0x2C}, {'x', 0x2D}, {'c', 0x2E}, {'v', 0x2F}, {'b', 0x30},
    {'n', 0x31}, {'m', 0x32}, {',', 0x33}, {'.', 0x34}, {'/', 0x35},
    {'1', 0x78}, {'2', 0x79}, {'3', 0x7A}, {'4', 0x7B}, {'5', 0x7C}, {'6', 0x7D},
    {'7', 0x7E}, {'8', 0x7F}, {'9', 0x80}, {'0', 0x81}, {'-', 0x82}, {'=', 0x83},
}};

// A curses key code alone.
int decode_function_key(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(10)) return kScan + 0x3B + (code - KEY_F(1));
  switch (code) {
    case KEY_UP: return kScan + 0x48;
    case KEY_DOWN: return kScan + 0x50;
    case KEY_LEFT: return kScan + 0x4B;
    case KEY_RIGHT: return kScan + 0x4D;
    case KEY_PPAGE: case KEY_A3: return kScan + 0x49;
    case KEY_NPAGE: case KEY_C3: return kScan + 0x51;
    case KEY_HOME: case KEY_A1: return kScan + 0x47;
    case KEY_END: case KEY_C1: return kScan + 0x4F;
    case KEY_B2: return kScan + 0x4C;
    case KEY_IC: return kScan + 0x52;
    case KEY_DC: return kScan + 0x53;
    case KEY_BTAB: return kScan + 0x0F;
    case KEY_BACKSPACE: return 8;
    case KEY_ENTER: return 13;
    case KEY_RESIZE: return kResize;
    case kDefinedAltF10: return kScan + 0x71;
    case kDefinedAlt3: return kScan + 0x7A;
    default: return 0;  // F11 and up (Shift-F keys on some terminals), mouse, ...
  }
}

// A typed character alone.
int decode_character(int code) {
  if (code == 127 || code == 8) return 8;
  if (code == 10 || code == 13) return 13;
  if (code >= 1 && code < 127) return code;
  // U+00B3 is what a terminal without an Alt prefix sends for Alt-3; code page
  // 437 has no such character, so nothing typed is lost.
  if (code == 0xB3) return kScan + 0x7A;
  if (code < 128 || code > 0x10FFFF) return 0;
  const int byte = unicode_to_cp437(static_cast<char32_t>(code));
  // Below 128 the code page's glyphs stand for control characters: not typed text.
  return byte >= 128 ? byte : 0;
}

}  // namespace

int alt_key(int character) {
  if (character >= 'A' && character <= 'Z') character += 'a' - 'A';
  for (const auto& [c, scan] : kAltScanCodes)
    if (c == character) return kScan + scan;
  switch (character) {
    case 8: case 127: return kScan + 0x0E;
    case 9: return kScan + 0xA5;
    case 10: case 13: return kScan + 0x1C;
    default: return 0;
  }
}

int decode_key(std::span<const RawKey> keys, std::size_t& used) {
  used = 1;
  const RawKey& first = keys[0];
  if (first.function_key) return decode_function_key(first.code);
  if (first.code != kEscape) return decode_character(first.code);
  // ESC with the next key already there: an Alt key, when it has a code.
  if (keys.size() < 2) return kEscape;
  const RawKey& next = keys[1];
  int alt = 0;
  if (next.function_key) {
    if (next.code >= KEY_F(1) && next.code <= KEY_F(10)) alt = kScan + 0x68 + (next.code - KEY_F(1));
  } else if (next.code == 0xB3) {
    alt = 0;
  } else {
    alt = alt_key(next.code);
  }
  if (alt == 0) return kEscape;  // the next key stays, to be decoded by itself
  used = 2;
  return alt;
}

}  // namespace platform::terminal_keys
