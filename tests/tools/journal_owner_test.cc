// A journal rolls back only the box state it was made for. One copied from
// another box, one left beside a box restored from an older backup, one
// beside a box that another tool changed after the crash: the box stays byte
// for byte as it is, the journal is kept aside under a name of its own, and
// the user is told; boxtool check names a journal that waits. The journal is
// read a record at a time: a huge one costs no memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/catalog/catalog_fixture.h"
#include "tests/tools/box_fault_loop.h"

namespace {

using box_loop::apply_text;
using box_loop::box_content;
using box_loop::OperationList;

const OperationList& twelve_adds() {
  static const OperationList list = box_loop::make_operation_list(12, 5, true);
  return list;
}

const OperationList& other_adds() {
  static const OperationList list = box_loop::make_operation_list(12, 9, true);
  return list;
}

harness::RunResult boxtool(const harness::ScratchFolder& folder, const std::string& arguments) {
  return catalog_fixture::shell(folder, (harness::bin_dir() / "boxtool").string() + " " + arguments);
}

struct BoxFiles {
  std::string crd, idx, tem;
  friend bool operator==(const BoxFiles&, const BoxFiles&) = default;
};
BoxFiles files_of(const harness::ScratchFolder& folder) {
  return {folder.read("BOX.crd"), folder.read("BOX.idx"), folder.read("BOX.tem")};
}
void put_files(const harness::ScratchFolder& folder, const BoxFiles& files) {
  folder.write("BOX.crd", files.crd);
  folder.write("BOX.idx", files.idx);
  folder.write("BOX.tem", files.tem);
}

// A box of the list's cards, and the journal a crash in the middle of
// deleting card 1 left beside it (by default the box half changed).
std::string crash_journal(const harness::ScratchFolder& folder, const OperationList& list,
                          const std::string& fault = "write:*.crd:1=torn:8") {
  box_loop::put_empty_box(folder);
  EXPECT_EQ(apply_text(folder, list.text(), "normal").status, 0);
  EXPECT_EQ(apply_text(folder, "delete 1\n", "normal", fault).status, 99);
  EXPECT_TRUE(folder.exists("BOX.jnl"));
  return folder.read("BOX.jnl");
}

const std::string kKept =
    "boxtool: BOX.jnl was not made for the box as it is (another box's, or the box changed since): it is kept as "
    "BOX.j01 and the box is used as it is\n";

TEST(JournalOwner, AForeignJournalIsKeptAsideAndTheBoxLeftAsItIs) {
  struct Case {
    const char* what;
    // Makes the box and the journal beside it.
    std::function<void(const harness::ScratchFolder&)> make;
  };
  const Case cases[] = {
      {"another box's journal copied beside it",
       [](const harness::ScratchFolder& folder) {
         harness::ScratchFolder other;
         const std::string journal = crash_journal(other, twelve_adds());
         box_loop::put_empty_box(folder);
         ASSERT_EQ(apply_text(folder, other_adds().text(), "normal").status, 0);
         folder.write("BOX.jnl", journal);
       }},
      {"an older backup restored with the crash journal beside it",
       [](const harness::ScratchFolder& folder) {
         box_loop::put_empty_box(folder);
         std::string six;
         for (std::size_t k = 0; k < 6; ++k) six += twelve_adds().operations[k].text;
         ASSERT_EQ(apply_text(folder, six, "normal").status, 0);
         const BoxFiles backup = files_of(folder);
         std::string rest;
         for (std::size_t k = 6; k < 12; ++k) rest += twelve_adds().operations[k].text;
         ASSERT_EQ(apply_text(folder, rest, "normal").status, 0);
         ASSERT_EQ(apply_text(folder, "delete 1\n", "normal", "write:*.crd:1=torn:8").status, 99);
         put_files(folder, backup);
       }},
      {"the box changed by another tool after the crash",
       [](const harness::ScratchFolder& folder) {
         // The crash came before the first write: the other tool finds a sound box.
         crash_journal(folder, twelve_adds(), "write:*.crd:1=crash");
         std::filesystem::rename(folder.path() / "BOX.jnl", folder.path() / "saved");
         std::string three;
         for (std::size_t k = 0; k < 3; ++k) three += other_adds().operations[k].text;
         ASSERT_EQ(apply_text(folder, three + "delete 2\n", "off").status, 0);
         std::filesystem::rename(folder.path() / "saved", folder.path() / "BOX.jnl");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::ScratchFolder folder;
    c.make(folder);
    const BoxFiles before = files_of(folder);
    const std::string journal = folder.read("BOX.jnl");
    const auto checked = boxtool(folder, "check BOX");
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.standard_output.substr(0, checked.standard_output.find('\n')),
              "BOX.jnl was not made for the box as it is (another box's, or the box changed since); the next open "
              "keeps it aside and uses the box as it is");
    const auto opened = boxtool(folder, "apply BOX /dev/null");
    EXPECT_EQ(opened.status, 0);
    EXPECT_EQ(opened.standard_error, kKept);
    EXPECT_TRUE(files_of(folder) == before);
    EXPECT_FALSE(folder.exists("BOX.jnl"));
    EXPECT_EQ(folder.read("BOX.j01"), journal);
  }
}

// The journal of the box's own crash still rolls back; check names it first.
TEST(JournalOwner, TheBoxsOwnJournalRollsBackAndCheckNamesItFirst) {
  harness::ScratchFolder folder;
  crash_journal(folder, twelve_adds());
  const auto checked = boxtool(folder, "check BOX");
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.standard_output.substr(0, checked.standard_output.find('\n')),
            "a change was cut short; BOX.jnl holds what puts it back; any open of the box, for instance `boxtool "
            "apply BOX /dev/null`, does");
  // A second journal kept aside takes the next name.
  folder.write("BOX.j01", "kept before");
  const auto opened = boxtool(folder, "apply BOX /dev/null");
  EXPECT_EQ(opened.status, 0);
  EXPECT_EQ(opened.standard_error, "");
  EXPECT_EQ(box_content(folder.path()), twelve_adds().states[12]);
  EXPECT_EQ(boxtool(folder, "check BOX").standard_output, "ok\n");
}

// A journal of another version of the layout is never applied and kept aside.
TEST(JournalOwner, AJournalOfAnotherVersionIsKeptAside) {
  harness::ScratchFolder folder;
  std::string journal = crash_journal(folder, twelve_adds());
  journal[4] = static_cast<char>(journal[4] - 1);
  folder.write("BOX.jnl", journal);
  const BoxFiles before = files_of(folder);
  EXPECT_EQ(boxtool(folder, "check BOX").status, 1);
  const auto opened = boxtool(folder, "apply BOX /dev/null");
  EXPECT_EQ(opened.status, 0);
  EXPECT_EQ(opened.standard_error,
            "boxtool: BOX.jnl was written by another version of the programs: it is kept as BOX.j01 and the box is "
            "used as it is\n");
  EXPECT_TRUE(files_of(folder) == before);
  EXPECT_EQ(folder.read("BOX.j01"), journal);
}

// A crash journal with one bit changed (any header byte, and a byte in every
// five of the rest, so every word of the checksum's lanes is hit) is never
// applied: the box stays byte for byte as the crash left it. Unchanged, the
// same journal rolls the box back.
TEST(JournalOwner, AJournalWithOneBitChangedIsNeverApplied) {
  harness::ScratchFolder folder;
  const std::string journal = crash_journal(folder, twelve_adds());
  const BoxFiles crashed = files_of(folder);
  for (std::size_t at = 0; at < journal.size(); at += at < 36 ? 1 : 5) {
    std::string damaged = journal;
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
    put_files(folder, crashed);
    folder.write("BOX.jnl", damaged);
    box_content(folder.path());
    ASSERT_TRUE(files_of(folder) == crashed) << "the bit " << at % 8 << " of byte " << at << " changed";
    std::filesystem::remove(folder.path() / "BOX.j01");
  }
  put_files(folder, crashed);
  folder.write("BOX.jnl", journal);
  EXPECT_EQ(box_content(folder.path()), twelve_adds().states[12]);
}

// A journal of 4 GiB (a real one, followed by a hole) and one whose header
// claims more than the box could need, under a 256 MB address-space limit:
// the first rolls back, the second is kept aside, neither aborts.
TEST(JournalOwner, AHugeJournalIsReadInPieces) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#else
  for (const bool claims_too_much : {false, true}) {
    SCOPED_TRACE(claims_too_much ? "claims too much" : "a hole after it");
    harness::ScratchFolder folder;
    std::string journal = crash_journal(folder, twelve_adds());
    const BoxFiles before = files_of(folder);
    if (claims_too_much) {
      for (int i = 0; i < 4; ++i) journal[32 + static_cast<std::size_t>(i)] = static_cast<char>(0xF0);
      folder.write("BOX.jnl", journal);
    }
    std::filesystem::resize_file(folder.path() / "BOX.jnl", 4ull << 30);
    const auto r = catalog_fixture::shell(
        folder, "ulimit -v 262144 && " + (harness::bin_dir() / "boxtool").string() + " apply BOX /dev/null");
    EXPECT_EQ(r.status, 0) << r.standard_error;
    if (claims_too_much) {
      EXPECT_NE(r.standard_error.find("BOX.jnl is longer than a journal of this box could be"), std::string::npos);
      EXPECT_TRUE(files_of(folder) == before);
      EXPECT_TRUE(folder.exists("BOX.j01"));
    } else {
      EXPECT_EQ(r.standard_error, "");
      EXPECT_EQ(box_content(folder.path()), twelve_adds().states[12]);
    }
    EXPECT_FALSE(folder.exists("BOX.jnl"));
    std::filesystem::remove(folder.path() / "BOX.j01");
  }
#endif
}

}  // namespace
