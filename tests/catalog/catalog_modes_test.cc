// KAVUXXX1 end to end: one named file (run mode 3), two cards of one
// document, and ESC at each long step of a pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/catalog/catalog_fixture.h"

namespace {

using namespace catalog_fixture;
using harness::text_at;

// Gives the tests their starting point: a box, the documents written under DOCS, and one full
// first pass that adds a card for each. Cards are numbered in the order of the first pass, so for
// ALPHA, LETTER and MEMO the card of LETTER is card 2, and later checks count on that. The first
// 11 characters of the path are cut to leave the bare file name, so a shorter path would throw.
// The function must return void because a failed ASSERT returns from it; the calling test then
// still goes on.
void catalogue(const harness::ScratchFolder& folder, const std::vector<penscript::Summary>& documents) {
  make_box(folder);
  for (const penscript::Summary& d : documents) write_document(folder, "DOCS/" + d.path.substr(11), d);
  const auto r = run(folder, first_pass());
  ASSERT_EQ(r.status, 0) << r.standard_error;
}

// F2 with one document name, F10, and one key for the update's first poll.
std::string one_file_pass(const std::string& name) {
  // SPACE leaves the start screen. The "x" is eaten by the first poll of the update, which makes
  // that poll leave a screen behind; the two ESC at the end leave the pass and then the program.
  return "SPACE " + pass("F2", "A:\\DOCS", "DISK1", name) + kWait + "F10 \"x\"" + kWait + "ESC ESC";
}

// Each case starts from the same three cards and the same altered folder, and only the name typed
// differs. A pass for one name must therefore ignore what happened to the other documents.
TEST(CatalogModes, OneNamedFileShowsNoProgressAndKeepsTheCounters) {
  struct Case {
    const char* what;
    const char* name;
    // In order: Penscript documents, cards updated, cards added, cards deleted. The first stays 1
    // here even when the named document turns out not to be Penscript, while a pass over the whole
    // folder lowers it.
    Counters counters;
    int updated_card;  // the card that must differ afterwards (0: none)
  };
  const Case cases[] = {
      {"its card's document is not Penscript any more", "MEMO", {1, 0, 0, 0}, 0},
      {"a new document that is not Penscript", "NEWJUNK", {1, 0, 0, 0}, 0},
      {"a changed document", "LETTER", {1, 1, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    catalogue(folder, {summary("ALPHA"), summary("LETTER"), summary("MEMO")});
    penscript::Summary other = summary("ELSE");  // stored name ELSE: not MEMO's document
    write_document(folder, "DOCS/MEMO.DOC", other);
    write_document(folder, "DOCS/NEWJUNK.DOC", other);
    // LETTER is changed in every case, also when MEMO or NEWJUNK is named, so an update that
    // strays to other documents shows up as a changed dump.
    const penscript::Summary letter2 = summary("LETTER", "Rewritten.");
    write_document(folder, "DOCS/LETTER.DOC", letter2);
    // Taken after the documents are rewritten but before the pass, so a difference later can only
    // come from the pass itself.
    const std::string before = dumped_cards(folder);

    const auto r = run(folder, one_file_pass(c.name));
    ASSERT_EQ(r.status, 0) << c.what << r.standard_error;
    const harness::Screen* question = r.find(" F10 - Begin Summary Card Update ");
    ASSERT_NE(question, nullptr) << c.what;
    EXPECT_TRUE(text_at(*question, 16, 41, "Penscript document(s) found: 1")) << c.what;
    // The screen at the update's first poll: no message of the card or document.
    const harness::Screen* polled = nullptr;
    // There is no break, so the pointer ends on the last screen with this line. It points into
    // r.screens and is valid only as long as r is.
    for (const harness::Screen& s : r.screens)
      if (s.contains(" ESC - Interrupt Summary Card Update ")) polled = &s;
    ASSERT_NE(polled, nullptr) << c.what;
    for (const char* message : {"Changing...", "No change", "Adding...", "Not Penscript"})
      EXPECT_FALSE(polled->contains(message)) << c.what << message;
    // MEMO's card has lost its document in the first case, yet a pass for one named file must not
    // offer it for deletion.
    EXPECT_EQ(r.find(" DELETE EXTRA KARTOS CARDS "), nullptr) << c.what;
    EXPECT_EQ(summary_counters(r), c.counters) << c.what;
    EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n") << c.what;
    if (c.updated_card == 0) {
      EXPECT_EQ(dumped_cards(folder), before) << c.what;
    } else {
      // The search text holds the card number and the whole content, so the rewritten comment must
      // stand on card 2 itself and not on a new card.
      EXPECT_NE(dumped_cards(folder).find(dumped(c.updated_card, 1, built(letter2, "DISK1"))), std::string::npos);
    }
  }
}

// Selected files (a name with "*"): the cards whose document name fits the
// pattern are taken, so a changed document's card is updated, not doubled;
// extra cards are not offered for deletion.
TEST(CatalogModes, SelectedFilesUpdateTheirOwnCards) {
  harness::ScratchFolder folder;
  const penscript::Summary letter = summary("LETTER"), memo2 = summary("MEMO2");
  // LETTER becomes card 1, MEMO card 2 and MEMO2 card 3. LETTER does not fit MEMO* and serves to
  // show that cards outside the pattern are left alone.
  catalogue(folder, {letter, summary("MEMO"), memo2});
  const penscript::Summary memo = summary("MEMO", "Rewritten.");
  write_document(folder, "DOCS/MEMO.DOC", memo);
  // Leaves a card that fits the pattern but has no document. In a full pass it would be an extra
  // card.
  std::filesystem::remove(folder.path() / "DOCS/MEMO2.DOC");
  const auto r = run(folder, "SPACE " + pass("F2", "A:\\DOCS", "DISK1", "MEMO*") + kWait + "F10" + kWait + "ESC ESC");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* question = r.find(" F10 - Begin Summary Card Update ");
  ASSERT_NE(question, nullptr);
  // Two cards fit MEMO*, those of MEMO and MEMO2, but only MEMO.DOC is still there, so one name
  // matches and nothing is to be added.
  EXPECT_TRUE(text_at(*question, 16, 1, "Kartos card(s) found:  2"));
  EXPECT_TRUE(text_at(*question, 4, 25, "match Penscript document names: 1"));
  EXPECT_FALSE(question->contains("Old document cataloging cards to be"));
  EXPECT_TRUE(text_at(*question, 20, 41, "added to Kartos Box:    0"));
  EXPECT_EQ(r.find(" DELETE EXTRA KARTOS CARDS "), nullptr);
  EXPECT_EQ(summary_counters(r), (Counters{1, 1, 0, 0}));
  EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n");
  const std::string cards = dumped_cards(folder);
  EXPECT_NE(cards.find(dumped(1, 1, built(letter, "DISK1"))), std::string::npos);
  EXPECT_NE(cards.find(dumped(2, 1, built(memo, "DISK1"))), std::string::npos);
  EXPECT_NE(cards.find(dumped(3, 1, built(memo2, "DISK1"))), std::string::npos);
  // A fourth card would mean that MEMO was added again instead of updated.
  EXPECT_EQ(cards.find("card 4 "), std::string::npos);
}

TEST(CatalogModes, SecondCardOfADocumentIsOfferedForDeletion) {
  harness::ScratchFolder folder;
  const penscript::Summary memo = summary("MEMO");
  catalogue(folder, {memo});
  // Adds a second card with the same content as card 1; boxtool answers with its number, 2.
  folder.write("ops.txt", card_operation("add 4", built(memo, "DISK1")));
  ASSERT_EQ(boxtool(folder, "apply BOX < ops.txt"), "2\n");

  // The "x" goes to the poll while the first card is compared. F10 in the delete menu then deletes
  // without review, and "y" confirms it.
  const auto r = run(folder, first_pass("DISK1", "\"x\"" + std::string(kWait) + "F10 \"y\"" + kWait + "ESC ESC"));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* question = r.find(" F10 - Begin Summary Card Update ");
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(text_at(*question, 16, 1, "Kartos card(s) found:  2"));
  EXPECT_TRUE(text_at(*question, 4, 25, "match Penscript document names: 1"));
  // Of two cards for one document the first takes the match and the second is left over: 2 found,
  // 1 matched, 1 to remove, 0 to add.
  EXPECT_TRUE(text_at(*question, 20, 1, "removed from Kartos Box:    1"));
  EXPECT_TRUE(text_at(*question, 20, 41, "added to Kartos Box:    0"));
  const harness::Screen* first = r.find(" 1. MEMO ");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(text_at(*first, 8, 35, "No change"));
  EXPECT_EQ(summary_counters(r), (Counters{1, 0, 0, 1}));
  EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n");
  EXPECT_EQ(dumped_cards(folder), dumped(1, 1, built(memo, "DISK1")));
}

// 30 documents, their cards over several card blocks; ESC at each step.
TEST(CatalogModes, EscStopsEachStepWhereItIs) {
  harness::ScratchFolder base;
  std::vector<penscript::Summary> documents;
  for (int i = 10; i < 40; ++i) documents.push_back(summary("DOC" + std::to_string(i)));
  catalogue(base, documents);
  // The card file is counted in blocks of 2048 bytes. The number of blocks decides how many polls
  // the box search makes, which the matching case below needs.
  const long blocks = static_cast<long>(base.read("BOX.crd").size() / 2048);
  ASSERT_GE(blocks, 2);
  // Cards 1-25 live in block 0.
  int cards_in_block0 = 0;
  // The word after the number keeps "card 1" from also matching "card 10". Each hit adds 1, since
  // the comparison converts to 0 or 1.
  for (int n = 1; n <= 25; ++n) cards_in_block0 += dumped_cards(base).find("card " + std::to_string(n) + " colour") != std::string::npos;
  // If block 0 held all the cards, a box search stopped there could not be told from a finished
  // one.
  ASSERT_LT(cards_in_block0, 30);

  // A stopped step is checked from two sides: its own progress text must appear with the count it
  // had reached, and a text of a later step must never appear.
  struct Case {
    const char* what;
    std::string keys;  // after the disk name
    const char* absent;  // a text no screen may show
    const char* marker;  // the text of the step that was stopped
    int count_row, count_col, count;
  };
  // The directory search polls once and the box search once for each block, so this many idle
  // polls lead up to the matching. With 2 blocks it gives IDLE:3.
  const std::string idle_to_matching = "IDLE:" + std::to_string(1 + blocks) + " ";
  const Case cases[] = {
      {"directory search", "ESC ESC", "Kartos card(s) found:", "Penscript document(s) found:", 16, 70, 30},
      {"box search", "IDLE:1 ESC ESC", "Matching cards...", "Searching Kartos Box...", 16, 24, cards_in_block0},
      {"matching", idle_to_matching + "IDLE:1 ESC ESC", "Old document cataloging cards to be", "Matching cards...",
       4, 57, 2},
  };
  // The directory search has already counted all 30 documents at its poll. One idle poll more, and
  // ESC comes after block 0. In the matching, IDLE:1 lets the first poll go by and ESC stops at
  // the second, so the count is 2.
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    // Each case works on its own copy, so the base box stays as the first pass left it for the
    // update test at the end.
    std::filesystem::copy(base.path(), folder.path(), std::filesystem::copy_options::recursive);
    const auto r = run(folder, "SPACE " + pass("F1", "A:\\DOCS", "DISK1") + c.keys);
    ASSERT_EQ(r.status, 0) << c.what << r.standard_error;
    for (const harness::Screen& s : r.screens) EXPECT_FALSE(s.contains(c.absent)) << c.what;
    EXPECT_TRUE(r.screens.back().contains("PENSCRIPT DOCUMENT CATALOGING") ||
                r.screens[r.screens.size() - 2].contains("PENSCRIPT DOCUMENT CATALOGING"))
        << c.what;
    // The screen at the poll that took ESC shows how far the step got.
    const harness::Screen* stopped = nullptr;
    for (const harness::Screen& s : r.screens)
      if (s.contains(c.marker)) stopped = &s;
    ASSERT_NE(stopped, nullptr) << c.what;
    EXPECT_EQ(number_at(*stopped, c.count_row, c.count_col), c.count) << c.what;
  }

  // ESC during the update: the first card is rewritten, then nothing more
  // (no adding, no deletion); the summary follows.
  for (int i = 10; i < 39; ++i) write_document(base, "DOCS/DOC" + std::to_string(i) + ".DOC", summary("DOC" + std::to_string(i), "Changed."));
  // DOC39's card is now extra and NEW has no card, so both deletion and adding would have work to
  // do if ESC did not stop them.
  std::filesystem::remove(base.path() / "DOCS/DOC39.DOC");
  write_document(base, "DOCS/NEW.DOC", summary("NEW"));
  const auto r = run(base, first_pass("DISK1", "ESC" + std::string(kWait) + "ESC ESC"));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(r.find(" DELETE EXTRA KARTOS CARDS "), nullptr);
  // 30 is the number of documents now in the folder: DOC10 to DOC38 are 29, and NEW makes 30. Only
  // one of the 29 changed ones got its card rewritten.
  EXPECT_EQ(summary_counters(r), (Counters{30, 1, 0, 0}));
  EXPECT_EQ(boxtool(base, "check BOX"), "ok\n");
  const std::string cards = dumped_cards(base);
  EXPECT_NE(cards.find(dumped(1, 1, built(summary("DOC10", "Changed."), "DISK1"))), std::string::npos);
  // DOC11 has changed on disk too, but its card must still hold the old summary.
  EXPECT_NE(cards.find(dumped(2, 1, built(summary("DOC11"), "DISK1"))), std::string::npos);
  EXPECT_NE(cards.find("|DOC39 "), std::string::npos);
  EXPECT_EQ(cards.find("|NEW "), std::string::npos);
}

}  // namespace
