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

// Three extra cards reviewed one by one: the area names, the flip, keeping,
// refusing and confirming a deletion, and leaving the rest with ESC.
TEST(CatalogRun, ReviewShowsEachExtraCardAndDeletesOnlyWhatIsConfirmed) {
  harness::ScratchFolder folder;
  const penscript::Summary gone1 = summary("GONE1"), gone2 = summary("GONE2"), gone3 = summary("GONE3"),
                           kept = summary("KEPT");
  catalogued(folder, {gone1, gone2, gone3, kept});
  // The change moves GONE3's record to the end of its block, after KEPT's.
  box::CardImage noted = built(gone3, "DISK1");
  noted.set_line(15, "A note on the back");
  folder.write("ops.txt", card_operation("change 3 9", noted));
  ASSERT_EQ(boxtool(folder, "apply BOX < ops.txt"), "3\n");
  for (const char* name : {"GONE1", "GONE2", "GONE3"}) std::filesystem::remove(folder.path() / "DOCS" / (std::string(name) + ".DOC"));

  // GONE1: F6 to the back, F3 refused there, F6 to the front, F3 names, F3
  // card again, F5 keeps it. GONE2: F10 n keeps it on screen, F10 y deletes
  // it. GONE3, with a note on its back: ESC leaves it.
  const std::string review = "F2 F6 F3 F6 F3 F3 F5 F10 \"n\" F10 \"y\" ESC ESC ESC";
  const auto r = run(folder, first_pass("DISK1", std::string(kWait) + review));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  std::vector<const harness::Screen*> reviews;
  for (const harness::Screen& s : r.screens)
    if (s.contains("Deletes to review:")) reviews.push_back(&s);
  ASSERT_GE(reviews.size(), 9u);
  const harness::Screen& front = *reviews[0];
  EXPECT_TRUE(text_at(front, 1, 25, "  DELETE EXTRA KARTOS CARDS  "));
  EXPECT_TRUE(text_at(front, 22, 15, " F3 "));
  EXPECT_TRUE(text_at(front, 22, 19, "- Display template area names "));
  EXPECT_TRUE(text_at(front, 22, 54, "- Flip card "));
  EXPECT_TRUE(text_at(front, 25, 1, " F10 - Delete card "));
  EXPECT_TRUE(text_at(front, 25, 28, "- Don't delete card "));
  EXPECT_TRUE(text_at(front, 25, 51, " ESC - Bypass rest of deletes "));
  EXPECT_TRUE(text_at(front, 24, 54, "Deletes to review:"));
  EXPECT_TRUE(text_at(front, 24, 73, "3"));
  EXPECT_TRUE(text_at(front, 4, 55, " BLUE "));
  EXPECT_TRUE(text_at(front, 5, 16, "GONE1"));
  EXPECT_FALSE(front.contains(" see back "));  // GONE1's back is blank
  const harness::Screen& back = *reviews[1];
  EXPECT_TRUE(text_at(back, 17, 47, " back of card "));
  EXPECT_TRUE(text_at(back, 5, 16, std::string(50, ' ')));
  // F3 on the back only sounds: no new screen; F6 then shows the front again.
  EXPECT_TRUE(text_at(*reviews[2], 5, 16, "GONE1"));
  const harness::Screen& names = *reviews[3];
  EXPECT_TRUE(text_at(names, 6, 27, "AUTHOR"));
  EXPECT_TRUE(text_at(names, 9, 27, "DISK-TITLE"));
  EXPECT_TRUE(text_at(names, 6, 56, "PAGES"));
  EXPECT_TRUE(harness::attribute_at(names, 6, 27, 0x70));
  EXPECT_TRUE(text_at(*reviews[4], 6, 27, "M. HARTLEY"));
  const harness::Screen& second = *reviews[5];
  EXPECT_TRUE(text_at(second, 24, 73, "2"));
  EXPECT_TRUE(text_at(second, 5, 16, "GONE2"));
  EXPECT_TRUE(text_at(*reviews[6], 24, 1, "Are you sure? (y/n) "));
  EXPECT_TRUE(text_at(*reviews[7], 5, 16, "GONE2"));  // n: the card stays on screen
  EXPECT_TRUE(text_at(*reviews[8], 24, 1, "Are you sure? (y/n) "));
  const harness::Screen& third = *reviews.back();
  EXPECT_TRUE(text_at(third, 5, 16, "GONE3"));
  EXPECT_TRUE(text_at(third, 24, 73, "1"));
  EXPECT_TRUE(text_at(third, 17, 50, " see back "));
  EXPECT_EQ(error_sounds(r), 1u);
  EXPECT_EQ(summary_counters(r), (Counters{1, 0, 0, 1}));
  EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n");
  EXPECT_EQ(dumped_cards(folder),
            dumped(1, 1, built(gone1, "DISK1")) + dumped(4, 1, built(kept, "DISK1")) + dumped(3, 1, noted));
}

// A document copied over by another (its summary names another file) is not
// Penscript any more: its card becomes extra, the counts follow at once, and
// the card is offered for deletion.
TEST(CatalogRun, CardOfADocumentThatIsNoLongerPenscriptBecomesExtra) {
  harness::ScratchFolder folder;
  const penscript::Summary letter = summary("LETTER");
  catalogued(folder, {letter, summary("MEMO")});
  write_document(folder, "DOCS/MEMO.DOC", summary("ELSE"));
  const auto r = run(folder, first_pass("DISK1", "\"xx\"" + std::string(kWait) + "F10 \"y\"" + kWait + "ESC ESC"));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const auto refused = screens_with(r, 6, 35, " 2. MEMO ");
  ASSERT_EQ(refused.size(), 1u);
  const harness::Screen& s = *refused[0];
  EXPECT_TRUE(text_at(s, 8, 35, "Not Penscript"));
  EXPECT_TRUE(text_at(s, 4, 57, "1   "));
  EXPECT_TRUE(text_at(s, 20, 29, "1 "));
  EXPECT_TRUE(text_at(s, 16, 70, "1 "));
  const harness::Screen* menu = r.find(" DELETE EXTRA KARTOS CARDS ");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(text_at(*menu, 4, 27, "1 card(s) to be deleted..."));
  EXPECT_EQ(summary_counters(r), (Counters{1, 0, 0, 1}));
  EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n");
  EXPECT_EQ(dumped_cards(folder), dumped(1, 1, built(letter, "DISK1")));
}

// ESC in the delete menu keeps every extra card.
TEST(CatalogRun, EscInTheDeleteMenuKeepsTheExtraCards) {
  harness::ScratchFolder folder;
  catalogued(folder, {summary("GONE"), summary("KEPT")});
  std::filesystem::remove(folder.path() / "DOCS/GONE.DOC");
  const std::string before = dumped_cards(folder);
  const auto r = run(folder, first_pass("DISK1", std::string(kWait) + "\"q\" ESC ESC ESC"));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_NE(r.find(" ESC - Cancel delete of extra cards "), nullptr);
  EXPECT_EQ(error_sounds(r), 1u);  // q
  EXPECT_EQ(summary_counters(r), (Counters{1, 0, 0, 0}));
  EXPECT_EQ(dumped_cards(folder), before);
}

}  // namespace
