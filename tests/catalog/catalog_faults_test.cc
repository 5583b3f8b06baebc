// KAVUXXX1 and the file layer: a storage failure while adding, a fault at
// every write of a first pass, and a pass over unchanged documents that
// writes nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/catalog/catalog_fixture.h"

namespace {

using namespace catalog_fixture;
using harness::text_at;

void with_documents(const harness::ScratchFolder& folder, const std::vector<penscript::Summary>& documents) {
  for (const penscript::Summary& d : documents) write_document(folder, "DOCS/" + d.path.substr(11), d);
}

TEST(CatalogFaults, StorageFailureWhileAddingEndsTheRunWithoutDeletionOrSummary) {
  harness::ScratchFolder folder;
  make_box(folder);
  const penscript::Summary gone = summary("GONE"), kept = summary("KEPT"), n1 = summary("N1");
  with_documents(folder, {gone, kept});
  ASSERT_EQ(run(folder, first_pass()).status, 0);
  std::filesystem::remove(folder.path() / "DOCS/GONE.DOC");
  with_documents(folder, {n1, summary("N2"), summary("N3")});

  // KEPT is unchanged (no write); N1 writes card block 0 once; N2's write fails.
  const auto r = run(folder, first_pass("DISK1", std::string(kWait) + "\"x\"" + kWait + "ESC"),
                     {{"KARTOS_FAULTS", "write:BOX.crd:2=ENOSPC"}});
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* panel = r.find("disk capacity exceeded");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(text_at(*panel, 11, 27, "disk capacity exceeded"));
  EXPECT_TRUE(text_at(*panel, 13, 27, "Record not added or changed"));
  EXPECT_TRUE(text_at(*panel, 15, 27, "Press any key to continue"));
  EXPECT_TRUE(text_at(*panel, 22, 50, " 2. N2 "));
  EXPECT_EQ(r.find(" DELETE EXTRA KARTOS CARDS "), nullptr);
  EXPECT_EQ(r.find("LIBRARY SUMMARY"), nullptr);
  EXPECT_TRUE(r.last().contains("PENSCRIPT DOCUMENT CATALOGING") || r.screens[r.screens.size() - 2].contains("PENSCRIPT DOCUMENT CATALOGING"));
  EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n");
  EXPECT_EQ(dumped_cards(folder),
            dumped(1, 1, built(gone, "DISK1")) + dumped(2, 1, built(kept, "DISK1")) + dumped(3, 1, built(n1, "DISK1")));
}

// A failed change stops the update after that card: the engine takes no more
// changes once a storage failure set its abort flag.
TEST(CatalogFaults, StorageFailureWhileChangingStopsAfterThatCard) {
  harness::ScratchFolder folder;
  make_box(folder);
  with_documents(folder, {summary("ALPHA"), summary("BETA"), summary("GAMMA")});
  ASSERT_EQ(run(folder, first_pass()).status, 0);
  const std::string before = dumped_cards(folder);
  with_documents(folder, {summary("ALPHA", "New."), summary("BETA", "New."), summary("GAMMA", "New.")});
  const auto r = run(folder, first_pass("DISK1", std::string(kWait) + "\"x\"" + kWait + "ESC"),
                     {{"KARTOS_FAULTS", "write:BOX.crd:1+=ENOSPC"}});
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* panel = r.find("disk capacity exceeded");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(text_at(*panel, 6, 35, " 1. ALPHA "));
  EXPECT_TRUE(text_at(*panel, 8, 35, "Changing..."));
  EXPECT_EQ(r.find(" 2. BETA "), nullptr);
  EXPECT_EQ(r.find("LIBRARY SUMMARY"), nullptr);
  EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n");
  EXPECT_EQ(dumped_cards(folder), before);
}

// A deletion that cannot be written is undone by the engine and passed over:
// no panel, the deletion goes on with the next card, and only the cards
// deleted are counted.
TEST(CatalogFaults, FailedDeletionIsNotCounted) {
  harness::ScratchFolder folder;
  make_box(folder);
  with_documents(folder, {summary("GONE1"), summary("GONE2"), summary("KEPT")});
  ASSERT_EQ(run(folder, first_pass()).status, 0);
  std::filesystem::remove(folder.path() / "DOCS/GONE1.DOC");
  std::filesystem::remove(folder.path() / "DOCS/GONE2.DOC");
  const auto r = run(folder, first_pass("DISK1", std::string(kWait) + "F10 \"y\"" + kWait + "ESC ESC"),
                     {{"KARTOS_FAULTS", "write:BOX.crd:1=EIO"}});
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(r.find("disk capacity exceeded"), nullptr);
  EXPECT_EQ(summary_counters(r), (Counters{1, 0, 0, 1}));
  EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n");
  const std::string cards = dumped_cards(folder);
  EXPECT_NE(cards.find("|GONE1 "), std::string::npos);
  EXPECT_EQ(cards.find("|GONE2 "), std::string::npos);
}

// The number of trace lines of an operation on files matching a suffix.
int traced(const std::string& trace, const std::string& op, const std::string& suffix) {
  std::istringstream in(trace);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string o, name;
    words >> o >> name;
    if (o != op) continue;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) ++n;
  }
  return n;
}

// A fault at each write of a first pass to the card file, the index and the
// disk-space probe, one run each: the program ends normally and the box stays
// sound, holding built cards only.
TEST(CatalogFaults, EveryWriteOfAFirstPassMayFail) {
  const std::vector<penscript::Summary> documents = {summary("ALPHA"), summary("BETA"), summary("GAMMA")};
  std::string trace;
  {
    harness::ScratchFolder folder;
    make_box(folder);
    with_documents(folder, documents);
    ASSERT_EQ(run(folder, first_pass(), {{"KARTOS_FAULTS_TRACE", (folder.path() / "trace").string()}}).status, 0);
    trace = folder.read("trace");
  }
  struct Target {
    const char* op;
    const char* glob;
    const char* suffix;
  };
  const Target targets[] = {{"write", "BOX.crd", ".CRD"}, {"write", "BOX.idx", ".IDX"},
                            {"create", "BOX.ccc", ".CCC"}, {"write", "BOX.ccc", ".CCC"}};
  int runs = 0;
  for (const Target& t : targets) {
    const int calls = traced(trace, t.op, t.suffix);
    ASSERT_GT(calls, 0) << t.op << " " << t.glob;
    for (int n = 1; n <= calls; ++n) {
      for (const char* effect : {"EIO", "ENOSPC"}) {
        if (std::string(t.suffix) == ".IDX" && std::string(effect) == "ENOSPC") continue;  // the same path as EIO
        harness::ScratchFolder folder;
        make_box(folder);
        with_documents(folder, documents);
        const std::string rule = std::string(t.op) + ":" + t.glob + ":" + std::to_string(n) + "=" + effect;
        const auto r = run(folder, first_pass("DISK1", std::string(kWait) + "\"x\"" + kWait + "ESC ESC"),
                           {{"KARTOS_FAULTS", rule}});
        ++runs;
        EXPECT_EQ(r.status, 0) << rule << r.standard_error;
        EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n") << rule;
        const std::string cards = dumped_cards(folder);
        for (int number = 1; number <= 3; ++number) {
          const std::size_t at = cards.find("card " + std::to_string(number) + " colour");
          if (at == std::string::npos) continue;
          bool one_of_them = false;
          for (const auto& d : documents) one_of_them |= cards.find(dumped(number, 1, built(d, "DISK1"))) == at;
          EXPECT_TRUE(one_of_them) << rule;
        }
      }
    }
  }
  EXPECT_GT(runs, 8);
}

// A fault at each card file write of a second pass that changes, adds and
// deletes a card: the box stays sound, and each card is its old or its new
// version.
TEST(CatalogFaults, EveryCardWriteOfAnUpdatingPassMayFail) {
  const penscript::Summary alpha = summary("ALPHA"), beta = summary("BETA"), gone = summary("GONE");
  const penscript::Summary alpha2 = summary("ALPHA", "A comment rewritten to be longer than it was before."),
                           fresh = summary("FRESH");
  harness::ScratchFolder base;
  make_box(base);
  with_documents(base, {alpha, beta, gone});
  ASSERT_EQ(run(base, first_pass()).status, 0);
  std::filesystem::remove(base.path() / "DOCS/GONE.DOC");
  with_documents(base, {alpha2, fresh});
  // A failed write of the update shows the engine's panel, which takes a key
  // ("k"); the polls of the update and the deletion take keys that come early.
  const std::string keys =
      first_pass("DISK1", std::string(kWait) + "\"x\"" + kWait + "F10 \"y\"" + kWait + "\"k\"" + kWait + "ESC ESC ESC");
  int writes = 0;
  {
    harness::ScratchFolder folder;
    std::filesystem::copy(base.path(), folder.path(), std::filesystem::copy_options::recursive);
    ASSERT_EQ(run(folder, keys, {{"KARTOS_FAULTS_TRACE", (folder.path() / "trace").string()}}).status, 0);
    writes = traced(folder.read("trace"), "write", ".CRD");
    EXPECT_EQ(dumped_cards(folder).find("|GONE "), std::string::npos);
  }
  ASSERT_GE(writes, 3);
  for (int n = 1; n <= writes; ++n) {
    for (const char* effect : {"EIO", "short:100"}) {
      harness::ScratchFolder folder;
      std::filesystem::copy(base.path(), folder.path(), std::filesystem::copy_options::recursive);
      const std::string rule = "write:BOX.crd:" + std::to_string(n) + "=" + effect;
      const auto r = run(folder, keys, {{"KARTOS_FAULTS", rule}});
      EXPECT_EQ(r.status, 0) << rule << r.standard_error;
      EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n") << rule;
      const std::string cards = dumped_cards(folder);
      EXPECT_NE(cards.find("|ALPHA "), std::string::npos) << rule;
      EXPECT_NE(cards.find("|BETA "), std::string::npos) << rule;
      // ALPHA's card holds its old comment or its new one, never both or neither.
      const bool as_old = cards.find(std::string(built(alpha, "DISK1").line(6))) != std::string::npos;
      const bool as_new = cards.find(std::string(built(alpha2, "DISK1").line(6))) != std::string::npos;
      EXPECT_NE(as_old, as_new) << rule;
    }
  }
}

TEST(CatalogFaults, UnchangedDocumentsWriteNothingToTheBox) {
  harness::ScratchFolder folder;
  make_box(folder);
  with_documents(folder, {summary("ALPHA"), summary("BETA"), summary("GAMMA")});
  ASSERT_EQ(run(folder, first_pass()).status, 0);
  const std::string crd = folder.read("BOX.crd"), idx = folder.read("BOX.idx"), tem = folder.read("BOX.tem");

  const auto r = run(folder, first_pass(), {{"KARTOS_FAULTS_TRACE", (folder.path() / "trace").string()}});
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(summary_counters(r), (Counters{3, 0, 0, 0}));
  EXPECT_EQ(folder.read("BOX.crd"), crd);
  EXPECT_EQ(folder.read("BOX.idx"), idx);
  EXPECT_EQ(folder.read("BOX.tem"), tem);
  const std::string trace = folder.read("trace");
  for (const char* op : {"write", "create", "delete"}) {
    for (const char* suffix : {".CRD", ".IDX", ".TEM", ".CCC"}) EXPECT_EQ(traced(trace, op, suffix), 0) << op << suffix;
  }
  // Each document's summary block is read once, and nothing more of it.
  EXPECT_EQ(traced(trace, "read", ".DOC"), 3);
  EXPECT_NE(trace.find("read A:\\DOCS\\ALPHA.doc 0 512"), std::string::npos) << trace;
}

}  // namespace
