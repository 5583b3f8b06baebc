// boxtool end to end: create, apply, check and dump on boxes in a scratch
// folder, with a full disk made by the file layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tools/index_builder.h"

namespace {

// The operations text of an add or change: the header line and 24 card lines.
std::string card_op(const std::string& head, const std::string& title, const std::string& keywords) {
  std::string text = head + "\n" + title + "\n";
  for (int line = 1; line < 24; ++line) text += (line == 11 ? keywords : std::string()) + "\n";
  return text;
}

// The command goes through a shell so that a test can redirect input with "<" and quote a name.
// Spaces and other shell characters in it are therefore interpreted.
harness::RunResult boxtool(const harness::ScratchFolder& folder, const std::string& command,
                           std::vector<std::pair<std::string, std::string>> environment = {}) {
  harness::RunOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", (harness::bin_dir() / "boxtool").string() + " " + command};
  options.folder = folder.path();
  options.environment = std::move(environment);
  options.timeout_seconds = 60;
  return harness::run(options);
}

TEST(Boxtool, CreateApplyCheckDump) {
  harness::ScratchFolder folder;
  ASSERT_EQ(boxtool(folder, "create BOX").status, 0);
  // Two index blocks of 512 bytes, no cards yet, and 17 blocks of 512 for the templates.
  EXPECT_EQ(folder.read("BOX.idx").size(), 1024u);
  EXPECT_EQ(folder.read("BOX.crd").size(), 0u);
  EXPECT_EQ(folder.read("BOX.tem").size(), 8704u);
  auto check = boxtool(folder, "check BOX");
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.standard_output, "ok\n");

  std::string ops = card_op("add 6", "Letters                               14 MAR 1985", "beta alpha Beta gamma");
  ops += card_op("add 2", "Second", "");
  ops += card_op("change 1 9", "Letters again", "alpha");
  ops += "delete 2\n";
  // The second delete finds card 2 gone and has to print "failed", which is the last line expected
  // below.
  ops += "delete 2\n";
  folder.write("ops.txt", ops);
  auto applied = boxtool(folder, "apply BOX < ops.txt");
  // The add lines give the new numbers, and the third line shows that the change left card 1 in
  // its place.
  EXPECT_EQ(applied.standard_output, "1\n2\n1\ndeleted 2\nfailed\n");
  EXPECT_EQ(boxtool(folder, "check BOX").standard_output, "ok\n");

  const std::string dump = boxtool(folder, "dump BOX").standard_output;
  EXPECT_NE(dump.find("L \"  \" 0\n"), std::string::npos);
  EXPECT_NE(dump.find("L \"C\\x06\" 1\n"), std::string::npos);  // colour kept by change 9
  EXPECT_NE(dump.find("L \"KALPHA\" 1\n"), std::string::npos);
  // The change replaced the keywords, so the entries of the old ones must have left the index.
  // Keys hold keywords in capitals behind a K and the title as typed behind an S.
  EXPECT_EQ(dump.find("KBETA"), std::string::npos);
  EXPECT_NE(dump.find("L \"SLetters again\" 1\n"), std::string::npos);
  EXPECT_NE(dump.find("card 1 colour 6\n|Letters again"), std::string::npos);
  EXPECT_EQ(dump.find("card 2 "), std::string::npos);
}

TEST(Boxtool, FullDiskStoresNothingAndStopsTheRest) {
  // One fault stops the first creation of a .ccc file, the other the first write to the card file.
  // Both strike during the first add, so nothing may be stored.
  for (const char* faults : {"create:*.ccc:1=ENOSPC", "write:BOX.crd:1=ENOSPC"}) {
    harness::ScratchFolder folder;
    ASSERT_EQ(boxtool(folder, "create BOX").status, 0);
    folder.write("ops.txt", card_op("add 1", "First", "") + card_op("add 1", "Second", ""));
    const std::string idx = folder.read("BOX.idx");
    auto applied = boxtool(folder, "apply BOX < ops.txt", {{"KARTOS_FAULTS", faults}});
    EXPECT_EQ(applied.status, 1) << faults;
    // A single line for two adds: after the first failure the second is not tried.
    EXPECT_EQ(applied.standard_output, "failed\n") << faults;
    EXPECT_EQ(folder.read("BOX.idx"), idx) << faults;
    EXPECT_EQ(folder.read("BOX.crd"), "") << faults;
    // This run gets no fault setting, so it judges the files the failed run left behind.
    EXPECT_EQ(boxtool(folder, "check BOX").standard_output, "ok\n") << faults;
  }
}

// BOX is a host path, absolute or relative, as for every shell tool; a name
// with characters above ASCII is the same file the programs see.
TEST(Boxtool, TakesHostPaths) {
  harness::ScratchFolder folder;
  // The file itself is not used; writing it makes the folder the boxes go into.
  folder.write("boxes/keep", "");
  const std::string absolute = (folder.path() / "boxes" / "LETTERS").string();
  ASSERT_EQ(boxtool(folder, "create " + absolute).status, 0);
  EXPECT_EQ(folder.read("boxes/LETTERS.idx").size(), 1024u);
  // The last form goes up and down again and writes the name in small letters, yet has to reach
  // the same LETTERS box.
  for (const std::string& box : {absolute, std::string("boxes/LETTERS"), std::string("./boxes/../boxes/letters")}) {
    const auto check = boxtool(folder, "check " + box);
    EXPECT_EQ(check.standard_output, "ok\n") << box << ": " << check.standard_error;
  }
  // The two bytes C3 A9 are one accented letter in UTF-8, and the file on disk must carry the same
  // bytes.
  ASSERT_EQ(boxtool(folder, "create 'boxes/CAF\xC3\xA9'").status, 0);
  EXPECT_EQ(folder.read("boxes/CAF\xC3\xA9.idx").size(), 1024u);
  const auto missing = boxtool(folder, "check /no/such/folder/BOX");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.standard_error.find("no such folder: /no/such/folder"), std::string::npos) << missing.standard_error;
}

TEST(Boxtool, CheckReportsDamageAndBadInput) {
  harness::ScratchFolder folder;
  ASSERT_EQ(boxtool(folder, "create BOX").status, 0);
  std::string idx = folder.read("BOX.idx");
  // Block 1 starts at byte 512, so this is its fourth byte. The check has to name that block.
  idx[512 + 3] = 0;  // the low sentinel's length
  folder.write("BOX.idx", idx);
  auto check = boxtool(folder, "check BOX");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.standard_output.find("index block 1: damaged entries"), std::string::npos);
  folder.write("bad.txt", "add 12\n");
  // Status 2 marks input or a command that cannot be carried out, while damage found in a box
  // gives 1.
  EXPECT_EQ(boxtool(folder, "apply BOX < bad.txt").status, 2);
  EXPECT_EQ(boxtool(folder, "nothing BOX").status, 2);
}

// An index whose nodes share a child (five levels of 40 entries that all
// lead to the one node below): each command ends with an index failure after
// a few entries, where following every entry would take 40^5 steps.
TEST(Boxtool, NodesSharingAChildGiveAnIndexFailure) {
  harness::ScratchFolder folder;
  ASSERT_EQ(boxtool(folder, "create BOX").status, 0);
  const tools::Bytes damaged = tools::shared_child_index(5, 40);
  folder.write("BOX.idx", std::string(damaged.begin(), damaged.end()));
  auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };

  auto check = boxtool(folder, "check BOX");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.standard_output.find("index block 5: child 6 reached twice"), std::string::npos);
  // The bounds leave some room in the number of lines but lie far below the 102,400,000 steps of a
  // full walk.
  EXPECT_LE(lines(check.standard_output), 100);

  auto dump = boxtool(folder, "dump BOX");
  EXPECT_FALSE(dump.timed_out);
  EXPECT_NE(dump.standard_output.find("index failure 12\n"), std::string::npos);
  EXPECT_LT(lines(dump.standard_output), 10);

  folder.write("ops.txt", card_op("add 1", "First", ""));
  auto applied = boxtool(folder, "apply BOX < ops.txt");
  EXPECT_EQ(applied.status, 1);
  EXPECT_EQ(applied.standard_output, "failed\nindex failure 12\n");
  // The index failure has to stop the add before any card data is written.
  EXPECT_EQ(folder.read("BOX.crd"), "");
}

}  // namespace
