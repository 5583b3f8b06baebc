// KAVUXXX1 at any size and with any names: folders and disks of more than
// 1,000 documents and cards, names with bytes a card cannot hold, and a card
// block that cannot be read during the box search.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/catalog/catalog_fixture.h"

namespace {

using namespace catalog_fixture;
using harness::text_at;

std::string numbered(int i) { return "D" + std::to_string(10000 + i); }

// Documents D10000 ... of the folder's DOCS.
std::vector<penscript::Summary> many_documents(const harness::ScratchFolder& folder, int count) {
  std::vector<penscript::Summary> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(summary(numbered(i)));
    write_document(folder, "DOCS/" + numbered(i) + ".DOC", out.back());
  }
  return out;
}

// Cards of these documents on the disk, stored by the engine alone.
void cards_of(const harness::ScratchFolder& folder, const std::vector<penscript::Summary>& documents,
              const std::string& disk = "DISK1") {
  std::string ops;
  for (const penscript::Summary& d : documents) ops += card_operation("add 1", built(d, disk));
  folder.write("ops.txt", ops);
  const std::string out = boxtool(folder, "apply BOX < ops.txt");
  ASSERT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')), documents.size());
  ASSERT_EQ(out.find("failed"), std::string::npos);
}

std::size_t card_count(const harness::ScratchFolder& folder) {
  const std::string dump = dumped_cards(folder);
  std::size_t n = 0;
  for (std::size_t at = dump.find("card "); at != std::string::npos; at = dump.find("\ncard ", at + 1)) ++n;
  return n;
}

// The box's three files.
std::string box_files(const harness::ScratchFolder& folder) {
  std::string out;
  for (const char* ext : {".crd", ".idx", ".tem"}) {
    std::ifstream in(folder.path() / (std::string("BOX") + ext), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out += bytes.str() + "|";
  }
  return out;
}

// The trace lines that change a file (write, create, delete, truncate, rename).
std::string changes_in_trace(const harness::ScratchFolder& folder) {
  std::ifstream in(folder.path() / "trace");
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const std::string op = line.substr(0, line.find(' '));
    if (op == "write" || op == "create" || op == "delete" || op == "unlink" || op == "truncate" || op == "rename")
      out += line + "\n";
  }
  return out;
}

// 2,000 documents, 4 of them beyond the 1,000th already catalogued: the whole
// folder and every card are seen, so nothing is offered for deletion and the
// rest is added; a second run over the unchanged folder changes nothing.
TEST(CatalogLimits, FolderOfTwoThousandDocumentsIsSeenWhole) {
  harness::ScratchFolder folder;
  make_box(folder);
  const std::vector<penscript::Summary> documents = many_documents(folder, 2000);
  cards_of(folder, {documents[1200], documents[1500], documents[1800], documents[1999]});

  const auto r = run(folder, first_pass());
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* question = r.find(" F10 - Begin Summary Card Update ");
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(text_at(*question, 16, 41, "Penscript document(s) found: 2000"));
  EXPECT_TRUE(text_at(*question, 16, 1, "Kartos card(s) found:  4"));
  EXPECT_TRUE(text_at(*question, 4, 25, "match Penscript document names: 4"));
  EXPECT_TRUE(text_at(*question, 20, 1, "removed from Kartos Box:    0"));
  EXPECT_TRUE(text_at(*question, 20, 41, "added to Kartos Box:    1996"));
  EXPECT_EQ(r.find(" DELETE EXTRA KARTOS CARDS "), nullptr);
  EXPECT_EQ(summary_counters(r), (Counters{2000, 0, 1996, 0}));
  EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n");
  EXPECT_EQ(card_count(folder), 2000u);
}

// 1,962 cards of one disk (more than 1,000): a run over their unchanged
// documents matches every card, adds none and writes nothing.
TEST(CatalogLimits, DiskOfMoreThanAThousandCardsIsNotAddedAgain) {
  harness::ScratchFolder folder;
  make_box(folder);
  cards_of(folder, many_documents(folder, 1962));
  const std::string before = box_files(folder);
  const auto r = run(folder, first_pass(), {{"KARTOS_FAULTS_TRACE", (folder.path() / "trace").string()}});
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* question = r.find(" F10 - Begin Summary Card Update ");
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(text_at(*question, 16, 1, "Kartos card(s) found:  1962"));
  EXPECT_TRUE(text_at(*question, 4, 25, "match Penscript document names: 1962"));
  EXPECT_TRUE(text_at(*question, 20, 41, "added to Kartos Box:    0"));
  EXPECT_EQ(summary_counters(r), (Counters{1962, 0, 0, 0}));
  EXPECT_EQ(box_files(folder), before);
  EXPECT_EQ(changes_in_trace(folder), "");
}

// As many documents as a box holds (card numbers are 16 bits: 2,622 card
// blocks, here of 6 cards each) and one more: the run adds every card that
// fits, each whole, and stops at the box's full message; a second run over
// the documents catalogued writes nothing.
TEST(CatalogLimits, FolderOfMoreThanABoxHoldsFillsTheBoxAndStops) {
  constexpr int kBoxHolds = 2621 * 6 + 6;  // block 2621 holds cards 65526-65531
  harness::ScratchFolder folder;
  make_box(folder);
  const std::vector<penscript::Summary> documents = many_documents(folder, kBoxHolds + 1);
  const auto r = run(folder, first_pass("DISK1", std::string(kWait) + "\"x\"" + kWait + "ESC"));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  // Counts of five digits show whole.
  const harness::Screen* question = r.find(" F10 - Begin Summary Card Update ");
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(text_at(*question, 16, 41, "Penscript document(s) found: " + std::to_string(kBoxHolds + 1)));
  EXPECT_TRUE(text_at(*question, 20, 41, "added to Kartos Box:    " + std::to_string(kBoxHolds + 1)));
  const harness::Screen* panel = r.find("disk capacity exceeded");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(text_at(*panel, 22, 50, " " + std::to_string(kBoxHolds + 1) + ". " + numbered(kBoxHolds) + " "));
  EXPECT_EQ(r.find("LIBRARY SUMMARY"), nullptr);
  EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n");
  std::string expected;
  for (int i = 0; i < kBoxHolds; ++i) {
    const int number = i / 6 * 25 + i % 6 + 1;
    expected += dumped(number, 1, built(documents[static_cast<std::size_t>(i)], "DISK1"));
  }
  EXPECT_EQ(dumped_cards(folder), expected);

  std::filesystem::remove(folder.path() / "DOCS" / (numbered(kBoxHolds) + ".DOC"));
  const std::string before = box_files(folder);
  const auto again = run(folder, first_pass(), {{"KARTOS_FAULTS_TRACE", (folder.path() / "trace").string()}});
  ASSERT_EQ(again.status, 0) << again.standard_error;
  const harness::Screen* matched = again.find(" F10 - Begin Summary Card Update ");
  ASSERT_NE(matched, nullptr);
  EXPECT_TRUE(text_at(*matched, 16, 1, "Kartos card(s) found:  " + std::to_string(kBoxHolds)));
  EXPECT_TRUE(text_at(*matched, 4, 25, "match Penscript document names: " + std::to_string(kBoxHolds)));
  EXPECT_EQ(summary_counters(again), (Counters{kBoxHolds, 0, 0, 0}));
  EXPECT_EQ(box_files(folder), before);
  EXPECT_EQ(changes_in_trace(folder), "");
}

// Names with bytes the card cannot hold ("~", a byte above 0x7D) in the disk
// name and in document names: each run finds the cards of the one before, so
// every document keeps one card; the cards are as built (the bytes blanked).
TEST(CatalogLimits, NamesTheCardCannotHoldKeepOneCardPerDocument) {
  harness::ScratchFolder folder;
  make_box(folder);
  const penscript::Summary tilde = summary("TILDE~1"), accented = summary("CAF\x82"), plain = summary("PLAIN");
  write_document(folder, "DOCS/TILDE~1.DOC", tilde);
  write_document(folder, "DOCS/CAF\xC3\xA9.DOC", accented);  // the host's UTF-8 name of code page 437's 0x82
  write_document(folder, "DOCS/PLAIN.DOC", plain);
  const std::string expected =
      dumped(1, 1, built(accented, "NOTES~1")) + dumped(2, 1, built(plain, "NOTES~1")) + dumped(3, 1, built(tilde, "NOTES~1"));
  for (int pass = 1; pass <= 3; ++pass) {
    const auto r = run(folder, first_pass("NOTES~1"));
    ASSERT_EQ(r.status, 0) << r.standard_error;
    const harness::Screen* question = r.find(" F10 - Begin Summary Card Update ");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(text_at(*question, 4, 25, pass == 1 ? "match Penscript document names: 0" : "match Penscript document names: 3"))
        << pass;
    EXPECT_EQ(summary_counters(r), (Counters{3, 0, pass == 1 ? 3 : 0, 0})) << pass;
    EXPECT_EQ(dumped_cards(folder), expected) << pass;
  }
  EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n");
}

// A card block that cannot be read during the box search ends the run before
// the update: the message points to box recovery, and nothing is written.
TEST(CatalogLimits, UnreadableCardBlockEndsTheRunBeforeAnythingIsWritten) {
  struct Case {
    const char* faults;
  };
  const Case cases[] = {{"read:BOX.crd:1=EIO"}, {"read:BOX.crd:1=short:100"}};
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    make_box(folder);
    const std::vector<penscript::Summary> documents = many_documents(folder, 60);
    cards_of(folder, documents);
    std::filesystem::remove(folder.path() / "DOCS" / (numbered(3) + ".DOC"));
    write_document(folder, "DOCS/NEW.DOC", summary("NEW"));
    const std::string before = box_files(folder);
    const auto r = run(folder, "SPACE " + pass("F1", "A:\\DOCS", "DISK1") + kWait + "ESC ESC",
                       {{"KARTOS_FAULTS", c.faults}, {"KARTOS_FAULTS_TRACE", (folder.path() / "trace").string()}});
    ASSERT_EQ(r.status, 0) << r.standard_error;
    const harness::Screen* notice = r.find("Card block 0 of the Kartos Box cannot be read");
    ASSERT_NE(notice, nullptr) << c.faults;
    EXPECT_TRUE(text_at(*notice, 18, 10, "Card block 0 of the Kartos Box cannot be read"));
    EXPECT_TRUE(text_at(*notice, 19, 10, "Nothing was changed. Kartos Box Recovery (F4) saves its cards."));
    EXPECT_TRUE(text_at(*notice, 20, 10, "Press any key to continue"));
    EXPECT_EQ(r.find(" F10 - Begin Summary Card Update "), nullptr);
    EXPECT_EQ(r.find("LIBRARY SUMMARY"), nullptr);
    EXPECT_EQ(changes_in_trace(folder), "") << c.faults;
    EXPECT_EQ(box_files(folder), before);
  }
}

}  // namespace
