// The file layer's operation counters: what a short job of file calls adds to
// the counts of the names a glob selects.
#include <functional>
#include <string>

#include "platform/files.h"
#include "tests/platform/platform_fixture.h"

namespace platform_test {
namespace {

using platform::File;
using platform::FileCounters;
using platform::FileKind;
using platform::OpCount;
using platform::OpenMode;

// "OP CALLS/BYTES" for each operation with any call, e.g. "open 1/0 read 2/64".
std::string text(const FileCounters& c) {
  std::string out;
  auto one = [&out](const char* what, const OpCount& o) {
    // An operation without calls is left out, so an expected text also says that none of the
    // others listed here took place. The order is fixed, not that of the calls.
    if (o.calls == 0 && o.bytes == 0) return;
    if (!out.empty()) out += ' ';
    out += std::string(what) + " " + std::to_string(o.calls) + "/" + std::to_string(o.bytes);
  };
  one("open", c.open);
  one("create", c.create);
  one("read", c.read);
  one("write", c.write);
  one("seek", c.seek);
  one("close", c.close);
  return out;
}

using FileCountersTest = PlatformTest;

TEST_F(FileCountersTest, AJobGivesTheseCounts) {
  struct Case {
    const char* what;
    std::function<void()> job;
    const char* glob;
    const char* expected;
  };
  write("DATA.BIN", std::string(100, 'x'));
  // The literal is split because the a of "after" would otherwise be read as part of the hex
  // escape.
  write("NOTE.TXT", "a\r\nb\r\n\x1A" "after");
  char buffer[64];
  const Case cases[] = {
      {"open, two reads to the end, a seek, a read, close",
       [&] {
         File f;
         f.open("DATA.BIN", OpenMode::read);
         f.read(buffer, 64);
         f.read(buffer, 64);  // 36 bytes
         f.seek(90);
         // The counts take the bytes a read returned, not the 64 asked for: 64 + 36 + 10 = 110.
         f.read(buffer, 64);  // 10 bytes
         f.close();
       },
       "data.bin", "open 1/0 read 3/110 seek 1/0 close 1/0"},
      {"one name however it is spelt; the destructor's close counts once",
       [&] {
         { File f; f.open("a:Data.Bin", OpenMode::read); f.read(buffer, 8); }
         { File f; f.open("C:\\.\\DATA.BIN", OpenMode::read_write); f.seek(0, platform::Whence::end); f.close(); f.close(); }
       },
       "DATA.BIN", "open 2/0 read 1/8 seek 1/0 close 2/0"},
      {"create and text writes count the program's bytes",
       [&] {
         File f;
         f.create("OUT.TXT", FileKind::text);
         // The file gets 11 bytes with the two CRs added, but the count is the program's 8 + 1 =
         // 9.
         f.write("one\ntwo\n", 8);
         f.write("x", 1);
       },
       "out.txt", "create 1/0 write 2/9 close 1/0"},
      {"text reads count the bytes after CR is dropped, up to the SUB",
       [&] {
         File f;
         f.open("NOTE.TXT", OpenMode::read, FileKind::text);
         // Returns 4 bytes, two letters and two LFs; the second read stops at the SUB with 0 bytes
         // yet still counts as a call.
         f.read(buffer, 64);
         f.read(buffer, 64);
       },
       "NOTE.TXT", "open 1/0 read 2/4 close 1/0"},
      {"a failed open is a call; calls on the closed file are not counted",
       [&] {
         File f;
         f.open("MISSING.BIN", OpenMode::read);
         f.read(buffer, 8);
         f.seek(0);
         f.close();
       },
       "missing.bin", "open 1/0"},
      {"a glob sums the names it matches and no others",
       [&] {
         // 10 + 20 = 30 bytes for the two .IDX names; the 40 of ONE.CRD stay out.
         File a, b, c;
         a.create("ONE.IDX");
         a.write(buffer, 10);
         b.create("TWO.IDX");
         b.write(buffer, 20);
         c.create("ONE.CRD");
         c.write(buffer, 40);
       },
       "*.idx", "create 2/0 write 2/30 close 2/0"},
  };
  for (const Case& c : cases) {
    // Two jobs read DATA.BIN, so without the reset the second would include the counts of the
    // first.
    platform::reset_file_counters();
    c.job();
    // Asked after the job has returned, when its destructors have added their closes.
    EXPECT_EQ(text(platform::file_counters(c.glob)), c.expected) << c.what;
  }
}

TEST_F(FileCountersTest, AResetZeroesTheCountsOfAFileLeftOpen) {
  write("KEEP.BIN", std::string(50, 'k'));
  File f;
  ASSERT_EQ(f.open("KEEP.BIN", OpenMode::read), platform::kFileOk);
  char buffer[16];
  platform::reset_file_counters();
  f.read(buffer, sizeof buffer);
  const FileCounters before = platform::file_counters("KEEP.BIN");
  EXPECT_EQ(before.read, (OpCount{1, 16}));
  platform::reset_file_counters();
  EXPECT_EQ(text(platform::file_counters("*")), "");
  f.read(buffer, sizeof buffer);
  f.read(buffer, sizeof buffer);
  // The two reads since the reset, 2 x 16, not the three since the open.
  EXPECT_EQ(platform::file_counters("keep.*").read, (OpCount{2, 32}));
  // before is a snapshot that the reset did not touch, so 2/32 less 1/16 gives 1/16.
  EXPECT_EQ((platform::file_counters("KEEP.BIN") - before).read, (OpCount{1, 16}));
}

}  // namespace
}  // namespace platform_test
