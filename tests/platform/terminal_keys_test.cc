// Key decoding of the terminal front end: curses codes, typed characters and
// ESC-prefixed Alt keys to the suite's key codes.
#include <curses.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/terminal_keys.h"

namespace {

using platform::terminal_keys::decode_key;
using platform::terminal_keys::RawKey;

struct Case {
  std::vector<RawKey> input;
  int code;
  std::size_t used;
};

TEST(TerminalKeys, DecodesTable) {
  constexpr bool fn = true;
  constexpr bool ch = false;
  const Case cases[] = {
      // Function and cursor keys; F11 and up are no keys of the suite.
      {{{fn, KEY_F(1)}}, 315, 1},
      {{{fn, KEY_F(10)}}, 324, 1},
      {{{fn, KEY_F(11)}}, 0, 1},
      {{{fn, KEY_F(58)}}, 0, 1},
      {{{fn, KEY_UP}}, 328, 1},
      {{{fn, KEY_DOWN}}, 336, 1},
      {{{fn, KEY_LEFT}}, 331, 1},
      {{{fn, KEY_RIGHT}}, 333, 1},
      {{{fn, KEY_PPAGE}}, 329, 1},
      {{{fn, KEY_NPAGE}}, 337, 1},
      {{{fn, KEY_HOME}}, 327, 1},
      {{{fn, KEY_DC}}, 339, 1},
      {{{fn, KEY_BACKSPACE}}, 8, 1},
      {{{fn, KEY_ENTER}}, 13, 1},
      {{{fn, KEY_RESIZE}}, platform::terminal_keys::kResize, 1},
      {{{fn, platform::terminal_keys::kDefinedAltF10}}, 369, 1},
      {{{fn, platform::terminal_keys::kDefinedAlt3}}, 378, 1},
      // Characters: both erase characters are Backspace, both line ends RETURN.
      {{{ch, 127}}, 8, 1},
      {{{ch, 8}}, 8, 1},
      {{{ch, 10}}, 13, 1},
      {{{ch, 13}}, 13, 1},
      {{{ch, 9}}, 9, 1},
      {{{ch, 'a'}}, 97, 1},
      {{{ch, 0}}, 0, 1},
      {{{ch, 0xB3}}, 378, 1},    // superscript three: Alt-3 of a terminal without an ESC prefix
      {{{ch, 0xE9}}, 0x82, 1},   // e acute in code page 437
      {{{ch, 0x2500}}, 0xC4, 1}, // a typed box drawing line
      {{{ch, 0x263A}}, 0, 1},    // the glyph of a control character is not typed text
      {{{ch, 0x4E2D}}, 0, 1},    // not in the code page: dropped
      {{{ch, 0x7FFFFFFF}}, 0, 1},
      // ESC: alone, or an Alt key with what follows at once.
      {{{ch, 27}}, 27, 1},
      {{{ch, 27}, {ch, '3'}}, 378, 2},
      {{{ch, 27}, {ch, 'x'}}, 256 + 0x2D, 2},
      {{{ch, 27}, {ch, 'X'}}, 256 + 0x2D, 2},
      {{{ch, 27}, {fn, KEY_F(10)}}, 369, 2},
      {{{ch, 27}, {fn, KEY_F(1)}}, 256 + 0x68, 2},
      {{{ch, 27}, {ch, 27}}, 27, 1},        // ESC twice: two ESC keys
      {{{ch, 27}, {fn, KEY_UP}}, 27, 1},    // the arrow follows by itself
      {{{ch, 27}, {ch, '~'}}, 27, 1},       // no Alt code: ESC, then the character
      {{{ch, 27}, {ch, 0xB3}}, 27, 1},
  };
  for (const Case& c : cases) {
    std::size_t used = 0;
    EXPECT_EQ(decode_key(c.input, used), c.code) << "first code " << c.input[0].code << " of " << c.input.size();
    EXPECT_EQ(used, c.used) << "first code " << c.input[0].code << " of " << c.input.size();
  }
}

TEST(TerminalKeys, AltDigitsAndLettersFollowTheKeyboardRows) {
  using platform::terminal_keys::alt_key;
  EXPECT_EQ(alt_key('1'), 256 + 0x78);
  EXPECT_EQ(alt_key('3'), 378);
  EXPECT_EQ(alt_key('0'), 256 + 0x81);
  EXPECT_EQ(alt_key('q'), 256 + 0x10);
  EXPECT_EQ(alt_key('a'), 256 + 0x1E);
  EXPECT_EQ(alt_key('m'), 256 + 0x32);
  EXPECT_EQ(alt_key('!'), 0);
}

}  // namespace
