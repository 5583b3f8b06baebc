// The manual pages: each formats without a warning and says what a user needs
// and might get wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/tmux_pane.h"

namespace {

// Pairs a page's file name in man/ with the texts looked for in that page alone. A text here must
// have single spaces and stay within one formatted line, since only runs of spaces are squeezed
// before the search and line ends are kept.
struct Page {
  const char* file;
  std::vector<const char*> says;  // texts the formatted page must hold
};

TEST(ManPages, FormatCleanlyAndSayWhatMatters) {
  // A non-zero status from the shell means groff could not be run, so the test is skipped instead
  // of failing on a machine without it. The output is thrown away because only the status counts.
  if (std::system("groff -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
  // These texts are required of each page in the table below. Adjacent literals without a comma
  // join into one text, so a missing or extra comma changes what is searched for.
  const std::vector<const char*> every_page = {"EXIT STATUS",
                                               "2 for an argument the program does not take, or when KARTOS_FAULTS is "
                                               "malformed",
                                               "99 when",
                                               "end it by that signal",
                                               "SEE ALSO",
                                               "set -s escape-time 10",
                                               "(or -h)"};
  // boxtool.1 and KARTOS.7 are left out because the texts above are not asked of them; each has a
  // test of its own with its own list.
  const Page pages[] = {
      {"KAVU.1", {"KAVUXXX1(1), KAVUXXX2(1), KAVUXXX3(1), KAVUXXX4(1), CARDAID(1), setup(1)"}},
      {"KAVUXXX4.1", {"one line with its count", "at a name entry, end the program", "RETURN does what Alt-F10 does"}},
      {"CARDAID.1", {"is replaced"}},
      {"KAVUXXX1.1", {"DOCUMENT CATALOGING", "notes on lines 14-23 of the back stay", "writes nothing to the box",
                      "without deletion and summary"}},
      {"KAVUXXX3.1", {"File may not be copied to itself", "takes the place of the old one only when the copy is finished",
                      "the partial target is deleted"}},
      {"KAVUXXX2.1", {"Replace? Enter y or n:", "leaves an existing output as it was", "cards written whole"}},
      {"setup.1", {"written to kartos.pas when setup ends", "arrows, RETURN", "Y, N", "Create a new KARTOS.PAS (Y/N)?",
                   "kartos.old"}},
  };
  for (const Page& page : pages) {
    const std::string path = (harness::source_dir() / "man" / page.file).string();
    // -ww turns on all of groff's warnings and -z suppresses the formatted page, so with stderr
    // joined to stdout the string holds diagnostics only, and a clean page gives an empty one.
    const std::string warnings = harness::run_command("groff -ww -man -Tutf8 -z " + path + " 2>&1");
    EXPECT_EQ(warnings, "") << page.file;
    // Formatted without hyphenation or adjustment, one paragraph a line, so
    // that the texts can be looked for.
    std::string text = harness::run_command("groff -man -Tutf8 -rLL=1000n -rHY=0 -P-cbou " + path + " 2>/dev/null");
    // Each pass shortens the first run of blanks by one and searches again from the start: "a   b"
    // takes two passes to become "a b". The position is assigned in the condition before the body
    // uses it.
    for (std::size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
    // A fresh copy for each page, so that one page's own texts are not demanded of the next.
    std::vector<const char*> says = every_page;
    says.insert(says.end(), page.says.begin(), page.says.end());
    for (const char* said : says) EXPECT_NE(text.find(said), std::string::npos) << page.file << ": " << said;
    EXPECT_EQ(text.find("set set"), std::string::npos) << page.file;
    // Nothing but what is installed: the other pages, never the source tree's files.
    EXPECT_EQ(text.find("README"), std::string::npos) << page.file;
    EXPECT_EQ(text.find("ESC does the same"), std::string::npos) << page.file;
  }
}

// Every page leads to the suite's page and to boxtool, and to nothing that
// is not installed.
TEST(ManPages, SeeAlsoTheSuiteAndBoxtool) {
  // This test reads the pages' source, not their formatted form, so it needs no groff and is never
  // skipped for want of it.
  for (const char* page : {"KAVU.1", "KAVUXXX1.1", "KAVUXXX2.1", "KAVUXXX3.1", "KAVUXXX4.1", "CARDAID.1", "setup.1",
                           "boxtool.1", "KARTOS.7"}) {
    const std::string text = harness::read_text(harness::source_dir() / "man" / page);
    // The heading with its newline is 13 characters, so see + 13 below is the start of the line
    // after it. The extracted text is the heading and that one line; a reference on a later line
    // would not be found.
    const std::size_t see = text.find(".SH SEE ALSO\n");
    // This must stop the test: with no heading, see is npos and the substr below would throw.
    ASSERT_NE(see, std::string::npos) << page;
    const std::string names = text.substr(see, text.find('\n', see + 13) - see);
    // The page name is a char pointer; making it a string compares the characters, not the
    // addresses. A page is not required to refer to itself.
    if (std::string(page) != "KARTOS.7") {
      EXPECT_NE(names.find("KARTOS(7)"), std::string::npos) << page;
    }
    if (std::string(page) != "boxtool.1") {
      EXPECT_NE(names.find("boxtool(1)"), std::string::npos) << page;
    }
    EXPECT_EQ(text.find("README"), std::string::npos) << page;
  }
}

// boxtool's page: a shell tool, without the programs' terminal notes.
TEST(ManPages, BoxtoolFormatsCleanlyAndSaysWhatMatters) {
  if (std::system("groff -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
  const std::string path = (harness::source_dir() / "man" / "boxtool.1").string();
  EXPECT_EQ(harness::run_command("groff -ww -man -Tutf8 -z " + path + " 2>&1"), "");
  // The long line length keeps a paragraph on one line, so no text is split by a line end. The -P
  // options go to the terminal driver and turn off colour escapes and overstriking, which would
  // otherwise put extra bytes inside bold or underlined words.
  std::string text = harness::run_command("groff -man -Tutf8 -rLL=1000n -rHY=0 -P-cbou " + path + " 2>/dev/null");
  for (std::size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
  for (const char* said : {"EXIT STATUS", "2 when KARTOS_FAULTS is malformed", "99 when", "SEE ALSO",
                           "number,colour,line0,...,line23", "--force", "FILE.part", "N added, M refused",
                           "line and column", "0xFF as the no-break space U+00A0", "card_search MATCH",
                           "--subject-exact TEXT", "--date FROM[..TO]", "not a date: 31/12/87",
                           "1 when find found no card"}) {
    EXPECT_NE(text.find(said), std::string::npos) << said;
  }
}

}  // namespace

namespace {

// The suite's page, and the install: the programs in DIR/bin, the pages
// where man finds them.
TEST(ManPages, SuitePageFormatsCleanly) {
  if (std::system("groff -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
  const std::string path = (harness::source_dir() / "man" / "KARTOS.7").string();
  EXPECT_EQ(harness::run_command("groff -ww -man -Tutf8 -z " + path + " 2>&1"), "");
  std::string text = harness::run_command("groff -man -Tutf8 -rLL=1000n -rHY=0 -P-cbou " + path + " 2>/dev/null");
  for (std::size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
  for (const char* said : {"KARTOS_DRIVE_A", "KARTOS_DURABILITY", "NO_COLOR", "KARTOS_DISPLAY=mono", "KARTOS_KEYS",
                           "KARTOS_FAULTS", "PATH", "kartos.pas", "***DEX***", "box recovery first",
                           "When recovery finds little", "cmake --install", "boxtool find BOX --keyword", "SEE ALSO"}) {
    EXPECT_NE(text.find(said), std::string::npos) << said;
  }
}

TEST(Install, ProgramsAndPagesWhereManFindsThem) {
  harness::ScratchFolder prefix;
  // cmake --install wants the top of the build tree, which is taken to be the parent of the folder
  // holding the programs.
  const std::string build = harness::bin_dir().parent_path().string();
  // The order of the redirections matters: stderr is first pointed at the captured output, then
  // stdout alone is discarded. The log therefore holds only error output, and must be empty.
  const std::string log = harness::run_command("cmake --install '" + build + "' --prefix '" + prefix.path().string() +
                                               "' 2>&1 >/dev/null");
  ASSERT_EQ(log, "");
  for (const char* program : {"KAVU", "KAVUXXX1", "KAVUXXX2", "KAVUXXX3", "KAVUXXX4", "CARDAID", "setup", "boxtool"}) {
    EXPECT_TRUE(prefix.exists(std::string("bin/") + program)) << program;
    EXPECT_TRUE(prefix.exists(std::string("share/man/man1/") + program + ".1")) << program;
  }
  EXPECT_TRUE(prefix.exists("share/man/man7/KARTOS.7"));
  // Placed after the file checks, so those still count where man is missing; only the lookups
  // below are skipped.
  if (std::system("man --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
  // -M replaces the usual search path, so a copy installed on the system cannot answer instead,
  // and -w prints the page's path without showing it.
  const std::string man = "man -M '" + (prefix.path() / "share/man").string() + "' -w ";
  // man ends the path with a newline, hence the one inside the expected name.
  EXPECT_EQ(harness::run_command(man + "KAVU 2>&1"), (prefix.path() / "share/man/man1/KAVU.1\n").string());
  EXPECT_EQ(harness::run_command(man + "7 KARTOS 2>&1"), (prefix.path() / "share/man/man7/KARTOS.7\n").string());
}

// The Debian package: built by cpack from this build, unpacked into a
// folder of its own; the programs run and the pages format from there, and
// it holds the programs, the pages and the completion.
TEST(Package, DebianPackageUnpacksAndRuns) {
#ifdef KARTOS_SANITIZED_BUILD
  GTEST_SKIP() << "packaged from the normal build only";
#endif
  // The braces let one redirection cover all three commands, and && makes any missing tool skip
  // the test.
  if (std::system("{ cpack --version && dpkg-deb --version && command -v dpkg-shlibdeps; } >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "cpack, dpkg-deb or dpkg-shlibdeps is not installed";
  harness::ScratchFolder folder;
  const std::string build = harness::bin_dir().parent_path().string();
  const std::string out = folder.path().string();
  // cpack's own output goes to cpack.log, so the captured text is just the echoed status, "0\n" on
  // success. The log is read back only for the failure message.
  const std::string log =
      harness::run_command("cd '" + build + "' && cpack -G DEB -B '" + out + "/out' >'" + out + "/cpack.log' 2>&1; echo $?");
  ASSERT_EQ(log, "0\n") << folder.read("cpack.log");
  // The * stands outside the quotes so that the shell expands it; the first line of the listing is
  // the package used below.
  const std::string deb = harness::run_command("ls '" + out + "/out/'*.deb");
  ASSERT_NE(deb.find("kartos-utilities_2.0a_"), std::string::npos) << deb;
  const std::string file = deb.substr(0, deb.find('\n'));
  // -x only extracts the files: nothing is registered with the system and no package scripts run.
  ASSERT_EQ(harness::run_command("dpkg-deb -x '" + file + "' '" + out + "/root'; echo $?"), "0\n");
  const std::string root = out + "/root";
  for (const char* path : {"usr/bin/KAVU", "usr/bin/KAVUXXX1", "usr/bin/KAVUXXX2", "usr/bin/KAVUXXX3",
                           "usr/bin/KAVUXXX4", "usr/bin/CARDAID", "usr/bin/setup", "usr/bin/boxtool",
                           "usr/share/man/man1/KAVU.1", "usr/share/man/man1/boxtool.1", "usr/share/man/man7/KARTOS.7",
                           "usr/share/bash-completion/completions/boxtool"}) {
    EXPECT_TRUE(folder.exists(std::string("root/") + path)) << path;
  }
  EXPECT_EQ(harness::run_command("'" + root + "/usr/bin/KAVU' --version"), "KAVU (Kartos Utilities) 2.0A\n");
  EXPECT_EQ(harness::run_command("'" + root + "/usr/bin/boxtool' --version"), "boxtool (Kartos Utilities) 2.0A\n");
  const std::string depends = harness::run_command("dpkg-deb -f '" + file + "' Depends");
  EXPECT_NE(depends.find("libncursesw"), std::string::npos) << depends;
  if (std::system("man --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
  // cat as the pager keeps man from waiting for a key, the width is fixed whatever the terminal,
  // and -l takes a file path instead of searching for a name.
  const std::string page = harness::run_command("MANPAGER=cat MANWIDTH=80 man -l '" + root +
                                                "/usr/share/man/man1/KAVU.1' 2>&1");
  EXPECT_NE(page.find("KARTOS(7)"), std::string::npos) << page;
}

}  // namespace
