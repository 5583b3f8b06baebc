// KAVUXXX1 end to end: cataloging passes over folders of documents built
// with the fixture builders, the box checked and dumped by boxtool after
// each. Keys typed while a step polls for ESC are taken and dropped there;
// each such poll dumps the screen, which shows the step's progress message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/catalog/catalog_fixture.h"

namespace {

using namespace catalog_fixture;
using harness::text_at;

// The screens on which a text stands at a place, in order.
std::vector<const harness::Screen*> screens_with(const harness::RunResult& r, int row, int col, std::string_view text) {
  std::vector<const harness::Screen*> out;
  for (const harness::Screen& s : r.screens)
    if (s.text_at(row, col, static_cast<int>(text.size())) == text) out.push_back(&s);
  return out;
}

// A box with the cards of a first pass over these documents (disk DISK1).
void catalogued(const harness::ScratchFolder& folder, const std::vector<penscript::Summary>& documents) {
  make_box(folder);
  for (const penscript::Summary& d : documents) write_document(folder, "DOCS/" + d.path.substr(11), d);
  const auto r = run(folder, first_pass());
  ASSERT_EQ(r.status, 0) << r.standard_error;
  ASSERT_EQ(boxtool(folder, "check BOX"), "ok\n");
}

TEST(CatalogRun, FirstRunAddsOneCardPerPenscriptDocument) {
  harness::ScratchFolder folder;
  make_box(folder);
  penscript::Summary letter = summary("LETTER", "A long comment that runs over more than one card line, so that the "
                                                "reflow breaks it at a blank.");
  letter.keywords = {"zebra Apple", "apple", "MANGO"};
  letter.key_last = 40000;
  penscript::Summary copy = summary("OTHER");  // copied to COPY.DOC: the summary names another file
  const std::vector<penscript::Summary> documents = {summary("ALPHA"), letter, summary("MEMO")};
  for (const auto& d : documents) write_document(folder, "DOCS/" + d.path.substr(11), d);
  write_document(folder, "DOCS/COPY.DOC", copy);
  folder.write("DOCS/SHORT.DOC", std::string(100, 'x'));

  // One poll per document added (or refused) takes an "x".
  const auto r = run(folder, first_pass("DISK1", "\"xxxxx\"" + std::string(kWait) + "ESC ESC"));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* question = r.find(" F10 - Begin Summary Card Update ");
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(text_at(*question, 16, 41, "Penscript document(s) found: 5"));
  EXPECT_TRUE(text_at(*question, 16, 1, "Kartos card(s) found:  0"));
  EXPECT_TRUE(text_at(*question, 4, 25, "match Penscript document names: 0"));
  EXPECT_TRUE(text_at(*question, 20, 1, "removed from Kartos Box:    0"));
  EXPECT_TRUE(text_at(*question, 20, 41, "added to Kartos Box:    5"));

  const char* const progress[][2] = {{" 1. ALPHA ", "Adding..."},    {" 2. COPY ", "Not Penscript"},
                                     {" 2. LETTER ", "Adding..."},   {" 3. MEMO ", "Adding..."},
                                     {" 4. SHORT ", "Not Penscript"}};
  for (const auto& p : progress) {
    const auto shown = screens_with(r, 22, 50, p[0]);
    ASSERT_EQ(shown.size(), 1u) << p[0];
    EXPECT_TRUE(text_at(*shown[0], 24, 50, p[1])) << p[0];
  }
  EXPECT_EQ(summary_counters(r), (Counters{3, 0, 3, 0}));
  EXPECT_TRUE(text_at(*r.find("LIBRARY SUMMARY"), 1, 24, "  LIBRARY SUMMARY FOR <DISK1>  "));

  EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n");
  std::string expected;
  for (std::size_t i = 0; i < documents.size(); ++i) expected += dumped(static_cast<int>(i + 1), 1, built(documents[i], "DISK1"));
  EXPECT_EQ(dumped_cards(folder), expected);
}

TEST(CatalogRun, SecondRunUpdatesAddsAndDeletesKeepingNotesOnTheBack) {
  harness::ScratchFolder folder;
  const penscript::Summary alpha = summary("ALPHA"), letter = summary("LETTER"), memo = summary("MEMO");
  catalogued(folder, {alpha, letter, memo});
  // The user wrote a note on the back of MEMO's card.
  box::CardImage noted = built(memo, "DISK1");
  noted.set_line(20, "Filed with the March accounts");
  folder.write("ops.txt", card_operation("change 3 9", noted));
  ASSERT_EQ(boxtool(folder, "apply BOX < ops.txt"), "3\n");

  const penscript::Summary memo2 = summary("MEMO", "The comment was rewritten.");
  write_document(folder, "DOCS/MEMO.DOC", memo2);
  std::filesystem::remove(folder.path() / "DOCS/ALPHA.DOC");
  const penscript::Summary fresh = summary("NEW");
  write_document(folder, "DOCS/NEW.DOC", fresh);

  const auto r = run(folder, first_pass("disk1", "\"xxx\"" + std::string(kWait) + "F10 \"y\"" + kWait + "ESC ESC"));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* question = r.find(" F10 - Begin Summary Card Update ");
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(text_at(*question, 16, 1, "Kartos card(s) found:  3"));
  EXPECT_TRUE(text_at(*question, 4, 25, "match Penscript document names: 2"));
  EXPECT_TRUE(text_at(*question, 20, 1, "removed from Kartos Box:    1"));
  EXPECT_TRUE(text_at(*question, 20, 41, "added to Kartos Box:    1"));

  const auto unchanged = screens_with(r, 6, 35, " 1. LETTER ");
  ASSERT_EQ(unchanged.size(), 1u);
  EXPECT_TRUE(text_at(*unchanged[0], 8, 35, "No change"));
  const auto changing = screens_with(r, 6, 35, " 2. MEMO ");
  ASSERT_EQ(changing.size(), 1u);
  EXPECT_TRUE(text_at(*changing[0], 8, 35, "Changing..."));
  const auto adding = screens_with(r, 22, 50, " 1. NEW ");
  ASSERT_EQ(adding.size(), 1u);
  EXPECT_TRUE(text_at(*adding[0], 24, 50, "Adding..."));

  const harness::Screen* menu = r.find(" DELETE EXTRA KARTOS CARDS ");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(text_at(*menu, 4, 27, "1 card(s) to be deleted..."));
  EXPECT_TRUE(text_at(*menu, 10, 20, " F10 "));
  EXPECT_TRUE(text_at(*menu, 10, 27, "Delete extra cards without review"));
  EXPECT_TRUE(text_at(*menu, 13, 27, "Review extra cards before delete"));
  EXPECT_NE(r.find("Are you sure? (y/n) "), nullptr);
  EXPECT_EQ(summary_counters(r), (Counters{3, 1, 1, 1}));

  EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n");
  box::CardImage memo_card = built(memo2, "DISK1");
  memo_card.set_line(20, "Filed with the March accounts");
  EXPECT_EQ(dumped_cards(folder),
            dumped(2, 1, built(letter, "DISK1")) + dumped(3, 1, memo_card) + dumped(4, 1, built(fresh, "DISK1")));
}

}  // namespace
