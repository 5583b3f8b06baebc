// The cataloging card built from a summary block, the cataloging template
// lookup, and the name and paging rules of the lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "box/card_keys.h"
#include "catalog/build_card.h"
#include "catalog/catalog_lists.h"
#include "catalog/listings.h"
#include "tools/document_builder.h"
#include "tools/template_builder.h"

namespace {

// Sample summaries are packed into raw summary blocks, turned into cards by build_card with the
// areas this helper looks up, and compared with expected lines padded to the card's 50 columns.
// The later tests call the template lookup, the name and pattern rules, the matcher and the paging
// functions directly, mostly from tables of cases. The lookup has to succeed before any card can
// be checked, since the areas say where each field goes. Being non-void, this helper cannot use
// ASSERT_TRUE, so a failed lookup is recorded and the caller still goes on with the areas as they
// are.
catalog::CatalogAreas standard_areas() {
  box::TemplateList list = {box::Template{0, "(No template selected)", {}}, tools::document_cataloging_template()};
  std::size_t index = 0;
  catalog::CatalogAreas areas{};
  EXPECT_TRUE(catalog::find_cataloging_template(list, index, areas));
  return areas;
}

std::vector<std::string> lines_of(const box::CardImage& card) {
  std::vector<std::string> out;
  for (int i = 0; i < box::kCardLines; ++i) out.emplace_back(card.line(i));
  return out;
}

// Cuts as well as fills: an expected text longer than 50 characters would lose its end here
// without notice.
std::string pad(std::string text) {
  text.resize(50, ' ');
  return text;
}

TEST(BuildCard, SampleDocumentGivesEveryAreaInPlace) {
  penscript::Summary s = tools::sample_summary("MEMO");
  // The run of three blanks and the leading blanks of the second line must each shrink to one. The
  // first card line ends after "branch" at 47 characters, because " totals" would take it to 54.
  s.comment = {"Figures for the second quarter,   with the branch totals and the",
               "   notes of the auditors.", "", ""};
  // Both numbers lie above 32767, so a signed 16-bit reading would show here: 40000 would print as
  // -25536 and 65535 as -1.
  s.key_total = 40000;
  s.pages = 65535;
  const box::CardImage card = catalog::build_card(tools::summary_block(s), "disk one", standard_areas());
  // Starting from 24 blank lines also checks the lines not set below: 8 to 10 and 12 to 23 must
  // stay empty.
  std::vector<std::string> expected(24, pad(""));
  expected[0] = pad("MEMO                                   2 APR 1985");
  expected[1] = pad("           M. HARTLEY                   65535");
  expected[2] = pad("           R. OKAFOR                          120");
  expected[3] = pad("           TYPING POOL                      40000");
  expected[4] = pad("           disk one");
  expected[5] = pad("           85/03/14  14 MAR 1985");
  expected[6] = pad("Figures for the second quarter, with the branch");
  expected[7] = pad("totals and the notes of the auditors.");
  expected[11] = pad("BRANCH BUDGET QUARTERLY REPORT");
  EXPECT_EQ(lines_of(card), expected);
}

TEST(BuildCard, DocumentNameStopsAtTheDot) {
  // The name runs from after the last backslash, or from the start when there is none, up to the
  // dot, and comes out in upper case. EIGHTCHR fills the whole width of the name.
  const char* const paths[][2] = {
      {"B:\\LETTERS\\MEMO.DOC", "MEMO"}, {"C:\\WORK\\ALPHA.DOC", "ALPHA"}, {"A:\\lower.doc", "LOWER"},
      {"A:\\EIGHTCHR.DOC", "EIGHTCHR"},  {"NOSLASH.DOC", "NOSLASH"},
  };
  for (const auto& p : paths) {
    penscript::Summary s = tools::sample_summary("X");
    s.path = p[0];
    const box::CardImage card = catalog::build_card(tools::summary_block(s), "D", standard_areas());
    EXPECT_EQ(card.line(0).substr(0, 8), pad(p[1]).substr(0, 8)) << p[0];
  }
}

TEST(BuildCard, CommentReflowsAtBlanksOverSixLines) {
  struct Case {
    const char* what;
    std::array<std::string, 4> comment;
    std::vector<std::pair<int, std::string>> lines;  // the comment lines not blank
  };
  const std::string word50(50, 'W');
  // A 66-character word is cut at 50 and leaves 16 on the next line. "b" still fits there after a
  // joining blank, but a following 66-character word does not and starts a new line. So x, y and z
  // use up two lines each, and q finds no room.
  const Case cases[] = {
      {"all blanks", {"", "", "", ""}, {}},
      {"leading blanks keep one", {"   starts late", "", "", ""}, {{6, " starts late"}}},
      {"no blank within 50", {word50 + "XY rest", "", "", ""}, {{6, word50}, {7, "XY rest"}}},
      {"lines joined by a blank", {std::string(66, 'a'), "b", "", ""},
       {{6, std::string(50, 'a')}, {7, std::string(16, 'a') + " b"}}},
      {"text after line 13 is dropped",
       {std::string(66, 'x'), std::string(66, 'y'), std::string(66, 'z'), std::string(66, 'q')},
       {{6, std::string(50, 'x')}, {7, std::string(16, 'x')}, {8, std::string(50, 'y')},
        {9, std::string(16, 'y')}, {12, std::string(50, 'z')}, {13, std::string(16, 'z')}}},
  };
  for (const Case& c : cases) {
    penscript::Summary s = tools::sample_summary("MEMO");
    s.comment = c.comment;
    const box::CardImage card = catalog::build_card(tools::summary_block(s), "D", standard_areas());
    std::vector<std::string> expected(6, pad(""));
    for (const auto& [line, text] : c.lines) {
      // Turns a card line number into its place among the six comment lines, which are not
      // contiguous: 12 becomes index 4. A case may name only lines in kCommentCardLines, as any
      // other number would index past the end of expected.
      const auto at = std::find(catalog::kCommentCardLines.begin(), catalog::kCommentCardLines.end(), line);
      expected[static_cast<std::size_t>(at - catalog::kCommentCardLines.begin())] = pad(text);
    }
    std::vector<std::string> got;
    for (int line : catalog::kCommentCardLines) got.emplace_back(card.line(line));
    EXPECT_EQ(got, expected) << c.what;
  }
}

TEST(BuildCard, KeywordLineIsInTheFormTheBoxStores) {
  struct Case {
    std::array<std::string, 3> keywords;
    const char* line;
  };
  // Words are put in upper case, sorted, freed of duplicates and cut to 18 characters each. In the
  // third case 18+1+18+1+9+1 makes 48 columns, so just "ZZ" of "ZZB" fits, and it then moves ahead
  // of "ZZAAAAAAA".
  const Case cases[] = {
      {{"beta alpha", "Beta", "gamma"}, "ALPHA BETA GAMMA"},
      {{"averyveryverylongkeyword", "", ""}, "AVERYVERYVERYLONGK"},
      // 60 characters sort to a line whose word at column 50 is cut; the cut
      // word sorts before its neighbour and the line is normalised again.
      {{"QQQQQQQQQQQQQQQQQQ", "RRRRRRRRRRRRRRRRRR", "ZZAAAAAAA ZZB"},
       "QQQQQQQQQQQQQQQQQQ RRRRRRRRRRRRRRRRRR ZZ ZZAAAAAAA"},
      // The third field loses its last three characters at the 60th.
      {{"", "", "ABCDEFGHIJKLMNOPQRST"}, "ABCDEFGHIJKLMNOPQ"},
      {{"", "", ""}, ""},
  };
  for (const Case& c : cases) {
    penscript::Summary s = tools::sample_summary("MEMO");
    s.keywords = c.keywords;
    box::CardImage card = catalog::build_card(tools::summary_block(s), "D", standard_areas());
    EXPECT_EQ(card.line(11), pad(c.line)) << c.keywords[0];
    // What the box stores equals what was built.
    box::CardLine stored = card.lines[11];
    // Normalising works in place, hence the copy. A line it still altered would no longer equal
    // the card built again from the same summary.
    box::normalise_keyword_line(stored);
    EXPECT_EQ(stored, card.lines[11]);
  }
}

TEST(BuildCard, BadDatesAndBytesOutsideTheTextRangeGiveBlanks) {
  penscript::Summary s = tools::sample_summary("MEMO");
  // Month 13 has no name, so the written-out date stays blank, while the short form merely
  // reorders the parts, 13/45/85 to 85/13/45, without checking them.
  s.creation_date = "13/45/85";
  s.change_date = "xx/yy/zz";
  // The literal is split because a hex escape takes every hex digit that follows: "\x7EB" would be
  // read as one escape.
  s.author = "A\x7E" "B\x01" "C";
  const box::CardImage card = catalog::build_card(tools::summary_block(s, 0), "DISK\x80", standard_areas());
  EXPECT_EQ(card.line(0), pad("MEMO"));
  EXPECT_EQ(card.line(5), pad("           85/13/45"));
  EXPECT_EQ(card.line(1).substr(11, 5), "A B C");
  EXPECT_EQ(card.line(4), pad("           DISK"));
}

TEST(CatalogingTemplate, NamesMatchWhateverTheirCaseAndBlanks) {
  struct Case {
    const char* what;
    const char* description;
    bool found;
  };
  std::string all(tools::document_cataloging_description());
  std::string odd_case = all;
  odd_case.replace(odd_case.find("DOCUMENT CATALOGING"), 19, "  document Cataloging ");
  odd_case.replace(odd_case.find("area PAGES"), 10, "area  pages ");
  std::string no_pages = all;
  // Removes the whole line with its newline, so the rest of the description still parses and only
  // the area is absent.
  no_pages.erase(no_pages.find("area PAGES"), no_pages.find('\n', no_pages.find("area PAGES")) + 1 - no_pages.find("area PAGES"));
  std::string other = "template LETTERS\narea AUTHOR = 1 1 1\n" + all;
  // The cases point into the strings above, which must not change or go away while the table is in
  // use.
  const Case cases[] = {
      {"standard", all.c_str(), true},
      {"odd case and blanks", odd_case.c_str(), true},
      {"another template first", other.c_str(), true},
      {"no PAGES area", no_pages.c_str(), false},
      {"no cataloging template", "template LETTERS\narea AUTHOR = 1 1 1\n", false},
  };
  for (const Case& c : cases) {
    std::vector<box::Template> templates;
    std::string error;
    ASSERT_EQ(tools::parse_template_description(c.description, templates, error), tools::kBuilt) << c.what << error;
    box::TemplateList list = {box::Template{0, "(No template selected)", {}}};
    list.insert(list.end(), templates.begin(), templates.end());
    std::size_t index = 0;
    catalog::CatalogAreas areas{};
    EXPECT_EQ(catalog::find_cataloging_template(list, index, areas), c.found) << c.what;
    if (c.found) {
      // Index and areas are checked only after a successful lookup. The listed name must read the
      // same even when the description spelt it "  document Cataloging ".
      EXPECT_EQ(list[index].name, "DOCUMENT CATALOGING");
      EXPECT_EQ(areas[catalog::kPagesArea].line, 1) << c.what;
      EXPECT_EQ(areas[catalog::kPagesArea].column, 40) << c.what;
    }
  }
}

TEST(CatalogLists, NamesPatternsAndCardsTaken) {
  EXPECT_EQ(catalog::document_name("MEMO    DOC"), "MEMO");
  box::CardImage card;
  // The name is the first eight columns, "memo  x ", with the end trimmed and the inner blanks
  // kept.
  card.set_line(0, "memo  x rest of title");
  EXPECT_EQ(catalog::card_document_name(card), "MEMO  X");
  struct Case {
    int mode;
    const char* card;
    const char* typed;
    bool taken;
  };
  // Mode 1 takes any card, mode 3 compares the name literally, so "*" is no wildcard there, and
  // mode 2 matches patterns. A "?" at the end stands for one character or none: "MEMO?" takes MEMO
  // and MEMO1 but not MEMO12.
  const Case cases[] = {
      {1, "ANY", "", true},       {3, "MEMO", "MEMO", true},   {3, "MEMO", "MEMO*", false},
      {2, "MEMO", "MEMO*", true}, {2, "MEMO1", "MEMO?", true}, {2, "MEMO", "MEMO?", true},
      {2, "MEMO12", "MEMO?", false}, {2, "LETTER", "M*", false}, {2, "ANY", "*", true},
  };
  for (const Case& c : cases) EXPECT_EQ(catalog::takes_card(c.mode, c.card, c.typed), c.taken) << c.card << c.typed;
}

// Cards take documents by the names in the form the card holds them ("~"
// and bytes above 0x7D blanked), and keep which document they took.
TEST(CatalogLists, FirstCardOfADocumentTakesIt) {
  std::vector<catalog::DocumentEntry> documents = {{"ALPHA   DOC"}, {"MEMO    DOC"}, {"TILDE~1 DOC"}, {"CAF\x82    DOC"}};
  std::vector<catalog::CardEntry> cards = {{"MEMO", 1}, {"GONE", 2}, {"MEMO", 3}, {"ALPHA", 4}, {"TILDE 1", 5}, {"CAF", 6}};
  catalog::Matcher matcher(documents);
  std::vector<bool> took;
  // Order matters, since the matcher remembers which documents are taken: the second MEMO card
  // comes too late and becomes extra. The reference lets match store state and document in the
  // entry itself.
  for (catalog::CardEntry& c : cards) took.push_back(matcher.match(c));
  EXPECT_EQ(took, (std::vector<bool>{true, false, false, true, true, true}));
  EXPECT_EQ(cards[2].state, catalog::CardState::extra);
  EXPECT_EQ(cards[2].document, catalog::kNoDocument);
  const std::size_t took_documents[] = {1, 0, 2, 3};
  // Skips cards 1 and 2, which took nothing, so i = 0, 1, 2, 3 reads cards 0, 3, 4, 5.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(cards[i < 1 ? 0 : i + 2].document, took_documents[i]) << i;
  for (const catalog::DocumentEntry& d : documents) EXPECT_TRUE(d.matched) << d.file;
  EXPECT_EQ(catalog::held_form(" tilde~1\x7f "), "TILDE 1");
}

TEST(Listings, PagesPatternsAndDrives) {
  struct Page {
    std::size_t count, from, down;
  };
  // A page holds 30 entries, and paging down moves only if entries remain beyond it: 31 entries go
  // from 0 to 30, while exactly 30, or none, stay at 0.
  const Page pages[] = {{40, 0, 30}, {40, 30, 30}, {36, 0, 30}, {30, 0, 0}, {31, 0, 30}, {0, 0, 0}};
  for (const Page& p : pages) EXPECT_EQ(catalog::page_down(p.from, p.count), p.down) << p.count << " " << p.from;
  EXPECT_EQ(catalog::page_up(30), 0u);
  EXPECT_EQ(catalog::page_up(60), 30u);
  // A bare drive gets no backslash, which would turn it into the root folder. A folder gets one
  // unless it already ends in one.
  EXPECT_EQ(catalog::listing_pattern("B:", catalog::kDocumentListing), "B:*.DOC");
  EXPECT_EQ(catalog::listing_pattern("D:\\LETTERS", catalog::kDocumentListing), "D:\\LETTERS\\*.DOC");
  EXPECT_EQ(catalog::listing_pattern("D:\\LETTERS\\", catalog::kBoxListing), "D:\\LETTERS\\*.CRD");
  // Drives count from A as 1 in either case. 0 means that no drive was typed, and -1 that the
  // colon has no letter before it.
  EXPECT_EQ(catalog::listing_drive("B:"), 2);
  EXPECT_EQ(catalog::listing_drive("z:\\X"), 26);
  EXPECT_EQ(catalog::listing_drive("LETTERS"), 0);
  EXPECT_EQ(catalog::listing_drive(":X"), -1);
  EXPECT_EQ(catalog::listing_drive("1:"), -1);
}

}  // namespace
