// KAVUXXX2 end to end: the run and the transfer file it writes, the menu and
// the constants screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/merge/merge_fixture.h"

namespace {

using harness::attribute_at;
using harness::text_at;
namespace mf = merge_fixture;

// Runs KAVUXXX2 on a template and a merge file placed in a scratch folder, and compares the
// transfer file byte for byte with records built from the expected card lines. The key script
// walks to the menu, starts the conversion with F10, answers one constant for each area, and lets
// the run take its records. Idle polls drive that run: it writes a card for each, and a key can
// stop it early. The final screen must agree with the file on the number of cards.
constexpr std::string_view kLetters =
    "template LETTERS\n"
    "area NAME = 0 0 30\n"
    "area DATE = 0 32 12\n"
    "area STREET = 1 0 30\n"
    "area CITY = 2 0 20\n";

const std::vector<tools::MergeRecord> kRecords = {
    {{"NAME", "Ada Moreno"}, {"STREET", "12 Harbour Row"}, {"CITY", "Porthaven"}, {"DATE", "3/5/87"}},
    {{"NAME", "Joel Brandt"}, {"STREET", "4 Mill Lane"}, {"CITY", "Eastwick"}, {"DATE", "14 MAR 1985"}},
    {{"NAME", "Ines Carvalho"}, {"CITY", "Lowmoor"}},
};

// The numeric date comes out normalised, 3/5/87 as " 5 MAR 1987"; an absent street leaves its line
// blank instead of moving the city up.
const std::string kCard1 = mf::record(1, {mf::title("Ada Moreno", " 5 MAR 1987"), "12 Harbour Row", "Porthaven"});
const std::string kCard2 = mf::record(1, {mf::title("Joel Brandt", "14 MAR 1985"), "4 Mill Lane", "Eastwick"});
const std::string kCard3 = mf::record(1, {mf::title("Ines Carvalho"), "", "Lowmoor"});

void letters_box(const harness::ScratchFolder& folder, const std::vector<tools::MergeRecord>& records = kRecords) {
  folder.write("BOX.TEM", mf::template_file(kLetters));
  folder.write("ADDRESS.DOC", mf::merge_file(records));
}

TEST(Conversion, EveryRecordBecomesACard) {
  harness::ScratchFolder folder;
  letters_box(folder);
  // Four RETs leave the constants of the four areas empty. The idle polls outlast the three
  // records, so that "x" reaches the closing prompt and is not dropped as a key pressed during the
  // run.
  const auto r = mf::run(folder, mf::to_menu() + "F10 RET RET RET RET IDLE:1000 \"x\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(r.file("OUT.KTX"), mf::kSignature + kCard1 + kCard2 + kCard3);
  // The exact list also shows that no temporary file stays behind.
  EXPECT_EQ(mf::file_names(folder), (std::vector<std::string>{"ADDRESS.DOC", "BOX.TEM", "OUT.KTX"}));

  const harness::Screen* end = r.find("Output file contains");
  ASSERT_NE(end, nullptr);
  const std::vector<std::pair<int, std::string>> rows = {
      {1, std::string(12, ' ') + " PENSCRIPT KARTOS MERGE DATA FILE CONVERSION UTILITY "},
      {5, std::string(9, ' ') + " Output file contains 3 cards... "},
      {15, std::string(19, ' ') + "Return to Kartos System diskette - Read"},
      {16, std::string(19, ' ') + "cards from a File into a Box - to continue "},
      {17, std::string(19, ' ') + "processing the output file."},
      {25, std::string(26, ' ') + " Press any key to finish "},
  };
  // All 25 rows are compared, so a row not listed above must be blank. Trailing blanks are cut
  // from the expected text because row_trimmed has none, as with the one ending row 16.
  for (int row = 1; row <= 25; ++row) {
    std::string expected;
    for (const auto& [n, text] : rows)
      if (n == row) expected = text;
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(end->row_trimmed(row), expected) << "row " << row;
  }
  EXPECT_TRUE(attribute_at(*end, 1, 15, 0x30));
  EXPECT_TRUE(attribute_at(*end, 16, 20, 0x03));
  EXPECT_EQ(r.last().row_trimmed(5), "");  // the screen is cleared at the end
}

// Values, constants and the title line: leading blanks kept, blank values
// leaving the constant, records matching no area, a constant cut at column
// 49, an area on the back of the card, the date found and normalised.
TEST(Conversion, ValuesConstantsAndTitleLines) {
  // Area names in the template and field names in the records differ in case, and "back" has
  // blanks around it; they must match all the same.
  harness::ScratchFolder folder;
  folder.write("BOX.TEM", mf::template_file("template NOTES\n"
                                            "area subject = 0 0 30\n"
                                            "area Date = 0 32 14\n"
                                            "area NOTE = 1 5 10\n"
                                            "area KEY = 11 0 50\n"
                                            "area CUT = 5 45 10\n"
                                            "area  back  = 13 0 20\n"));
  // The second record has an invalid date and a blank note, so both give way to the constants. The
  // third holds only a date, which leaves the subject empty. In the fifth the last value that is
  // not blank wins, cut to the 10 columns of its area: "second one".
  folder.write("ADDRESS.DOC", mf::merge_file({
                                  {{"subject", "QUARTERLY REPORT"}, {"DATE", "3/5/87"}, {"note", "  lead"}, {"BACK", "on the back"}},
                                  {{"DATE", "31/12/87"}, {"NOTE", "   "}},
                                  {{"SUBJECT", std::string(17, ' ') + "5 MAR 87"}},
                                  {{"ZIP", "123"}},
                                  {{"NOTE", "first"}, {"NOTE", ""}, {"NOTE", "second one is longer"}},
                              }));
  // Constants are asked for in template order; a bare RET leaves those of Date and back empty.
  const auto r = mf::run(folder, mf::to_menu() +
                                     "F10 \"Default subject\" RET RET \"constant\" RET \"  kw one\" RET "
                                     "\"ABCDEFGHIJ\" RET RET IDLE:1000 \"x\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  // The area asks for 10 columns from column 45, but a line ends at column 49, so five letters
  // remain.
  const std::string cut = std::string(45, ' ') + "ABCDE";
  auto card = [&](const std::string& line0, const std::string& note, const std::string& back = "") {
    return mf::record(1, {line0, "     " + note, "", "", "", cut, "", "", "", "", "", "  kw one", "", back});
  };
  EXPECT_EQ(r.file("OUT.KTX"), mf::kSignature + card(mf::title("QUARTERLY REPORT", " 5 MAR 1987"), "  lead", "on the back") +
                                   card(mf::title("Default subject"), "constant") +
                                   card(mf::title("", " 5 MAR 1987"), "constant") +
                                   card(mf::title("Default subject"), "constant") +
                                   card(mf::title("Default subject"), "second one"));

  // The constants screen: the area asked for, the constant shown cut at the frame.
  const harness::Screen* cut_shown = nullptr;
  // BACK is the last area, so by then all typed constants are on the screen. The loop goes by
  // reference, which keeps the pointer valid after it.
  for (const harness::Screen& s : r.screens)
    if (s.contains("Area: BACK")) cut_shown = &s;
  ASSERT_NE(cut_shown, nullptr);
  EXPECT_TRUE(text_at(*cut_shown, 9, 47, "ABCDE\xE2\x94\x82"));  // then the frame's right side
  EXPECT_TRUE(text_at(*cut_shown, 17, 10, "NOTES"));
  EXPECT_TRUE(text_at(*cut_shown, 4, 55, "Enter any desired constant"));
  EXPECT_TRUE(text_at(*cut_shown, 9, 55, "requiring a constant."));
  EXPECT_TRUE(text_at(*cut_shown, 25, 1, " F9 - Bypass rest of template "));
  EXPECT_TRUE(text_at(*cut_shown, 25, 41, " ESC - Cancel processing "));
  EXPECT_TRUE(attribute_at(*cut_shown, 25, 41, 0x30));
  EXPECT_TRUE(text_at(*cut_shown, 4, 2, "Default subject"));
  EXPECT_TRUE(text_at(*cut_shown, 15, 2, "  kw one"));
  // Sizes are in bytes, and a frame character takes three in UTF-8: 3 + 150 + 3 = 156.
  EXPECT_EQ(cut_shown->row_trimmed(16).size(), std::string("└").size() + 50 * std::string("─").size() + std::string("┘").size());
  EXPECT_TRUE(r.find("Output file contains 5 cards... ") != nullptr);
}

TEST(Conversion, F9AtTheFirstAreaLeavesTheConstantPageBlank) {
  harness::ScratchFolder folder;
  letters_box(folder, {{{"CITY", "Lowmoor"}}});
  // Text typed before F9 is discarded along with the rest, so the title line stays blank.
  const auto r = mf::run(folder, mf::to_menu() + "F10 \"typed, then F9\" F9 IDLE:1000 \"x\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(r.file("OUT.KTX"), mf::kSignature + mf::record(1, {mf::title(""), "", "Lowmoor"}));
  // One card: "card".
  EXPECT_NE(r.find(" Output file contains 1 card... "), nullptr);
}

TEST(Conversion, EscDuringTheRunKeepsTheCardsWritten) {
  std::vector<tools::MergeRecord> many;
  // Ten records, far more than the idle polls allow for, so a complete file would show that the
  // key had not stopped the run.
  for (int i = 0; i < 10; ++i) many.push_back(kRecords[static_cast<std::size_t>(i % 3)]);
  struct Case {
    std::string keys;
    std::string file;
    std::string count;
  };
  // Three empty polls give three cards and one gives one; an ESC already waiting stops the run
  // before the first card, leaving the signature alone. ALT-F10 works like ESC.
  const Case cases[] = {
      {"IDLE:3 ESC", kCard1 + kCard2 + kCard3, "3 cards"},
      {"IDLE:1 ALT-F10", kCard1, "1 card"},
      {"ESC", "", "0 cards"},
      // Other keys are dropped; the look for more takes one empty poll.
      {"\"abc\" IDLE:3 ESC", kCard1 + kCard2 + kCard3, "3 cards"},
  };
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    letters_box(folder, many);
    const auto r = mf::run(folder, mf::to_menu() + "F10 RET RET RET RET " + c.keys + " IDLE:10 \"x\"");
    ASSERT_EQ(r.status, 0) << c.keys << r.standard_error;
    EXPECT_EQ(r.file("OUT.KTX"), mf::kSignature + c.file) << c.keys;
    EXPECT_NE(r.find(" Output file contains " + c.count + "... "), nullptr) << c.keys;
  }
}

}  // namespace
