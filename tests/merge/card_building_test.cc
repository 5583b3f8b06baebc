// The title line rebuild and the filling of areas.
#include <gtest/gtest.h>

#include <string>

#include "merge/card_building.h"

namespace {

std::string rebuilt(const std::string& line) {
  box::CardImage card;
  card.set_line(0, line);
  merge::rebuild_title_line(card.lines[0]);
  return std::string(card.line(0));
}

std::string title(const std::string& subject, const std::string& date = "") {
  std::string line = subject;
  line.resize(38, ' ');
  line += date;
  line.resize(50, ' ');
  return line;
}

TEST(TitleLine, SubjectAndDate) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::string at16(16, ' ');
  const Case cases[] = {
      {"QUARTERLY REPORT  3/5/87", title("QUARTERLY REPORT", " 5 MAR 1987")},
      {"QUARTERLY REPORT  31/12/87", title("QUARTERLY REPORT")},          // an invalid date
      {"QUARTERLY REPORT", title("QUARTERLY REPORT")},                    // no date
      {at16 + "3/5/87", title("", " 5 MAR 1987")},                        // from column 16: a date alone
      {std::string(15, ' ') + "REPORT  3/5/87", title("REPORT", " 5 MAR 1987")},  // column 15: a subject
      {"", title("")},
      {"   Notes   on  14 MAR 1985   later", title("Notes", "")},       // "on" is not a date
      {"Notes     March 5, 1987 x", title("Notes", " 5 MAR 1987")},     // one blank stays in the date
      // A subject is at most 35 characters; the rest of its last word is skipped.
      {std::string(33, 'S') + "TUVW 3/5/87", title(std::string(33, 'S') + "TU", " 5 MAR 1987")},
      // The date text is cut to 14 characters after its trailing blanks go.
      {"X  03/05/1987 12345", title("X", " 5 MAR 1987")},
      {"X  30587", title("X")},                                           // 5 digits: not a date
  };
  for (const Case& c : cases) EXPECT_EQ(rebuilt(c.line), c.expected) << "[" << c.line << "]";
}

TEST(Areas, ValuesFillTheAreaAndStopAtColumn49) {
  box::Template t;
  t.areas = {{0, 0, 1, 45, 10, "A"}, {0, 0, 2, 0, 5, "B"}, {0, 0, 30, 0, 5, "OFF"}, {0, 0, 3, 60, 5, "OFF2"}};
  box::CardImage constants;
  merge::put_constant(constants, t.areas[0], "0123456789");
  merge::put_constant(constants, t.areas[1], "a\nb\x1A" "c\rd");  // bytes no record can carry
  EXPECT_EQ(constants.line(1).substr(45), "01234");
  EXPECT_EQ(constants.line(2).substr(0, 8), "a b c d ");

  merge::MergePage items;
  auto add = [&](const char* name, const char* value) {
    auto& n = items.names[static_cast<std::size_t>(items.count)];
    auto& v = items.values[static_cast<std::size_t>(items.count)];
    n.length = static_cast<std::uint8_t>(std::string_view(name).size());
    std::copy_n(name, n.length, n.text.begin());
    v.length = static_cast<std::uint8_t>(std::string_view(value).size());
    std::copy_n(value, v.length, v.text.begin());
    ++items.count;
  };
  add("A", "xy");
  add("B", " lead and too long");
  add("OFF", "never");
  add("OFF2", "never");
  const box::CardImage card = merge::build_card(t, constants, items, 4);
  EXPECT_EQ(card.colour, 4);
  EXPECT_EQ(card.line(1).substr(45), "xy   ");
  EXPECT_EQ(card.line(2).substr(0, 6), " lead ");
  EXPECT_EQ(card.line(3), std::string(50, ' '));
}

}  // namespace
