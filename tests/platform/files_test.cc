// The file layer on real folders: drive letters, case-insensitive names, "..",
// text and binary modes, identities, directory search and disk space.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/entry.h"
#include "platform/files.h"
#include "tests/platform/platform_fixture.h"

namespace platform_test {
namespace {

using platform::File;
using platform::FileKind;
using platform::OpenMode;

// The whole file as the program sees it, or "<error N>".
std::string contents(const std::string& name, FileKind kind = FileKind::binary) {
  File f;
  if (int rc = f.open(name, OpenMode::read, kind); rc != platform::kFileOk) return "<error " + std::to_string(rc) + ">";
  std::string out;
  char buffer[7];  // small, so that reads cross the SUB and CR handling
  for (long n; (n = f.read(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

// Returns the create's error, -1 for a short write, or the result of close, so that a failure at
// the close is not lost.
int make(const std::string& name, std::string_view bytes, FileKind kind = FileKind::binary) {
  File f;
  if (int rc = f.create(name, kind); rc != platform::kFileOk) return rc;
  if (f.write(bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) return -1;
  return f.close();
}

using Files = PlatformTest;

TEST_F(Files, EveryLetterIsTheCurrentFolderWhenNoDriveIsSet) {
  write("NOTE.TXT", "here");
  for (const char* name : {"A:NOTE.TXT", "z:note.txt", "NOTE.TXT", "C:\\NOTE.TXT", "q:./Note.Txt"})
    EXPECT_EQ(contents(name), "here") << name;
  std::uint64_t total = 0, free = 0;
  EXPECT_EQ(platform::disk_space(26, total, free), platform::kFileOk);
}

TEST_F(Files, OnlyTheLettersGivenExistOnceOneIsSet) {
  set("KARTOS_DRIVE_A", folder("a"));
  set("KARTOS_DRIVE_C", folder("c"));
  set("KARTOS_DRIVE_B", "");  // empty counts as not set
  write("a/F.TXT", "on a");
  write("c/F.TXT", "on c");
  write("F.TXT", "current");
  struct Case {
    const char* name;
    const char* expected;
  };
  // A letter without a folder gives error 1; a name that is wrong in form, such as a digit for the
  // drive, a bare drive or a second colon, gives 3. A name without a letter still means the
  // current folder.
  for (const Case& c : {Case{"A:F.TXT", "on a"}, Case{"c:f.txt", "on c"}, Case{"F.TXT", "current"},
                        Case{"B:F.TXT", "<error 1>"}, Case{"D:F.TXT", "<error 1>"}, Case{"1:F.TXT", "<error 3>"},
                        Case{"A:", "<error 3>"}, Case{"A:X:F.TXT", "<error 3>"}})
    EXPECT_EQ(contents(c.name), c.expected) << c.name;
  EXPECT_EQ(make("B:NEW.TXT", "x"), platform::kFileNotFound);
  EXPECT_FALSE(platform::file_exists("B:F.TXT"));
  std::uint64_t total = 0, free = 0;
  // 2 is B, whose empty setting counts as none; 27 and -1 are no letters at all.
  EXPECT_EQ(platform::disk_space(2, total, free), -2);
  EXPECT_EQ(platform::disk_space(27, total, free), -2);
  EXPECT_EQ(platform::disk_space(-1, total, free), -2);
  EXPECT_EQ(platform::disk_space(3, total, free), platform::kFileOk);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  set("KARTOS_DRIVE_C", (path() / "missing").string());
  // A drive set to a folder that does not exist answers like one not set.
  EXPECT_EQ(platform::disk_space(3, total, free), -2);
}

TEST_F(Files, NamesMatchWhateverTheirCaseAndNewFilesKeepTheirs) {
  set("KARTOS_DRIVE_A", folder("a"));
  write("a/Boxes/Letters.Crd", "letters");
  // Three files whose names differ in case alone, so the test needs a host file system that tells
  // case apart.
  write("a/memo.doc", "lower");
  write("a/MEMO.DOC", "upper");
  write("a/Memo.Doc", "mixed");
  for (const char* name : {"A:\\BOXES\\LETTERS.CRD", "a:boxes/letters.crd", "A:/bOXES\\lETTERS.cRD"})
    EXPECT_EQ(contents(name), "letters") << name;
  EXPECT_EQ(contents("A:memo.doc"), "lower");  // the exact spelling wins
  EXPECT_EQ(contents("A:MEMO.DOC"), "upper");
  // Capitals sort before small letters, so MEMO.DOC comes before Memo.Doc and memo.doc.
  EXPECT_EQ(contents("A:mEMO.dOC"), "upper");  // else the first in byte order
  EXPECT_EQ(contents("A:BOXES\\NONE.CRD"), "<error 1>");
  EXPECT_EQ(contents("A:NOWHERE\\LETTERS.CRD"), "<error 1>");
  EXPECT_EQ(contents("A:BOXES"), "<error 2>");  // a folder is not a file

  ASSERT_EQ(make("A:BOXES\\New.Crd", "n"), platform::kFileOk);
  EXPECT_TRUE(exists("a/Boxes/New.Crd"));
  // Writing an existing file through another spelling replaces it, not a twin.
  ASSERT_EQ(make("A:boxes\\LETTERS.CRD", "replaced"), platform::kFileOk);
  EXPECT_EQ(read("a/Boxes/Letters.Crd"), "replaced");
  EXPECT_FALSE(exists("a/Boxes/LETTERS.CRD"));
  ASSERT_EQ(platform::remove_file("a:BOXES\\NEW.CRD"), platform::kFileOk);
  EXPECT_FALSE(exists("a/Boxes/New.Crd"));
  EXPECT_EQ(platform::remove_file("A:BOXES\\NEW.CRD"), platform::kFileNotFound);
}

TEST_F(Files, DotDotNeverClimbsAboveTheDrivesFolder) {
  set("KARTOS_DRIVE_A", folder("a"));
  folder("a/sub");
  write("SECRET", "outside");
  write("a/SECRET", "inside");
  // At the top a further ".." stays where it is: SUB\..\.. goes into sub, back to a and no higher.
  // The other SECRET lies one level up and would show a climb.
  for (const char* name : {"A:..\\SECRET", "A:..\\..\\..\\SECRET", "A:SUB\\..\\..\\SECRET", "A:/../SECRET"})
    EXPECT_EQ(contents(name), "inside") << name;
  ASSERT_EQ(make("A:..\\..\\OUT", "o"), platform::kFileOk);
  EXPECT_TRUE(exists("a/OUT"));
  EXPECT_FALSE(exists("OUT"));
}

TEST_F(Files, TextModeWritesCrLfAndReadsUpToSub) {
  ASSERT_EQ(make("T.TXT", "one\ntwo\n\nend", FileKind::text), platform::kFileOk);
  EXPECT_EQ(read("T.TXT"), "one\r\ntwo\r\n\r\nend");
  write("R.TXT", "a\r\nbc\r\ndefghij\r\n\x1Atail\r\n");
  EXPECT_EQ(contents("R.TXT", FileKind::text), "a\nbc\ndefghij\n");
  EXPECT_EQ(contents("R.TXT"), "a\r\nbc\r\ndefghij\r\n\x1Atail\r\n");
  // Covers CR, LF, SUB and NUL, which binary mode must pass unchanged.
  const std::string all_bytes = [] {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }();
  ASSERT_EQ(make("B.BIN", all_bytes), platform::kFileOk);
  EXPECT_EQ(read("B.BIN"), all_bytes);

  // The position stays at the SUB: a seek past it reads on.
  File f;
  ASSERT_EQ(f.open("R.TXT", OpenMode::read, FileKind::text), platform::kFileOk);
  char buffer[64];
  // The text is 2 + 3 + 8 = 13 bytes without the CRs; in the file the same part takes 3 + 4 + 9 =
  // 16, so position 16 is the SUB itself.
  EXPECT_EQ(f.read(buffer, sizeof buffer), 13);
  EXPECT_EQ(f.read(buffer, sizeof buffer), 0);
  EXPECT_EQ(f.position(), 16);
  ASSERT_EQ(f.seek(1, platform::Whence::current), platform::kFileOk);
  // One past the SUB, the 6 bytes of the tail line come back as 5, without the CR.
  EXPECT_EQ(f.read(buffer, sizeof buffer), 5);
}

TEST_F(Files, AFileOnlyReadIsOpenedReadOnly) {
  write("RO.DAT", "data");
  ::chmod((path() / "RO.DAT").c_str(), 0444);
  File f;
  ASSERT_EQ(f.open("RO.DAT", OpenMode::read), platform::kFileOk);
  EXPECT_EQ(f.write("x", 1), -1);
  EXPECT_EQ(read("RO.DAT"), "data");
  // The superuser is not held back by mode 0444, so the refusal is expected of other users only.
  if (geteuid() != 0) {
    EXPECT_EQ(f.open("RO.DAT", OpenMode::read_write), platform::kFileAccessDenied);
  }
}

TEST_F(Files, IdentityComparesFilesNotSpellings) {
  set("KARTOS_DRIVE_A", folder("box"));
  set("KARTOS_DRIVE_B", folder("box"));
  set("KARTOS_DRIVE_C", folder("other"));
  write("box/LETTERS.CRD", "1");
  write("other/LETTERS.CRD", "1");
  // A and B are the same folder, so both names lead to one file. The file on C has the same name
  // and bytes and must still differ.
  const platform::FileIdentity a = platform::file_identity("A:LETTERS.CRD");
  ASSERT_TRUE(a.valid);
  EXPECT_EQ(a, platform::file_identity("b:letters.crd"));
  EXPECT_NE(a, platform::file_identity("C:LETTERS.CRD"));
  EXPECT_FALSE(platform::file_identity("A:NONE.CRD").valid);
  File f;
  ASSERT_EQ(f.open("B:Letters.Crd", OpenMode::read), platform::kFileOk);
  EXPECT_EQ(f.identity(), a);
}

TEST_F(Files, DirectorySearchListsFittingNamesSortedAsOnThePc) {
  set("KARTOS_DRIVE_A", folder("a"));
  for (const char* name : {"MEMO1.DOC", "memo2.doc", "LETTER.DOC", "REPORT.TXT", "CARDS.CRD", "cards22.crd",
                           "NOEXT", "MEMOIRS.DOC", "RO.DOC",
                           // names that do not fit 8.3
                           "longername.doc", "a.b.doc", "My File.doc", "X.DOCX", ".hidden", "TRAIL.", "plus+.doc",
                           "caf\xe9.doc"})  // not UTF-8: not a name the programs can give
    write(std::string("a/") + name, "x");
  ::chmod((path() / "a/RO.DOC").c_str(), 0444);
  // A folder whose name fits the pattern must not be listed, unlike RO.DOC, which is a plain file
  // that is read-only.
  folder("a/FOLDER.DOC");
  write("a/Sub/INNER.DOC", "x");

  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  };
  // Results are 11 characters in capitals: the name padded to 8, then the extension padded to 3,
  // without a dot. A "?" also fits a blank, so MEMO?.DOC would take MEMO.DOC but not MEMOIRS.DOC,
  // and *.? takes an empty extension but not one of three letters. A pattern without a dot asks
  // for an empty extension.
  const Case cases[] = {
      {"A:????????.DOC", {"LETTER  DOC", "MEMO1   DOC", "MEMO2   DOC", "MEMOIRS DOC", "RO      DOC"}},
      {"A:*.CRD", {"CARDS   CRD", "CARDS22 CRD"}},
      {"a:memo*.doc", {"MEMO1   DOC", "MEMO2   DOC", "MEMOIRS DOC"}},
      {"A:MEMO?.DOC", {"MEMO1   DOC", "MEMO2   DOC"}},
      {"A:*", {"NOEXT      "}},
      {"A:*.*",
       {"CARDS   CRD", "CARDS22 CRD", "LETTER  DOC", "MEMO1   DOC", "MEMO2   DOC", "MEMOIRS DOC", "NOEXT      ",
        "REPORT  TXT", "RO      DOC"}},
      {"A:*.?", {"NOEXT      "}},
      {"A:R*.T*", {"REPORT  TXT"}},
      {"A:MEMO*X.DOC", {"MEMO1   DOC", "MEMO2   DOC", "MEMOIRS DOC"}},  // after "*" the part is ignored
      {"A:\\SUB\\*.DOC", {"INNER   DOC"}},
      {"A:sub/*.DOC", {"INNER   DOC"}},
      {"A:*.XYZ", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    // A folder with no fitting name is a success with an empty list; a missing folder, below, is
    // an error.
    EXPECT_EQ(platform::find_files(c.pattern, names), platform::kFileOk) << c.pattern;
    EXPECT_EQ(names, c.expected) << c.pattern;
  }
  // The stale entry shows that a failed search empties the list as well.
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(platform::find_files("A:NOWHERE\\*.DOC", names), platform::kFileNotFound);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(platform::find_files("B:*.DOC", names), platform::kFileNotFound);
}

TEST_F(Files, DirectorySearchListsOneNameForSpellingsThatDifferInCase) {
  write("MEMO.DOC", "1");
  write("memo.doc", "2");
  std::vector<std::string> names;
  ASSERT_EQ(platform::find_files("*.DOC", names), platform::kFileOk);
  // Both spellings come out as the same capitals, so two host files give one entry.
  EXPECT_EQ(names, std::vector<std::string>{"MEMO    DOC"});
}

// With host names the search gives what to open without a second look-up: a
// link to a file is listed under its own name, a link to a folder is not,
// and names whose host spellings differ only in case get no host name (the
// look-up by name chooses). A file opened so goes by the program's name for
// the fault rules.
TEST_F(Files, DirectorySearchGivesHostNamesToOpenWithoutALookUp) {
  write("Memo.doc", "m");
  write("LETTER.DOC", "1");
  write("letter.doc", "2");
  folder("SUB");
  ASSERT_EQ(::symlink("Memo.doc", (path() / "LINK.DOC").c_str()), 0);
  ASSERT_EQ(::symlink("SUB", (path() / "DIRLINK.DOC").c_str()), 0);
  std::vector<std::string> names, hosts;
  platform::FoundFolder found;
  ASSERT_EQ(platform::find_files("*.DOC", names, hosts, found), platform::kFileOk);
  EXPECT_EQ(names, (std::vector<std::string>{"LETTER  DOC", "LINK    DOC", "MEMO    DOC"}));
  EXPECT_EQ(hosts, (std::vector<std::string>{"", "LINK.DOC", "Memo.doc"}));
  // A file found and read keeps its access time (here one before its
  // change, which a read would otherwise move on).
  const std::string memo = (path() / "Memo.doc").string();
  struct stat st {};
  ASSERT_EQ(::stat(memo.c_str(), &st), 0);
  const timespec times[2] = {{st.st_mtim.tv_sec - 100, 0}, {st.st_mtim.tv_sec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, memo.c_str(), times, 0), 0);
  File f;
  ASSERT_EQ(f.open_found("MEMO.DOC", found, hosts[2]), platform::kFileOk);
  char byte = 0;
  EXPECT_EQ(f.read(&byte, 1), 1);
  EXPECT_EQ(byte, 'm');
  ASSERT_EQ(::stat(memo.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_EQ(f.name(), "MEMO.DOC");
  EXPECT_EQ(f.host_path(), found.path() + "/Memo.doc");
  EXPECT_EQ(f.open_found("LINK.DOC", found, hosts[1]), platform::kFileOk);
  EXPECT_EQ(f.read(&byte, 1), 1);
  EXPECT_EQ(byte, 'm');
  // The folder searched is held: renamed after the search, it still gives
  // the files found in it.
  folder("SUB");
  write("SUB/NOTE.DOC", "n");
  platform::FoundFolder sub;
  std::vector<std::string> sub_names, sub_hosts;
  ASSERT_EQ(platform::find_files("SUB\\*.DOC", sub_names, sub_hosts, sub), platform::kFileOk);
  ASSERT_EQ(sub_hosts, std::vector<std::string>{"NOTE.DOC"});
  ASSERT_EQ(::rename("SUB", "MOVED"), 0);
  EXPECT_EQ(f.open_found("SUB\\NOTE.DOC", sub, sub_hosts[0]), platform::kFileOk);
  EXPECT_EQ(f.read(&byte, 1), 1);
  EXPECT_EQ(byte, 'n');
  set("KARTOS_FAULTS", "open:memo.doc:1=EIO");
  EXPECT_EQ(f.open_found("MEMO.DOC", found, hosts[2]), platform::kFileIoError);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(platform::find_files("NOWHERE\\*.DOC", names, hosts, found), platform::kFileNotFound);
  EXPECT_FALSE(found.is_open());
}

// Files only read and closed together: each descriptor goes when the batch
// closes (when full, when asked, at its end), and only the batch's own go,
// though other files hold the numbers between them. A file written is closed
// at once. The fault rules and the counts see each close when it is asked.
TEST_F(Files, FilesClosedTogetherCloseOnlyTheirOwnDescriptors) {
  for (const char* n : {"A.DAT", "B.DAT", "C.DAT", "D.DAT"}) write(n, n);
  const auto open_descriptors = [] {
    long n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const long before = open_descriptors();
  platform::CloseBatch batch;
  File a, b, c, d;
  for (auto [f, n] : {std::pair{&a, "A.DAT"}, {&b, "B.DAT"}, {&c, "C.DAT"}, {&d, "D.DAT"}})
    ASSERT_EQ(f->open(n, OpenMode::read), platform::kFileOk) << n;
  EXPECT_EQ(a.close_into(batch), platform::kFileOk);
  EXPECT_EQ(c.close_into(batch), platform::kFileOk);
  EXPECT_EQ(d.close_into(batch), platform::kFileOk);
  EXPECT_FALSE(a.is_open() || c.is_open() || d.is_open());
  EXPECT_EQ(open_descriptors(), before + 4);
  batch.flush();
  EXPECT_EQ(open_descriptors(), before + 1);
  char byte = 0;
  EXPECT_EQ(b.read(&byte, 1), 1);
  EXPECT_EQ(byte, 'B');
  // A full batch closes what it holds before it takes more.
  for (int i = 0; i < 70; ++i) {
    ASSERT_EQ(a.open("A.DAT", OpenMode::read), platform::kFileOk);
    ASSERT_EQ(a.close_into(batch), platform::kFileOk);
  }
  EXPECT_EQ(open_descriptors(), before + 1 + 70 - 64);
  File w;
  ASSERT_EQ(w.create("W.DAT"), platform::kFileOk);
  ASSERT_EQ(w.write("w", 1), 1);
  EXPECT_EQ(w.close_into(batch), platform::kFileOk);
  EXPECT_EQ(open_descriptors(), before + 1 + 70 - 64);
  EXPECT_EQ(read("W.DAT"), "w");
  set("KARTOS_FAULTS", "close:C.DAT:1=EIO");
  platform::reset_file_counters();
  ASSERT_EQ(c.open("C.DAT", OpenMode::read), platform::kFileOk);
  EXPECT_EQ(c.close_into(batch), platform::kFileIoError);
  EXPECT_FALSE(c.is_open());
  EXPECT_EQ(platform::file_counters("C.DAT").close.calls, 1);
  {
    platform::CloseBatch last;
    ASSERT_EQ(d.open("D.DAT", OpenMode::read), platform::kFileOk);
    EXPECT_EQ(d.close_into(last), platform::kFileOk);
  }
  batch.flush();
  EXPECT_EQ(open_descriptors(), before + 1);
}

// Name bytes above 127 (code page 437, as typed) are UTF-8 on the host, and
// directory search turns them back; host names that are not UTF-8, or hold a
// character the code page lacks, are not listed.
TEST_F(Files, NamesAbove127AreUtf8OnTheHost) {
  // Only the name is converted: 0x82 becomes the two UTF-8 bytes of é, while 0xE9 in the contents
  // is stored as it is.
  ASSERT_EQ(make("CAF\x82.KTX", "caf\xe9"), platform::kFileOk);
  ASSERT_EQ(make("A:\xE1\x94\xFF.KTX", "ss"), platform::kFileOk);
  EXPECT_EQ(read("CAF\xC3\xA9.KTX"), "caf\xe9");                   // é
  EXPECT_EQ(read("\xC3\x9F\xC3\xB6\xC2\xA0.KTX"), "ss");           // ß, ö, no-break space
  EXPECT_EQ(contents("caf\x82.ktx"), "caf\xe9");
  // A lone 0x82 is not valid UTF-8, and the code page has no euro sign, so neither file is listed
  // below.
  write("RAW\x82.KTX", "not UTF-8");
  write("\xE2\x82\xAC.KTX", "euro");
  std::vector<std::string> names;
  ASSERT_EQ(platform::find_files("*.KTX", names), platform::kFileOk);
  // Back in the code page a character is one byte, so CAF\x82 is 4 bytes and takes 4 blanks to
  // reach 8.
  EXPECT_EQ(names, (std::vector<std::string>{"CAF\x82    KTX", "\xE1\x94\xFF     KTX"}));
  ASSERT_EQ(platform::find_files("CAF\x82.*", names), platform::kFileOk);
  EXPECT_EQ(names.size(), 1u);
}

TEST_F(Files, DiskPercentFromTheSpaceReported) {
  set("KARTOS_DRIVE_A", folder("a"));
  set("KARTOS_DRIVE_B", folder("b"));
  struct Case {
    const char* faults;
    int drive;
    int expected;
  };
  // The rule gives total and free, the result is the percentage in use, rounded down: 975 of 1000
  // is 97.5, given as 97, and 2 of 3 gives 66. A total of 0 counts as full, as does a budget of 0
  // on B. An EIO gives -1 and a letter without a folder -2.
  for (const Case& c : {Case{"disk:A=1000/25", 1, 97}, Case{"disk:A=1000/0", 1, 100}, Case{"disk:A=1000/1000", 1, 0},
                        Case{"disk:A=3/1", 1, 66}, Case{"disk:A=0/0", 1, 100}, Case{"disk:A=EIO", 1, -1},
                        Case{"", 3, -2}, Case{"space:B=0", 2, 100}}) {
    set("KARTOS_FAULTS", c.faults);
    EXPECT_EQ(console::disk_percent(c.drive), c.expected) << c.faults << " drive " << c.drive;
  }
  set("KARTOS_FAULTS", "disk:A=EIO");
  const int b = console::disk_percent(2);  // a rule for A leaves B alone
  EXPECT_TRUE(b >= 0 && b <= 100) << b;
}

}  // namespace
}  // namespace platform_test
