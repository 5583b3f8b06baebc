// The clean-up of typed names, on both the character-array and the
// std::string forms, which must agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/entry.h"

namespace {

// Runs an in-place operation on a NUL-terminated copy of the text; returns
// the result and leaves the text as the operation left it.
template <typename Op>
int on_chars(std::string& text, Op op) {
  // The buffer has room for the text and its NUL and no more, so an operation passed here may
  // shorten the text or change it in place but must not lengthen it.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  const int result = op(buffer.data());
  // Reads from the start of the buffer to the first NUL. An operation that drops leading
  // characters therefore has to move the rest down, as there is no way to hand back a new start.
  text = buffer.data();
  return result;
}

TEST(Text, Trim) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  two words  ", "two words"}, {"    ", ""}, {"", ""},  {"abc", "abc"}, {" a", "a"},
      {"a ", "a"},                    {"a  b", "a  b"},       {"\tab\t", "\tab\t"},  // only spaces go
  };
  for (const auto& c : cases) {
    std::string chars = c.in;
    // The lambda returns 0 just to satisfy on_chars, which expects an int.
    on_chars(chars, [](char* t) { console::trim(t); return 0; });
    EXPECT_EQ(chars, c.out) << "[" << c.in << "]";
    std::string text = c.in;
    console::trim(text);
    EXPECT_EQ(text, c.out) << "[" << c.in << "]";
  }
}

// The characters {, `, @ and [ lie directly beside the two letter ranges and catch a range that is
// one too wide. Bytes above 0x7F stay as they are.
TEST(Text, ToUpper) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"abc xyz", "ABC XYZ"}, {"MiXeD", "MIXED"}, {"a1-z{`@[", "A1-Z{`@["}, {"\x82\xE9\xA4", "\x82\xE9\xA4"}, {"", ""},
  };
  for (const auto& c : cases) {
    std::string chars = c.in;
    on_chars(chars, [](char* t) { console::to_upper(t); return 0; });
    EXPECT_EQ(chars, c.out) << c.in;
    std::string text = c.in;
    console::to_upper(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// The cut is at the first dot, so A.B.C becomes A. The result is 1 when nothing is left, which
// includes a name that was empty to begin with; a lone blank counts as something, since no
// trimming is done.
TEST(Text, CutExtension) {
  const struct {
    std::string in, out;
    int result;
  } cases[] = {
      {"MYBOX.CRD", "MYBOX", 0}, {".CRD", "", 1}, {"", "", 1},     {"MYBOX", "MYBOX", 0},
      {"A.B.C", "A", 0},         {".", "", 1},    {" .X", " ", 0}, {"BOX.", "BOX", 0},
  };
  for (const auto& c : cases) {
    std::string chars = c.in;
    EXPECT_EQ(on_chars(chars, [](char* t) { return console::cut_extension(t); }), c.result) << c.in;
    EXPECT_EQ(chars, c.out) << c.in;
    std::string text = c.in;
    EXPECT_EQ(console::cut_extension(text), c.result) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// The drive is the character just before the first colon, A to F in either case giving 1 to 6:
// AB:X gives 2 for the B, and B:C:D also gives 2. No colon gives 0, and a colon with nothing or
// another character before it gives -1. The name is trimmed in place whatever the result, so
// blanks alone end up as an empty name with drive 0.
TEST(Text, DriveNumber) {
  const struct {
    std::string in;
    int drive;
    std::string trimmed;  // the name afterwards
  } cases[] = {
      {"b:BOX", 2, "b:BOX"},     {"BOX", 0, "BOX"},     {":BOX", -1, ":BOX"},  {"G:BOX", -1, "G:BOX"},
      {"  c:BOX", 3, "c:BOX"},   {"a:", 1, "a:"},       {"A:X", 1, "A:X"},     {"d:", 4, "d:"},
      {"E:", 5, "E:"},           {"F:", 6, "F:"},       {"f:x", 6, "f:x"},     {"g:", -1, "g:"},
      {"AB:X", 2, "AB:X"},       {"B:C:D", 2, "B:C:D"}, {"1:", -1, "1:"},      {"   ", 0, ""},
      {"  :x  ", -1, ":x"},      {"", 0, ""},           {"@:", -1, "@:"},      {"c: ", 3, "c:"},
  };
  for (const auto& c : cases) {
    std::string chars = c.in;
    EXPECT_EQ(on_chars(chars, [](char* t) { return console::drive_number(t); }), c.drive) << "[" << c.in << "]";
    EXPECT_EQ(chars, c.trimmed) << "[" << c.in << "]";
    std::string text = c.in;
    EXPECT_EQ(console::drive_number(text), c.drive) << "[" << c.in << "]";
    EXPECT_EQ(text, c.trimmed) << "[" << c.in << "]";
  }
}

}  // namespace
