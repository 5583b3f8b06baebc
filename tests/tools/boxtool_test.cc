// boxtool end to end: create, apply, check and dump on boxes in a scratch
// folder, with a full disk made by the file layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// Runs the tool through /bin/sh, so a command may hold redirections such as "apply BOX < ops.txt",
// and the caller must quote names that the shell would split or expand. Relative names resolve in
// the scratch folder. The limit of 60 seconds ends a run that hangs, which a test can tell by
// timed_out.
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
  // An empty index is 1024 bytes, two blocks of 512. CheckReportsDamageAndBadInput depends on that
  // layout when it changes a byte at offset 512 + 3.
  EXPECT_EQ(folder.read("BOX.idx").size(), 1024u);
  EXPECT_EQ(folder.read("BOX.crd").size(), 0u);
  EXPECT_EQ(folder.read("BOX.tem").size(), 8704u);
  auto check = boxtool(folder, "check BOX");
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.standard_output, "ok\n");

  // The operations build on each other and their order matters: two adds take the numbers 1 and 2,
  // the change works on card 1, and the second delete meets a card that is already gone. The
  // keywords hold "beta" and "Beta", and the change leaves only "alpha" of them.
  std::string ops = card_op("add 6", "Letters                               14 MAR 1985", "beta alpha Beta gamma");
  ops += card_op("add 2", "Second", "");
  ops += card_op("change 1 9", "Letters again", "alpha");
  ops += "delete 2\n";
  ops += "delete 2\n";
  folder.write("ops.txt", ops);
  auto applied = boxtool(folder, "apply BOX < ops.txt");
  // One output line for each operation, in order: the adds print their new numbers 1 and 2, the
  // change prints the number it was given, the first delete confirms and the second fails. A
  // failed delete leaves the box sound, as the check below shows.
  EXPECT_EQ(applied.standard_output, "1\n2\n1\ndeleted 2\nfailed\n");
  EXPECT_EQ(boxtool(folder, "check BOX").standard_output, "ok\n");

  const std::string dump = boxtool(folder, "dump BOX").standard_output;
  // Index lines of the dump give a key in quotes and a card number. This entry has number 0, so it
  // belongs to none of the cards, whose numbers begin at 1.
  EXPECT_NE(dump.find("L \"  \" 0\n"), std::string::npos);
  EXPECT_NE(dump.find("L \"C\\x06\" 1\n"), std::string::npos);  // colour kept by change 9
  EXPECT_NE(dump.find("L \"KALPHA\" 1\n"), std::string::npos);
  // The change must take the old card's keys out of the index as well as put the new ones in.
  // Without that, "beta" from the first add would still lead to card 1, whose text no longer has
  // it.
  EXPECT_EQ(dump.find("KBETA"), std::string::npos);
  EXPECT_NE(dump.find("L \"SLetters again\" 1\n"), std::string::npos);
  EXPECT_NE(dump.find("card 1 colour 6\n|Letters again"), std::string::npos);
  EXPECT_EQ(dump.find("card 2 "), std::string::npos);
}

// Each rule makes one call fail with ENOSPC: the first creation of a *.ccc file, or the first
// write to the card file. In both cases the add must leave the index byte for byte as it was and
// the card file empty.
TEST(Boxtool, FullDiskStoresNothingAndStopsTheRest) {
  for (const char* faults : {"create:*.ccc:1=ENOSPC", "write:BOX.crd:1=ENOSPC"}) {
    harness::ScratchFolder folder;
    ASSERT_EQ(boxtool(folder, "create BOX").status, 0);
    folder.write("ops.txt", card_op("add 1", "First", "") + card_op("add 1", "Second", ""));
    const std::string idx = folder.read("BOX.idx");
    auto applied = boxtool(folder, "apply BOX < ops.txt", {{"KARTOS_FAULTS", faults}});
    EXPECT_EQ(applied.status, 1) << faults;
    // The file holds two adds but there is one "failed" line: after a full disk the second add is
    // not tried, although its own calls would have met no fault.
    EXPECT_EQ(applied.standard_output, "failed\n") << faults;
    EXPECT_EQ(folder.read("BOX.idx"), idx) << faults;
    EXPECT_EQ(folder.read("BOX.crd"), "") << faults;
    // Run without the fault rule, so that this judges what is on the disk and not another failed
    // call.
    EXPECT_EQ(boxtool(folder, "check BOX").standard_output, "ok\n") << faults;
  }
}

// BOX is a host path, absolute or relative, as for every shell tool; a name
// with characters above ASCII is the same file the programs see.
TEST(Boxtool, TakesHostPaths) {
  harness::ScratchFolder folder;
  folder.write("boxes/keep", "");
  const std::string absolute = (folder.path() / "boxes" / "LETTERS").string();
  ASSERT_EQ(boxtool(folder, "create " + absolute).status, 0);
  EXPECT_EQ(folder.read("boxes/LETTERS.idx").size(), 1024u);
  // The last form goes through ".." and spells the name in small letters, yet must find
  // LETTERS.idx: the case of a box name does not matter.
  for (const std::string& box : {absolute, std::string("boxes/LETTERS"), std::string("./boxes/../boxes/letters")}) {
    const auto check = boxtool(folder, "check " + box);
    EXPECT_EQ(check.standard_output, "ok\n") << box << ": " << check.standard_error;
  }
  // The two bytes C3 A9 are one character in UTF-8. They must reach the file name unchanged, so
  // the test reads the index back under the same bytes.
  ASSERT_EQ(boxtool(folder, "create 'boxes/CAF\xC3\xA9'").status, 0);
  EXPECT_EQ(folder.read("boxes/CAF\xC3\xA9.idx").size(), 1024u);
  const auto missing = boxtool(folder, "check /no/such/folder/BOX");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.standard_error, "boxtool: cannot enter the folder /no/such/folder: No such file or directory\n");
}

TEST(Boxtool, CheckReportsDamageAndBadInput) {
  harness::ScratchFolder folder;
  ASSERT_EQ(boxtool(folder, "create BOX").status, 0);
  std::string idx = folder.read("BOX.idx");
  // Byte 515 is byte 3 of the second 512-byte block, hence "index block 1" in the message, as
  // blocks count from 0.
  idx[512 + 3] = 0;  // the low sentinel's length
  folder.write("BOX.idx", idx);
  auto check = boxtool(folder, "check BOX");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.standard_output.find("index block 1: damaged entries"), std::string::npos);
  // Colour 12 is outside 1 to 8, so this is no operation at all and gives status 2. A well-formed
  // operation that fails, such as the delete of a missing card, gives status 1.
  folder.write("bad.txt", "add 12\n");
  EXPECT_EQ(boxtool(folder, "apply BOX < bad.txt").status, 2);
  EXPECT_EQ(boxtool(folder, "nothing BOX").status, 2);
}

// An index whose nodes share a child (five levels of 40 entries that all
// lead to the one node below): each command ends with an index failure after
// a few entries, where following every entry would take 40^5 steps.
TEST(Boxtool, NodesSharingAChildGiveAnIndexFailure) {
  harness::ScratchFolder folder;
  ASSERT_EQ(boxtool(folder, "create BOX").status, 0);
  // Following all entries would mean 40 x 40 x 40 x 40 x 40 = 102,400,000 steps. The walk has to
  // notice a block it has already reached, because a limit on depth alone would not stop it: the
  // index is only a few levels deep.
  const tools::Bytes damaged = tools::shared_child_index(5, 40);
  folder.write("BOX.idx", std::string(damaged.begin(), damaged.end()));
  auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };

  auto check = boxtool(folder, "check BOX");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.standard_output.find("index block 5: child 6 reached twice"), std::string::npos);
  EXPECT_LE(lines(check.standard_output), 1001);  // 1,000 violations, then the count of the rest

  auto dump = boxtool(folder, "dump BOX");
  // Together with the bound of 10 lines below, this shows that the dump stopped at the shared
  // child and was not cut off by the time limit.
  EXPECT_FALSE(dump.timed_out);
  EXPECT_NE(dump.standard_output.find("index failure 12\n"), std::string::npos);
  EXPECT_EQ(dump.status, 1);
  EXPECT_LT(lines(dump.standard_output), 10);

  folder.write("ops.txt", card_op("add 1", "First", ""));
  auto applied = boxtool(folder, "apply BOX < ops.txt");
  EXPECT_EQ(applied.status, 1);
  // The add is refused before its card reaches the card file, so the damage in the index does not
  // leave a card that no key leads to.
  EXPECT_EQ(applied.standard_output, "failed\nindex failure 12\n");
  EXPECT_EQ(folder.read("BOX.crd"), "");
}

// The command line as a Unix tool's: help and version on standard output
// with status 0; a wrong command line named, with the usage, on standard
// error and status 2; "-o -" is standard output; a failed system call gives
// its reason, and apply says why an operation is none or failed.
TEST(Boxtool, CommandLines) {
  harness::ScratchFolder folder;
  ASSERT_EQ(boxtool(folder, "create BOX").status, 0);
  folder.write("add9.txt", "add 9\n");
  folder.write("change.txt", "change 1\n");
  folder.write("frob.txt", "frob 1\n");
  folder.write("delete.txt", "delete 999\n");
  struct Case {
    const char* command;
    int status;
    const char* out;  // the start of standard output
    const char* err;  // the start of standard error
  };
  // All cases share one empty box, and none of them may change it: the csv export further down
  // expects "0 cards exported". A case that stores a card needs a folder of its own.
  const Case cases[] = {
      {"--help", 0, "usage: boxtool create BOX", ""},
      {"-h", 0, "usage: boxtool create BOX", ""},
      {"help", 0, "usage: boxtool create BOX", ""},
      {"--version", 0, "boxtool (Kartos Utilities) 2.0A\n", ""},
      {"", 2, "", "usage: boxtool create BOX"},
      {"frob BOX", 2, "", "boxtool: unknown command: frob\nusage: boxtool create BOX"},
      {"--bogus", 2, "", "boxtool: unknown option: --bogus\nusage: "},
      {"check BOX --bogus", 2, "", "boxtool: check: unknown option: --bogus\nusage: "},
      {"check", 2, "", "boxtool: check: no BOX given\nusage: "},
      {"dump BOX OTHER", 2, "", "boxtool: dump: one argument too many: OTHER\nusage: "},
      {"export BOX --format csv --bogus", 2, "", "boxtool: export: unknown option: --bogus\nusage: boxtool export"},
      {"export BOX --format xml", 2, "", "boxtool: export: not a format: xml (csv, jsonl or sqlite)\n"},
      {"export BOX", 2, "", "boxtool: export: no --format given (csv, jsonl or sqlite)\n"},
      {"import BOX --bogus x.csv", 2, "", "boxtool: import: unknown option: --bogus\nusage: boxtool import"},
      {"import BOX", 2, "", "boxtool: import: no FILE given\n"},
      {"export BOX --format csv -o -", 0, "number,colour,line0,", "boxtool: 0 cards exported\n"},
      {"export BOX --format sqlite -o -", 2, "", "boxtool: an sqlite export needs -o FILE"},
      {"import BOX /nonexistent", 2, "", "boxtool: cannot open /nonexistent: No such file or directory\n"},
      {"export /nonexistent --format csv", 2, "",
       "boxtool: cannot open box /nonexistent: No such file or directory\n"},
      {"apply BOX /nonexistent", 2, "", "boxtool: cannot read /nonexistent: No such file or directory\n"},
      {"check /nonexistent/BOX", 2, "", "boxtool: cannot enter the folder /nonexistent: No such file or directory\n"},
      {"dump NOBOX", 2, "", "boxtool: cannot open box NOBOX: NOBOX.idx: No such file or directory\n"},
      {"apply BOX add9.txt", 2, "", "boxtool: not an operation: add 9 (colour 9: 1 to 8 allowed)\n"},
      {"apply BOX change.txt", 2, "",
       "boxtool: not an operation: change 1 (change needs a card number and a colour code (1 to 8, or 9 to keep "
       "it))\n"},
      {"apply BOX frob.txt", 2, "", "boxtool: not an operation: frob 1 (\"frob\" is none of add, change and delete)\n"},
      {"apply BOX delete.txt", 1, "failed\n", "boxtool: delete 999: no card 999\n"},
      {"apply BOX - < delete.txt", 1, "failed\n", "boxtool: delete 999: no card 999\n"},
  };
  for (const Case& c : cases) {
    const auto r = boxtool(folder, c.command);
    EXPECT_EQ(r.status, c.status) << c.command;
    EXPECT_EQ(r.standard_output.substr(0, std::string(c.out).size()), c.out) << c.command << ": " << r.standard_output;
    EXPECT_EQ(r.standard_error.substr(0, std::string(c.err).size()), c.err) << c.command << ": " << r.standard_error;
    // An empty expected text would match the start of any output, since the comparison above then
    // looks at zero characters. Here it is taken to mean that the stream must be empty.
    if (*c.out == 0) {
      EXPECT_EQ(r.standard_output, "") << c.command;
    }
    if (*c.err == 0) {
      EXPECT_EQ(r.standard_error, "") << c.command;
    }
  }
  // Guards the meaning of "-": had the export or apply taken it for a name, a file called "-"
  // would be in the folder now.
  EXPECT_FALSE(folder.exists("-"));
}

// The bash completion: commands, each command's formats and options, boxes
// by their card files and the files a command reads.
TEST(Boxtool, BashCompletion) {
  if (std::system("bash --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  harness::ScratchFolder folder;
  // The three files tell the kinds of completion apart: LETTERS is offered without its ending,
  // SAVED.KTX as a source for export but not as a box for import, and notes.csv only where import
  // wants its input file.
  folder.write("LETTERS.CRD", "");
  folder.write("SAVED.KTX", "");
  folder.write("notes.csv", "");
  const std::string script = (harness::source_dir() / "tools/boxtool/completion/boxtool").string();
  // The function c does what bash does at a press of Tab: it puts the words in COMP_WORDS and the
  // index of the last one in COMP_CWORD, calls _boxtool and prints the replies on one line. For "c
  // boxtool ex" the words are two and the index is 1.
  folder.write("complete.sh", "source '" + script + "'\n" + R"(c() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _boxtool; echo "${COMPREPLY[*]}"; }
c boxtool ""
c boxtool ex
c boxtool export ""
c boxtool export LETTERS --format ""
c boxtool import LETTERS --format ""
c boxtool import ""
c boxtool import LETTERS no
c boxtool export LETTERS --f
c boxtool find ""
c boxtool find LETTERS --s
c boxtool find LETTERS --format ""
c boxtool find LETTERS --colour P
c boxtool find LETTERS --keyword ""
c boxtool find LETTERS --date 1/1/87 ""
)");
  harness::RunOptions options;
  options.program = "/bin/bash";
  options.arguments = {"complete.sh"};
  options.folder = folder.path();
  const auto r = harness::run(options);
  // One line for each call of c, in the same order, so a new call needs its line here. The empty
  // line belongs to --keyword "", where nothing can be suggested.
  EXPECT_EQ(r.standard_output,
            "create apply check dump export import find help --help --version\n"
            "export\n"
            "LETTERS SAVED.KTX\n"
            "csv jsonl sqlite\n"
            "ktx csv jsonl\n"
            "LETTERS\n"
            "notes.csv\n"
            "--format --force\n"
            "LETTERS\n"
            "--subject --subject-exact\n"
            "csv jsonl\n"
            "PINK PURPLE\n"
            "\n"
            "--keyword --subject --subject-exact --date --colour --format --count\n")
      << r.standard_error;
}

}  // namespace
