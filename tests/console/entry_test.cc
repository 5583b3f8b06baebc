/*
 * Feeds scripted keys to the console's two entry routines, line_input and field_input, and checks
 * the key that ended the entry, the buffer, the sounds and the page at every wait. Both go through
 * run, which loads the keys, calls the routine and then collects what the platform layer recorded.
 * One set of tables holds what the copies of a routine have in common, another what sets the
 * field_input copies apart. Page, key queue and colour switch are shared state, so tests that look
 * at the page repaint it before each entry.
 */
#include "console/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "platform/display.h"
#include "platform/test_keys.h"
#include "tests/console/console_fixture.h"

namespace {

using console::FieldInputCopy;
using console::LineInputCopy;
using console_test::ConsoleTest;
using console_test::kAttention;
using console_test::kError;
using console_test::tones;

// The field's first cell, counted from 1 like all rows and columns here. With width 5 it covers
// columns 10 to 14, so columns 9 and 15 are the neighbours that must stay untouched.
constexpr int kRow = 5;
constexpr int kCol = 10;
constexpr int BS = console::kBackspace, RET = console::kReturn, ESC = console::kEscape, TAB = console::kTab;
constexpr int F1 = console::kF1, F8 = console::kF8, F9 = console::kF9, F10 = console::kF10;
constexpr int UP = console::kUp, LEFT = console::kLeft, PGUP = console::kPageUp, PGDN = console::kPageDown;
// The keys that can end an entry beside RETURN and ESC come back as codes above 255 (F9 323, F10
// 324, Alt-F10 369, Alt-3 378), so they can't be confused with character bytes, which go up to
// 255.
constexpr int ALT_F10 = console::kAltF10, ALT_3 = console::kAlt3;

// What one entry left behind, gathered after it returned. The buffer holds only the text before
// the NUL; the key that ended the entry is kept apart, since it must not be stored as text.
struct Outcome {
  int key = 0;
  std::string buffer;
  std::vector<std::string> sounds;
  // Element i is the page as it stood before key i was read, so a run of three keys gives three
  // screens. What the last key changed can be seen only on the live page.
  std::vector<platform::TestScreen> screens;  // one a wait
};

// Runs an entry at (5, 10) into a buffer of exactly width + 1 bytes that starts
// full of old text; every fed key must be used.
template <typename Entry>
Outcome run(int width, const std::vector<int>& keys, Entry entry) {
  // The keys must be queued before the entry is called, because the routine reads them until one
  // of them ends it.
  platform::test_feed_keys(keys);
  // The vector has no NUL at first, so the routine must write its own terminator even when RETURN
  // comes at once. The one byte beyond width is that terminator's place when the field is full.
  std::vector<char> buffer(static_cast<std::size_t>(width) + 1, 'Z');
  Outcome out;
  out.key = entry(std::span<char>(buffer));
  // A key left over means the entry ended too early, for instance if F9 ended it in mode 1, where
  // it should only be refused.
  EXPECT_EQ(platform::test_keys_left(), 0) << "the entry ended before its last key";
  // Without a NUL the search stops at the end of the vector. The failure is reported and the
  // assignment then takes the whole buffer, with no read beyond it.
  const auto nul = std::find(buffer.begin(), buffer.end(), '\0');
  EXPECT_NE(nul, buffer.end()) << "buffer not NUL-terminated";
  out.buffer.assign(buffer.begin(), nul);
  out.sounds = platform::test_take_sounds();
  out.screens = platform::test_take_screens();
  return out;
}

Outcome run_line(LineInputCopy copy, int kind, int width, const std::vector<int>& keys) {
  // The lambda refers to this function's parameters, which is sound because run calls it before
  // returning.
  return run(width, keys, [&](std::span<char> b) { return console::line_input(kRow, kCol, width, b, kind, copy); });
}

Outcome run_field(FieldInputCopy copy, int mode, int width, const std::vector<int>& keys) {
  return run(width, keys, [&](std::span<char> b) { return console::field_input(kRow, kCol, width, b, mode, copy); });
}

// One row of a table: the input, then the expected outcome. kind_or_mode is passed as the kind to
// line_input and as the mode to field_input. sounds lists single tones in playing order:
// kAttention is one tone, kError two.
struct EntryCase {
  const char* name;
  int kind_or_mode;
  int width;
  std::vector<int> keys;
  int key;
  std::string buffer;
  std::vector<std::string> sounds;
};

// line_input, the same in both copies.
const std::vector<EntryCase> kLineCases = {
    {"width 1 keeps one character", 1, 1, {'a', 'b', RET}, 13, "a", kAttention},
    {"return at once", 1, 5, {RET}, 13, "", {}},
    {"escape keeps what was typed", 1, 5, {'a', 'b', ESC}, 27, "ab", {}},
    {"exactly full is silent", 1, 3, {'a', 'b', 'c', RET}, 13, "abc", {}},
    {"backspace has room again", 1, 2, {'a', 'b', 'c', BS, 'd', RET}, 13, "ad", kAttention},
    {"backspace in an empty field", 1, 5, {BS, BS, RET}, 13, "", {}},
    {"backspace after characters", 1, 5, {'a', 'b', BS, 'c', RET}, 13, "ac", {}},
    {"backspace then return", 1, 5, {'a', 'b', BS, RET}, 13, "a", {}},
    {"kind 1108 refuses a space", 1108, 5, {'a', ' ', 'b', RET}, 13, "ab", kError},
    {"kind 1109 refuses a space", 1109, 5, {' ', 'a', RET}, 13, "a", kError},
    {"kind 1 takes a space", 1, 5, {'a', ' ', 'b', RET}, 13, "a b", {}},
    {"space into a full name field", 1108, 1, {'a', ' ', RET}, 13, "a", tones({kAttention, kError})},
    {"F10 ends", 1108, 5, {'a', F10}, 324, "a", {}},
    {"Alt-F10 ends", 1108, 5, {'a', ALT_F10}, 369, "a", {}},
    {"function and cursor keys are ignored", 1, 5, {F1, F9, UP, PGDN, 'a', RET}, 13, "a", {}},
    {"tab is a character", 1, 5, {'a', TAB, RET}, 13, "a\t", {}},
    {"any character byte", 1, 5, {1, 130, 255, RET}, 13, "\x01\x82\xFF", {}},
};

// A character that finds the field full is dropped with the attention sound, and a backspace makes
// room again: at width 2, a and b fit, c is dropped, BS removes b and d gives "ad". Kinds 1108 and
// 1109 refuse a space with the error sound. If the field is full as well, both sounds play,
// attention first.
TEST_F(ConsoleTest, LineInputBothCopies) {
  for (const LineInputCopy copy : {LineInputCopy::cataloging, LineInputCopy::recovery}) {
    for (const EntryCase& c : kLineCases) {
      SCOPED_TRACE(testing::Message() << c.name << " (copy " << static_cast<int>(copy) << ")");
      const Outcome out = run_line(copy, c.kind_or_mode, c.width, c.keys);
      EXPECT_EQ(out.key, c.key);
      EXPECT_EQ(out.buffer, c.buffer);
      EXPECT_EQ(out.sounds, c.sounds);
    }
  }
}

TEST_F(ConsoleTest, LineInputAlt3EndsOnlyTheRecoveryCopy) {
  // The cataloging copy passes over Alt-3 in silence, so RETURN is needed to end the entry.
  const Outcome cataloging = run_line(LineInputCopy::cataloging, 1, 5, {'a', ALT_3, RET});
  EXPECT_EQ(cataloging.key, 13);
  EXPECT_EQ(cataloging.buffer, "a");
  EXPECT_TRUE(cataloging.sounds.empty());
  // Here no RETURN follows: Alt-3 itself must end the entry and come back as 378, with the typed
  // text kept.
  const Outcome recovery = run_line(LineInputCopy::recovery, 1108, 5, {'a', ALT_3});
  EXPECT_EQ(recovery.key, 378);
  EXPECT_EQ(recovery.buffer, "a");
}

// field_input, the same in all three copies.
const std::vector<EntryCase> kFieldCases = {
    {"width 1 keeps one character", 1, 1, {'a', 'b', RET}, 13, "a", kAttention},
    {"return at once", 1, 5, {RET}, 13, "", {}},
    {"escape keeps what was typed", 1, 5, {'a', 'b', ESC}, 27, "ab", {}},
    {"backspace in an empty field", 1, 5, {BS, RET}, 13, "", {}},
    {"backspace after characters", 1, 5, {'a', 'b', BS, 'c', RET}, 13, "ac", {}},
    {"mode 1: F9 refused, entry goes on", 1, 5, {F9, 'a', RET}, 13, "a", kError},
    {"mode 9: F9 ends", 9, 5, {'a', F9}, 323, "a", {}},
    {"mode 1: F10 ends", 1, 5, {'a', F10}, 324, "a", {}},
    {"mode 9: F10 ends", 9, 5, {F10}, 324, "", {}},
    {"other function keys refused", 9, 5, {F1, 'a', F8, RET}, 13, "a", tones({kError, kError})},
    {"cursor keys ignored", 1, 5, {UP, LEFT, PGUP, 'a', RET}, 13, "a", {}},
    {"tab ignored", 1, 5, {'a', TAB, 'b', RET}, 13, "ab", {}},
    {"Alt-3 ignored", 1, 5, {ALT_3, 'a', RET}, 13, "a", {}},
    {"mode 1 takes a space", 1, 5, {'a', ' ', 'b', RET}, 13, "a b", {}},
};

// Ties a case to the one copy it holds for. The same keys may appear again with another copy and
// another result.
struct FieldCopyCase {
  FieldInputCopy copy;
  EntryCase entry;
};

// What tells the copies apart.
const std::vector<FieldCopyCase> kFieldCopyCases = {
    {FieldInputCopy::cataloging, {"Alt-F10 ignored", 1, 5, {'a', ALT_F10, RET}, 13, "a", {}}},
    {FieldInputCopy::conversion, {"Alt-F10 ends", 1, 5, {'a', ALT_F10}, 369, "a", {}}},
    {FieldInputCopy::merge, {"Alt-F10 ends", 1, 5, {'a', ALT_F10}, 369, "a", {}}},
    {FieldInputCopy::cataloging, {"printable only", 1, 5, {1, 'a', 130, 127, 31, RET}, 13, "a\x7F", {}}},
    {FieldInputCopy::conversion, {"any byte", 1, 5, {1, 'a', 130, 255, RET}, 13, "\x01" "a\x82\xFF", {}}},
    {FieldInputCopy::merge, {"any byte", 1, 5, {1, 'a', 130, 255, RET}, 13, "\x01" "a\x82\xFF", {}}},
    {FieldInputCopy::cataloging, {"unprintable into a full field", 1, 1, {'a', 130, RET}, 13, "a", {}}},
    {FieldInputCopy::conversion, {"byte into a full field", 1, 1, {'a', 130, RET}, 13, "a", kAttention}},
    {FieldInputCopy::conversion, {"mode 69 refuses a space", 69, 5, {'a', ' ', 'b', RET}, 13, "ab", kError}},
    {FieldInputCopy::conversion, {"mode 69, full, space", 69, 1, {'a', ' ', RET}, 13, "a", kError}},
    {FieldInputCopy::conversion, {"mode 69 is mode 1 else", 69, 5, {F9, 'a', F10}, 324, "a", kError}},
    {FieldInputCopy::merge, {"mode 69 means nothing", 69, 5, {'a', ' ', RET}, 13, "a ", {}}},
    {FieldInputCopy::cataloging, {"mode 69 means nothing", 69, 5, {'a', ' ', RET}, 13, "a ", {}}},
};

// Mode 9 lets F9 end the entry, while mode 1 answers it with the error sound and goes on; F10 ends
// both. Two refused function keys give two error sounds, four tones in all. Tab is dropped here,
// though line_input stores it as a character.
TEST_F(ConsoleTest, FieldInputAllCopies) {
  for (const FieldInputCopy copy : {FieldInputCopy::cataloging, FieldInputCopy::conversion, FieldInputCopy::merge}) {
    for (const EntryCase& c : kFieldCases) {
      SCOPED_TRACE(testing::Message() << c.name << " (copy " << static_cast<int>(copy) << ")");
      const Outcome out = run_field(copy, c.kind_or_mode, c.width, c.keys);
      EXPECT_EQ(out.key, c.key);
      EXPECT_EQ(out.buffer, c.buffer);
      EXPECT_EQ(out.sounds, c.sounds);
    }
  }
}

// The cataloging copy takes 127 but silently drops 1, 31 and 130, even when the field is full; the
// conversion copy counts 130 as a character and so sounds attention there. In conversion, mode 69
// refuses a space before it looks for room: a full field gives only the error sound, where
// line_input's kind 1108 gives both.
TEST_F(ConsoleTest, FieldInputDifferencesBetweenCopies) {
  for (const FieldCopyCase& fc : kFieldCopyCases) {
    const EntryCase& c = fc.entry;
    SCOPED_TRACE(testing::Message() << c.name << " (copy " << static_cast<int>(fc.copy) << ")");
    const Outcome out = run_field(fc.copy, c.kind_or_mode, c.width, c.keys);
    EXPECT_EQ(out.key, c.key);
    EXPECT_EQ(out.buffer, c.buffer);
    EXPECT_EQ(out.sounds, c.sounds);
  }
}

// Every copy of both routines: the field shows blank in black on white (old
// buffer content not shown), typed characters keep its colours, the cursor
// stands at the write position at every wait, and nothing outside is touched.
TEST_F(ConsoleTest, EntryFieldAndCursor) {
  const std::vector<int> keys = {'a', 'b', 'c', BS, RET};
  // One column for each wait: 10 before any key, then 11, 12 and 13 after a, b and c, and back to
  // 12 after the backspace. RETURN is the fifth key, so there is no sixth wait.
  const int cursor_cols[] = {10, 11, 12, 13, 12};
  std::vector<std::pair<std::string, std::function<Outcome()>>> entries = {
      {"line cataloging", [&] { return run_line(LineInputCopy::cataloging, 1108, 5, keys); }},
      {"line recovery", [&] { return run_line(LineInputCopy::recovery, 1108, 5, keys); }},
      {"field cataloging", [&] { return run_field(FieldInputCopy::cataloging, 1, 5, keys); }},
      {"field conversion", [&] { return run_field(FieldInputCopy::conversion, 69, 5, keys); }},
      {"field merge", [&] { return run_field(FieldInputCopy::merge, 9, 5, keys); }},
  };
  for (const bool colour : {true, false}) {
    console::colour_monitor = colour;
    for (auto& [name, entry] : entries) {
      SCOPED_TRACE(testing::Message() << name << " colour " << colour);
      // The entry before left its field on the page, so the page is filled again; otherwise a
      // routine that failed to blank its field could go unnoticed.
      console_test::scribble_page();
      const Outcome out = entry();
      EXPECT_EQ(out.buffer, "ab");
      ASSERT_EQ(out.screens.size(), 5u);
      for (int col = kCol; col < kCol + 5; ++col) {
        // The buffer still holds its old Z's at this point, so a routine that displayed the given
        // content would fail here.
        EXPECT_EQ(out.screens[0].character(kRow, col), ' ') << col;
        EXPECT_EQ(out.screens[0].attribute(kRow, col), 0x70) << col;
      }
      for (std::size_t i = 0; i < out.screens.size(); ++i) {
        EXPECT_TRUE(out.screens[i].cursor.visible) << "wait " << i;
        EXPECT_EQ(out.screens[i].cursor.row, kRow) << "wait " << i;
        EXPECT_EQ(out.screens[i].cursor.col, cursor_cols[i]) << "wait " << i;
      }
      // Wait 3 comes before the backspace is read, so c is still in the third cell. The live page
      // checked next shows it erased.
      EXPECT_EQ(out.screens[3].character(kRow, 12), 'c');
      // Seven cells from column 9: the untouched neighbour, the five of the field with "ab" and
      // three blanks, and the neighbour at column 15.
      EXPECT_EQ(console_test::text_at(kRow, kCol - 1, 7), "xab   x");
      for (int col = kCol; col < kCol + 5; ++col) EXPECT_EQ(platform::cell_attribute(kRow, col), 0x70) << col;
      EXPECT_EQ(platform::cell_attribute(kRow, kCol - 1), 0x1F);
      EXPECT_EQ(platform::cell_attribute(kRow, kCol + 5), 0x1F);
      EXPECT_EQ(platform::cell_character(kRow + 1, kCol), 'x');
    }
  }
}

// The lock indicators of the cataloging line_input: "S:  N:" at row 25,
// column 74 in yellow on black, the Caps Lock arrow at column 76 and the Num
// Lock arrow at column 80 (character 25: off), at every wait; gone to 7 on 0
// once a key has come.
TEST_F(ConsoleTest, LineInputLockIndicators) {
  // Seven characters fill columns 74 to 80, which puts the two arrows at 76 and 80. '\x19' is
  // character 25, the sign for off.
  const std::string shown = std::string("S:") + '\x19' + " N:" + '\x19';
  console_test::scribble_page();
  const Outcome cataloging = run_line(LineInputCopy::cataloging, 1108, 5, {'a', 'b', RET});
  ASSERT_EQ(cataloging.screens.size(), 3u);
  for (std::size_t i = 0; i < cataloging.screens.size(); ++i) {
    const platform::TestScreen& s = cataloging.screens[i];
    std::string text;
    for (int col = 74; col <= 80; ++col) {
      text += static_cast<char>(s.character(25, col));
      EXPECT_EQ(s.attribute(25, col), 0x0E) << "wait " << i << " col " << col;
    }
    EXPECT_EQ(text, shown) << "wait " << i;
    EXPECT_EQ(s.character(25, 73), 'x');
    EXPECT_EQ(s.attribute(25, 73), 0x1F);
  }
  // Read after RETURN, this shows the indicators erased: column 73 keeps its x and the seven cells
  // after it are blank.
  EXPECT_EQ(console_test::text_at(25, 73, 8), "x       ");
  for (int col = 74; col <= 80; ++col) EXPECT_EQ(platform::cell_attribute(25, col), 0x07) << col;

  // The cataloging run blanked these cells, so they need their x's back before the recovery copy
  // can be shown to leave them alone.
  console_test::scribble_page();
  const Outcome recovery = run_line(LineInputCopy::recovery, 1108, 5, {'a', 'b', RET});
  for (const platform::TestScreen& s : recovery.screens)
    for (int col = 74; col <= 80; ++col) EXPECT_EQ(s.character(25, col), 'x');
  EXPECT_EQ(console_test::text_at(25, 73, 8), "xxxxxxxx");
  EXPECT_EQ(platform::cell_attribute(25, 80), 0x1F);
}

// The conversion and merge copies of field_input clear row 25, columns 74-80
// to 7 on 0 after every key; the cataloging copy leaves the row alone.
TEST_F(ConsoleTest, FieldInputRow25Clearing) {
  const struct {
    FieldInputCopy copy;
    bool clears;
  } cases[] = {{FieldInputCopy::cataloging, false}, {FieldInputCopy::conversion, true}, {FieldInputCopy::merge, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.copy));
    console_test::scribble_page();
    const Outcome out = run_field(c.copy, 1, 5, {'a', 'b', RET});
    ASSERT_EQ(out.screens.size(), 3u);
    // Column 73 is included as the cell just left of the cleared stretch; it must keep its x in
    // all three copies.
    for (int col = 73; col <= 80; ++col) {
      EXPECT_EQ(out.screens[0].character(25, col), 'x') << "before the first key, col " << col;
      const bool cleared = c.clears && col >= 74;
      // Wait 0 is left out because clearing follows a key. Waits 1 and 2 show the row after a and
      // b, and the live page below shows it after RETURN.
      for (std::size_t i = 1; i < out.screens.size(); ++i) {
        EXPECT_EQ(out.screens[i].character(25, col), cleared ? ' ' : 'x') << "wait " << i << " col " << col;
        EXPECT_EQ(out.screens[i].attribute(25, col), cleared ? 0x07 : 0x1F) << "wait " << i << " col " << col;
      }
      EXPECT_EQ(platform::cell_attribute(25, col), cleared ? 0x07 : 0x1F) << col;
    }
  }
}

}  // namespace
