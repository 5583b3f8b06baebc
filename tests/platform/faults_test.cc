// KARTOS_FAULTS and the trace: failures at the N-th call, once and from then
// on, crashes and torn writes, space budgets, and malformed rules.
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/platform/platform_fixture.h"

namespace platform_test {
namespace {

using platform::File;
using platform::kFileIoError;
using platform::kFileNoSpace;
using platform::kFileOk;

using Faults = PlatformTest;

// The results of writing each chunk in turn to a new file.
std::vector<long> write_chunks(const std::string& name, const std::vector<std::string>& chunks,
                               std::vector<int>* errors = nullptr) {
  File f;
  EXPECT_EQ(f.create(name), kFileOk) << name;
  std::vector<long> out;
  for (const std::string& c : chunks) {
    out.push_back(f.write(c.data(), c.size()));
    if (errors != nullptr) errors->push_back(out.back() == static_cast<long>(c.size()) ? kFileOk : f.last_error());
  }
  return out;
}

TEST_F(Faults, AShortNthWriteOnlyOnMatchingNames) {
  set("KARTOS_FAULTS", "write:*.crd:2=short:3");
  std::vector<int> errors;
  // The create does not count toward the write rule. The second write puts down 3 of its 5 bytes
  // and returns 3 with kFileNoSpace; the third goes on from position 8.
  EXPECT_EQ(write_chunks("BOX.CRD", {"aaaaa", "bbbbb", "ccccc"}, &errors), (std::vector<long>{5, 3, 5}));
  EXPECT_EQ(errors, (std::vector<int>{kFileOk, kFileNoSpace, kFileOk}));
  EXPECT_EQ(read("BOX.CRD"), "aaaaabbbccccc");
  EXPECT_EQ(write_chunks("BOX.IDX", {"aaaaa", "bbbbb"}), (std::vector<long>{5, 5}));
}

TEST_F(Faults, EnospcFromTheNthWriteOn) {
  set("KARTOS_FAULTS", "write:*.CRD:3+=ENOSPC");
  std::vector<int> errors;
  // The plus makes the rule hold from the third write on: writes 3, 4 and 5 return -1 and add no
  // bytes, so the file ends at "12". The drive prefix and small letters do not keep the name from
  // matching *.CRD.
  EXPECT_EQ(write_chunks("a:\\letters.crd", {"1", "2", "3", "4", "5"}, &errors), (std::vector<long>{1, 1, -1, -1, -1}));
  EXPECT_EQ(errors, (std::vector<int>{kFileOk, kFileOk, kFileNoSpace, kFileNoSpace, kFileNoSpace}));
  EXPECT_EQ(read("letters.crd"), "12");
}

// A write of several pieces is one call to the rules and the trace: each
// effect acts on the pieces' bytes as on one buffer, wherever it cuts.
TEST_F(Faults, AWriteOfPiecesIsOneCall) {
  // 40 pieces of 3 bytes (more than one system call takes), after "xy".
  std::vector<std::string> texts;
  std::string all;
  for (int i = 0; i < 40; ++i) {
    texts.push_back(std::string(3, static_cast<char>('a' + i % 26)));
    all += texts.back();
  }
  struct Case {
    const char* rule;
    long written;  // by the write of the pieces
    int error;
  };
  int run = 0;
  // The write of "xy" is call 1, so the rules name call 2. short:7 ends inside the third piece (3
  // + 3 + 1); a budget of 50 less the 2 bytes of "xy" leaves 48, which is 16 whole pieces.
  for (const Case& c : std::vector<Case>{{"", 120, kFileOk},
                                         {"write:P.BIN:2=short:7", 7, kFileNoSpace},
                                         {"write:P.BIN:2=short:0", 0, kFileNoSpace},
                                         {"write:P.BIN:2=EIO", -1, kFileIoError},
                                         {"write:P.BIN:2+=ENOSPC", -1, kFileNoSpace},
                                         {"space:A=50", 48, kFileNoSpace}}) {
    SCOPED_TRACE(c.rule);
    const std::string trace = (path() / ("pieces" + std::to_string(++run) + ".log")).string();
    std::remove((path() / "P.BIN").c_str());
    set("KARTOS_FAULTS_TRACE", trace);
    set("KARTOS_FAULTS", c.rule);
    platform::reset_file_counters();
    File f;
    ASSERT_EQ(f.create("A:P.BIN"), kFileOk);
    ASSERT_EQ(f.write("xy", 2), 2);
    std::vector<std::span<const std::uint8_t>> pieces;
    // The spans point into texts, which must stay unchanged until the write is done. The loop
    // variable has to be a reference: a span of a copy would dangle after its iteration.
    for (const std::string& t : texts) pieces.emplace_back(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    EXPECT_EQ(f.write_pieces(pieces), c.written);
    if (c.error != kFileOk) {
      EXPECT_EQ(f.last_error(), c.error);
    }
    // A refused write returns -1 and must leave the position at 2, so -1 is raised to 0 before it
    // is added; after short:7 the position is 9.
    EXPECT_EQ(f.position(), 2 + std::max(c.written, 0L));
    f.close();
    EXPECT_EQ(read("P.BIN"), "xy" + all.substr(0, static_cast<std::size_t>(std::max(c.written, 0L))));
    EXPECT_EQ(platform::file_counters("P.BIN").write.calls, 2);
    std::ifstream in(trace);
    std::string create, first, second;
    std::getline(in, create);
    std::getline(in, first);
    std::getline(in, second);
    // Comparing 19 characters stops right after the 120, so a FAULT note at the end of the line
    // does not matter. The line gives the position before the write and the bytes asked for, not
    // those written.
    EXPECT_EQ(second.substr(0, 19), "write A:P.BIN 2 120");
  }
}

TEST_F(Faults, ATextWriteCutShortCountsTheProgramsBytes) {
  set("KARTOS_FAULTS", "write:*.TXT:1=short:4");
  File f;
  ASSERT_EQ(f.create("T.TXT", platform::FileKind::text), kFileOk);
  // short:4 counts bytes in the file, after LF has become CR LF. Those four stand for three of the
  // program's, "ab" and LF, and 3 is what the caller gets.
  EXPECT_EQ(f.write("ab\ncd\n", 6), 3);  // "ab\r\n" reached the file
  EXPECT_EQ(read("T.TXT"), "ab\r\n");
}

// One rule per operation: that operation fails once, every other call works.
TEST_F(Faults, EachOperationCanFail) {
  write("F.BIN", "0123456789");
  struct Case {
    const char* rule;
    int expected;  // of the failing step
  };
  for (const Case& c : {Case{"open:f.bin:1=EIO", kFileIoError}, Case{"create:F.BIN:1=ENOSPC", kFileNoSpace},
                        Case{"read:F.BIN:1=EIO", kFileIoError}, Case{"write:F.BIN:1=EIO", kFileIoError},
                        Case{"seek:F.BIN:1=EIO", kFileIoError}, Case{"close:F.BIN:1=ENOSPC", kFileNoSpace},
                        Case{"delete:F.BIN:1=EIO", kFileIoError}, Case{"unlink:F.BIN:1=ENOSPC", kFileNoSpace}}) {
    const std::string rule = c.rule;
    const std::string op = rule.substr(0, rule.find(':'));
    set("KARTOS_FAULTS", rule);
    int got = kFileOk;
    // The rule is set outside this loop because setting it starts the count of calls again; here
    // call 1 must fall in round 0 and call 2 in round 1.
    for (int round = 0; round < 2; ++round) {  // the second round finds no fault
      // Round 0 may have deleted the file, so it is laid down afresh. The fixture writes it
      // without passing the rules, or write:F.BIN:1 would be spent here.
      write("F.BIN", "0123456789");
      File f;
      int rc = op == "create" ? f.create("F.BIN") : f.open("F.BIN", platform::OpenMode::read_write);
      if (op == "open" || op == "create") {
        if (round == 0) got = rc;
        EXPECT_EQ(f.is_open(), round == 1) << rule;
        if (round == 0) continue;
      }
      char buffer[4];
      const long r = f.read(buffer, 4);
      if (op == "read" && round == 0) got = r < 0 ? f.last_error() : kFileOk;
      const long w = f.write("xy", 2);
      if (op == "write" && round == 0) got = w < 0 ? f.last_error() : kFileOk;
      rc = f.seek(0);
      if (op == "seek" && round == 0) got = rc;
      rc = f.close();
      if (op == "close" && round == 0) got = rc;
      EXPECT_FALSE(f.is_open());
      rc = platform::remove_file("F.BIN");
      if ((op == "delete" || op == "unlink") && round == 0) {
        got = rc;
        // A refused removal must leave the file in place; delete and unlink are two words for the
        // same call in the rules.
        EXPECT_TRUE(exists("F.BIN")) << rule;
      } else {
        EXPECT_EQ(rc, kFileOk) << rule << " round " << round;
      }
    }
    EXPECT_EQ(got, c.expected) << rule;
  }
}

// Truncate, sync and rename pass the rules like every other call; the budget
// follows a truncate, and a failed rename leaves both names as they were.
TEST_F(Faults, TruncateSyncAndRenameFailOnPurpose) {
  set("KARTOS_DRIVE_A", folder("a"));
  set("KARTOS_FAULTS", "truncate:*.CRD:1=EIO;sync:*.CRD:1=ENOSPC;rename:*.NEW:1=EIO;space:A=100");
  EXPECT_EQ(write_chunks("A:BOX.CRD", {std::string(100, 'x')}), std::vector<long>{100});
  File f;
  ASSERT_EQ(f.open("A:BOX.CRD", platform::OpenMode::read_write), kFileOk);
  EXPECT_EQ(f.truncate(40), kFileIoError);
  EXPECT_EQ(f.size(), 100);
  EXPECT_EQ(f.truncate(40), kFileOk);
  EXPECT_EQ(f.size(), 40);
  EXPECT_EQ(f.sync(), kFileNoSpace);
  EXPECT_EQ(f.sync(), kFileOk);
  // The write has to start at the end. From position 0 its first 40 bytes would overwrite old ones
  // at no cost, the other 30 would fit in the 60 free, and nothing would be cut.
  ASSERT_EQ(f.seek(0, platform::Whence::end), kFileOk);
  EXPECT_EQ(f.write(std::string(70, 'y').data(), 70), 60);  // the 60 bytes given back fit
  f.close();

  EXPECT_EQ(write_chunks("A:P.NEW", {"new"}), std::vector<long>{-1});  // the budget is used up
  set("KARTOS_FAULTS", "rename:*.NEW:1=EIO");
  EXPECT_EQ(write_chunks("A:P.NEW", {"new"}), std::vector<long>{3});
  write("a/P.OLD", "old");
  EXPECT_EQ(platform::rename_file("A:P.NEW", "A:P.OLD"), kFileIoError);
  EXPECT_EQ(read("a/P.OLD"), "old");
  EXPECT_EQ(platform::rename_file("A:p.new", "A:P.OLD"), kFileOk);
  EXPECT_EQ(read("a/P.OLD"), "new");
  EXPECT_FALSE(exists("a/P.NEW"));
  EXPECT_EQ(platform::sync_folder("A:P.OLD"), kFileOk);
}

TEST_F(Faults, AFailingCreateLeavesNoFile) {
  set("KARTOS_FAULTS", "create:OUT.*:1+=EIO");
  File f;
  EXPECT_EQ(f.create("A:Out.Txt"), kFileIoError);
  EXPECT_EQ(f.create("OUT.TXT"), kFileIoError);
  EXPECT_FALSE(exists("Out.Txt"));
  EXPECT_FALSE(exists("OUT.TXT"));
  EXPECT_EQ(f.create("OTHER.TXT"), kFileOk);
}

TEST_F(Faults, ACrashEndsTheProcessBeforeTheCall) {
  set("KARTOS_FAULTS", "write:*.crd:2=crash");
  // EXPECT_EXIT runs the writes in a child process, so the exit does not end the test program.
  // What the child wrote stays on disk, and the parent reads it: the first write alone, since the
  // second stopped before its first byte.
  EXPECT_EXIT(write_chunks("BOX.CRD", {"AAAA", "BBBB", "CCCC"}), ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(read("BOX.CRD"), "AAAA");
  set("KARTOS_FAULTS", "open:BOX.CRD:1=crash");
  EXPECT_EXIT(File().open("BOX.CRD", platform::OpenMode::read), ::testing::ExitedWithCode(99), "");
}

TEST_F(Faults, ATornWriteWritesPartThenEndsTheProcess) {
  set("KARTOS_FAULTS", "write:*.crd:2=torn:3");
  // Unlike with short:3, the caller never sees a result: 3 bytes of "BBBB" are written, the
  // process ends with 99, and "CCCC" is never tried. That leaves 4 + 3 bytes.
  EXPECT_EXIT(write_chunks("BOX.CRD", {"AAAA", "BBBB", "CCCC"}), ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(read("BOX.CRD"), "AAAABBB");
}

TEST_F(Faults, ASpaceBudgetLimitsWritesAndDiskSpaceAgrees) {
  set("KARTOS_DRIVE_A", folder("a"));
  set("KARTOS_DRIVE_B", folder("b"));
  set("KARTOS_FAULTS", "space:A=8192");
  struct statvfs sv {};
  ASSERT_EQ(statvfs(folder("a").c_str(), &sv), 0);
  // disk_space answers in units of the host file system, so the expected figures use the unit size
  // of the same folder. A budget of 8192 is 2 units of 4096; a part of a unit is dropped.
  const std::uint64_t unit = sv.f_frsize;
  auto free_units = [](int drive) {
    std::uint64_t total = 0, free = 0;
    EXPECT_EQ(platform::disk_space(drive, total, free), kFileOk);
    EXPECT_LE(free, total);
    return free;
  };
  EXPECT_EQ(free_units(1), 8192 / unit);

  std::vector<int> errors;
  const std::string big(6000, 'x');
  // 6000 bytes fit, then 8192 - 6000 = 2192 of the next 6000, then none. A write that can place
  // nothing returns -1, not 0, and the cut one already reports kFileNoSpace.
  EXPECT_EQ(write_chunks("A:BOX.CRD", {big, big, big}, &errors), (std::vector<long>{6000, 2192, -1}));
  EXPECT_EQ(errors, (std::vector<int>{kFileOk, kFileNoSpace, kFileNoSpace}));
  EXPECT_EQ(read("a/BOX.CRD").size(), 8192u);
  EXPECT_EQ(free_units(1), 0u);
  EXPECT_GT(free_units(2), 0u);  // another drive has its own room
  EXPECT_EQ(write_chunks("B:BOX.CRD", {big}), std::vector<long>{6000});

  // Overwriting in place needs no room; deleting gives the room back.
  File f;
  ASSERT_EQ(f.open("A:BOX.CRD", platform::OpenMode::read_write), kFileOk);
  EXPECT_EQ(f.write("yyyy", 4), 4);
  ASSERT_EQ(f.seek(0, platform::Whence::end), kFileOk);
  EXPECT_EQ(f.write("z", 1), -1);
  EXPECT_EQ(f.last_error(), kFileNoSpace);
  f.close();
  ASSERT_EQ(platform::remove_file("A:BOX.CRD"), kFileOk);
  EXPECT_EQ(free_units(1), 8192 / unit);
  // So does replacing a file.
  EXPECT_EQ(write_chunks("A:P.CCC", {std::string(8000, 'p')}), std::vector<long>{8000});
  // Two files of 8000 would exceed 8192, so this write is whole only if create frees the old bytes
  // first.
  EXPECT_EQ(write_chunks("A:P.CCC", {std::string(8000, 'q')}), std::vector<long>{8000});
  // And replacing it by cutting it to a few bytes.
  ASSERT_EQ(f.create_over("A:P.CCC", 10), kFileOk);
  // create_over kept 10 bytes and stands at position 0: the first 10 bytes overwrite them and 7990
  // take new room, 8000 in all.
  EXPECT_EQ(f.write(std::string(8000, 'r').data(), 8000), 8000);
  f.close();
  EXPECT_EQ(read("a/P.CCC"), std::string(8000, 'r'));
}

// create_over cuts an existing file to the bytes it keeps (all of a shorter
// one), creates a missing one empty, and is a create to the fault rules.
TEST_F(Faults, CreateOverKeepsAtMostItsBytes) {
  struct Case {
    const char* before;  // nullptr: no file
    long keep;
    const char* after;
  };
  for (const Case& c : {Case{nullptr, 4, ""}, Case{"abcdefgh", 4, "abcd"}, Case{"ab", 4, "ab"},
                        Case{"abcdefgh", 0, ""}, Case{"", 4, ""}}) {
    SCOPED_TRACE(c.before == nullptr ? "none" : c.before);
    ::unlink((path() / "K.BIN").c_str());
    if (c.before != nullptr) write("K.BIN", c.before);
    File f;
    ASSERT_EQ(f.create_over("K.BIN", c.keep), kFileOk);
    EXPECT_EQ(f.position(), 0);
    f.close();
    EXPECT_EQ(read("K.BIN"), c.after);
  }
  set("KARTOS_FAULTS", "create:K.BIN:2=EIO");
  write("K.BIN", "abcdefgh");
  File f;
  // Uses up create call 1 of the rule, so that create_over below is call 2 and meets the fault.
  ASSERT_EQ(f.create("K.BIN"), kFileOk);
  f.close();
  write("K.BIN", "abcdefgh");
  EXPECT_EQ(f.create_over("K.BIN", 4), kFileIoError);
  EXPECT_EQ(read("K.BIN"), "abcdefgh");  // untouched
}

TEST_F(Faults, TheTraceListsEveryOperationOfAJob) {
  const std::string trace = (path() / "trace.log").string();
  set("KARTOS_FAULTS_TRACE", trace);
  set("KARTOS_FAULTS", "read:JOB.TXT:2=short:2");
  {
    File f;
    ASSERT_EQ(f.create("A:JOB.TXT"), kFileOk);
    f.write("hello", 5);
    f.write("world", 5);
    // Four back from the end of 10 bytes is 6, and the trace shows this resulting position, not
    // the -4.
    f.seek(-4, platform::Whence::end);
    char buffer[8];
    f.read(buffer, 8);
    f.seek(1);
    f.read(buffer, 8);
  }  // closed by going out of scope
  platform::remove_file("A:JOB.TXT");
  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "create A:JOB.TXT 0 0\n"
            "write A:JOB.TXT 0 5\n"
            "write A:JOB.TXT 5 5\n"
            "seek A:JOB.TXT 6 0\n"
            "read A:JOB.TXT 6 8\n"
            "seek A:JOB.TXT 1 0\n"
            "read A:JOB.TXT 1 8 FAULT short:2\n"
            "close A:JOB.TXT 0 0\n"
            "delete A:JOB.TXT 0 0\n");
}

TEST_F(Faults, MalformedRulesAreRefused) {
  set("KARTOS_DRIVE_A", folder("a"));
  // Refused are a missing, zero or non-numeric call number, an unknown operation or error, an
  // empty pattern or byte count, a budget for B while only A is set, more free than total space,
  // and a list in which just one rule is bad.
  for (const char* rules : {"write:*.crd=EIO", "write:*.crd:0=EIO", "write:*.crd:x=EIO", "frob:*:1=EIO",
                            "write:*:1=EPERM", "write:*:1=short:", "write::1=EIO", "space:B=10", "space:A=lots",
                            "disk:A=5/10", "disk:A=5", "ENOSPC", "write:*:1=EIO;oops"}) {
    setenv("KARTOS_FAULTS", rules, 1);
    std::string error;
    EXPECT_FALSE(platform::faults::reload(error)) << rules;
    EXPECT_FALSE(error.empty()) << rules;
  }
  for (const char* rules : {"", ";", " write:*.crd:3+=ENOSPC ; space:A=4096 ", "close:[ab]*.?:7=torn:1"}) {
    setenv("KARTOS_FAULTS", rules, 1);
    std::string error;
    EXPECT_TRUE(platform::faults::reload(error)) << rules << ": " << error;
  }
}

}  // namespace
}  // namespace platform_test
