// boxtool at the edges of a box: create over an existing box, dump after an
// index failure, an add to a card file cut inside a block, and the check of
// a huge card file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "box/card_format.h"
#include "tests/catalog/catalog_fixture.h"
#include "tests/tools/box_fault_loop.h"

namespace {

std::string tool() { return (harness::bin_dir() / "boxtool").string(); }

harness::RunResult boxtool(const harness::ScratchFolder& folder, const std::string& arguments) {
  return catalog_fixture::shell(folder, tool() + " " + arguments);
}

// An add of a card of 24 full lines (one such card a block).
std::string full_add() {
  std::string text = "add 3\n";
  for (int n = 0; n < 24; ++n) text += std::string(50, static_cast<char>('A' + n)) + "\n";
  return text;
}

// Each of the three files of a box is enough for create to refuse; --force
// makes the box empty.
TEST(BoxtoolEdges, CreateRefusesAnExistingBoxUnlessForced) {
  for (const char* file : {"BOX.crd", "BOX.idx", "BOX.tem"}) {
    SCOPED_TRACE(file);
    harness::ScratchFolder folder;
    folder.write(file, "keep me");
    const auto r = boxtool(folder, "create BOX");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.standard_error, std::string("boxtool: BOX exists (its file ") + file +
                                    "); --force replaces it with an empty box\n");
    EXPECT_EQ(folder.read(file), "keep me");
    EXPECT_EQ(std::filesystem::directory_iterator(folder.path())->path().filename(), file);
  }
  harness::ScratchFolder folder;
  box_loop::put_empty_box(folder);
  folder.write("ops.txt", full_add() + full_add() + full_add());
  ASSERT_EQ(boxtool(folder, "apply BOX ops.txt").status, 0);
  const std::string empty_idx = [] {
    harness::ScratchFolder f;
    box_loop::put_empty_box(f);
    return f.read("BOX.idx");
  }();
  EXPECT_EQ(boxtool(folder, "create BOX").status, 2);
  EXPECT_EQ(boxtool(folder, "create BOX --force").status, 0);
  EXPECT_EQ(folder.read("BOX.crd"), "");
  EXPECT_EQ(folder.read("BOX.idx"), empty_idx);
}

// A dump whose walk of the index fails ends with "index failure" and status 1.
TEST(BoxtoolEdges, DumpAfterAnIndexFailureExitsOne) {
  harness::ScratchFolder folder;
  box_loop::put_empty_box(folder);
  folder.write("ops.txt", full_add() + full_add() + full_add());
  ASSERT_EQ(boxtool(folder, "apply BOX ops.txt").status, 0);
  const auto r = catalog_fixture::shell(folder, "KARTOS_FAULTS='read:*.idx:2+=EIO' " + tool() + " dump BOX");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.standard_output.find("index failure "), std::string::npos) << r.standard_output;
}

// A card file cut inside a block: the new block goes after the partial one,
// whose bytes stay as they were (salvage still finds what they hold).
TEST(BoxtoolEdges, AnAddAfterAPartialBlockLeavesItAsItIs) {
  harness::ScratchFolder folder;
  box_loop::put_empty_box(folder);
  folder.write("ops.txt", full_add() + full_add() + full_add());
  ASSERT_EQ(boxtool(folder, "apply BOX ops.txt").status, 0);
  const std::string whole = folder.read("BOX.crd");
  ASSERT_EQ(whole.size(), 3 * box::kBlockSize);
  const std::string cut = whole.substr(0, 2 * box::kBlockSize + 1000);
  folder.write("BOX.crd", cut);
  folder.write("one.txt", full_add());
  const auto r = boxtool(folder, "apply BOX one.txt");
  EXPECT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(r.standard_output, std::to_string(3 * box::kRecordsPerBlock + 1) + "\n");
  const std::string after = folder.read("BOX.crd");
  ASSERT_EQ(after.size(), 4 * box::kBlockSize);
  EXPECT_EQ(after.substr(0, cut.size()), cut);
  EXPECT_EQ(after.substr(3 * box::kBlockSize, 2), std::string("\x03\x00", 2));  // block 3 names itself
}

// A 2 GiB sparse card file: the check stays small (256 MB of address space
// is plenty) and prints 1,000 violations and one line with the count of the rest.
TEST(BoxtoolEdges, TheCheckOfAHugeCardFileStaysSmall) {
  harness::ScratchFolder folder;
  box_loop::put_empty_box(folder);
  std::filesystem::resize_file(folder.path() / "BOX.crd", 2ull << 30);
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit;  // the sanitizer's shadow memory needs more address space
#else
  const std::string limit = "ulimit -v 262144 && ";
#endif
  const auto r = catalog_fixture::shell(folder, limit + tool() + " check BOX");
  EXPECT_EQ(r.status, 1) << r.standard_error;
  std::size_t lines = 0;
  for (char c : r.standard_output) lines += c == '\n';
  EXPECT_EQ(lines, 1001u);
  EXPECT_EQ(r.standard_output.substr(0, r.standard_output.find('\n')),
            "card file holds 1048576 blocks; no card number reaches those past block 2621, which are not checked");
  const std::string last = r.standard_output.substr(r.standard_output.rfind('\n', r.standard_output.size() - 2) + 1);
  EXPECT_EQ(last.substr(0, 4), "and ");
  EXPECT_NE(last.find(" more violations"), std::string::npos);
}

}  // namespace
