// KAVUXXX1 end to end: the document and box listings of the main menu.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/catalog/catalog_fixture.h"

namespace {

using namespace catalog_fixture;
using harness::text_at;

// n files NAME0000.EXT ... written in reverse order of their names.
void files(const harness::ScratchFolder& folder, const std::string& dir, int n, const std::string& ext) {
  // Counting down creates the highest name first, so a listing in creation order would fail the
  // sorted checks. With n = 40 the first file written is F0039 and the last F0000.
  for (int i = n - 1; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d", i);
    folder.write(dir + "/" + name + ext, "");
  }
}

// Five characters and three blanks make the eight columns of a listed name, so a comparison checks
// the padding too: 30 gives "F0030   ".
std::string shown_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%04d   ", i);
  return name;
}

// Drive A is the scratch folder itself, B its DOCS folder and D its D folder. Q has no entry,
// which the refusal test relies on.
const Environment kDrives = {{"KARTOS_DRIVE_A", "."}, {"KARTOS_DRIVE_B", "DOCS"}, {"KARTOS_DRIVE_D", "D"}};

// The listing screens: those with the paging help.
std::vector<const harness::Screen*> pages(const harness::RunResult& r) {
  // The pointers lead into r.screens, so the run result must outlive the returned vector; callers
  // keep it in a local.
  std::vector<const harness::Screen*> out;
  for (const harness::Screen& s : r.screens)
    if (s.contains(" [F10] View another directory ")) out.push_back(&s);
  return out;
}

TEST(CatalogListings, DocumentsOfADriveSortedWithTheirCount) {
  harness::ScratchFolder folder;
  for (const char* name : {"MEMO", "ALPHA", "ZETA", "BETA"}) folder.write(std::string("DOCS/") + name + ".DOC", "");
  // The count of 4 expected below holds only if this file, with its other extension, is left out.
  folder.write("DOCS/OTHER.TXT", "");
  const auto r = run(folder, "SPACE F3 \"b\" RET ESC ESC", kDrives);
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const auto shown = pages(r);
  ASSERT_EQ(shown.size(), 1u);
  const harness::Screen& s = *shown[0];
  EXPECT_TRUE(text_at(s, 1, 22, " LIST AVAILABLE PENSCRIPT DOCUMENTS "));
  EXPECT_TRUE(harness::attribute_at(s, 1, 22, 0x30));
  const harness::Screen* asked = r.find("Enter drive/directory:");
  ASSERT_NE(asked, nullptr);
  EXPECT_TRUE(text_at(*asked, 22, 13, "Enter drive/directory:"));
  EXPECT_TRUE(harness::attribute_at(*asked, 22, 36, 0x70));  // the entry field
  EXPECT_TRUE(text_at(s, 22, 21, "B:"));
  EXPECT_TRUE(text_at(s, 22, 40, "("));
  // The percentage itself is left open; only the bracket at column 40 and the words after the
  // number are checked.
  EXPECT_NE(s.row_text(22).find(" percent full)"), std::string::npos);
  EXPECT_TRUE(text_at(s, 22, 63, "(4 files)"));
  // Names run across before they run down: three to a row, 17 columns apart (13, 30, 47), so the
  // fourth name starts row 9.
  EXPECT_TRUE(text_at(s, 8, 13, "ALPHA   "));
  EXPECT_TRUE(text_at(s, 8, 30, "BETA    "));
  EXPECT_TRUE(text_at(s, 8, 47, "MEMO    "));
  EXPECT_TRUE(text_at(s, 9, 13, "ZETA    "));
  EXPECT_TRUE(text_at(s, 23, 13, " [\u2193] Move down "));
  EXPECT_TRUE(text_at(s, 23, 50, " [\u2191] Move up "));
  EXPECT_TRUE(text_at(s, 25, 50, " [ESC] Finished viewing "));
  // ESC went back to the menu.
  EXPECT_TRUE(r.screens[r.screens.size() - 2].contains("PENSCRIPT DOCUMENT CATALOGING"));

  // A folder typed with or without its backslash lists the same; F10 asks again.
  harness::ScratchFolder d;
  for (const char* name : {"LETTERS", "ACCOUNTS"}) d.write(std::string("D/LETTERS/") + name + ".DOC", "");
  const auto twice = run(d, "SPACE F3 \"d:\\\\letters\" RET F10 \"d:\\\\letters\\\\\" RET ESC ESC", kDrives);
  const auto both = pages(twice);
  ASSERT_EQ(both.size(), 2u);
  // Rows 8 to 19 are the whole name area, 12 rows of three names.
  for (int row = 8; row <= 19; ++row) EXPECT_EQ(both[0]->row_text(row), both[1]->row_text(row)) << row;
  EXPECT_TRUE(text_at(*both[0], 8, 13, "ACCOUNTS"));
}

TEST(CatalogListings, BoxesAreListedByName) {
  harness::ScratchFolder folder;
  for (const char* name : {"LETTERS", "ACCOUNTS"}) folder.write(std::string(name) + ".CRD", "");
  folder.write("NOTES.DOC", "");
  const auto r = run(folder, "SPACE F4 \"a\" RET ESC ESC", kDrives);
  const auto shown = pages(r);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(text_at(*shown[0], 1, 25, " LIST AVAILABLE KARTOS BOXES "));
  EXPECT_TRUE(text_at(*shown[0], 8, 13, "ACCOUNTS"));
  EXPECT_TRUE(text_at(*shown[0], 8, 30, "LETTERS "));
  EXPECT_TRUE(text_at(*shown[0], 22, 63, "(2 files)"));
}

// A page shows up to 36 names but a paging key moves by 30, so neighbouring pages share six. A
// move down is refused when it would start at or past the end: with 40 names 0 goes to 30, but 60
// is refused; with 36 names 30 is still accepted, and with 30 it is not. A refused key adds a
// sound but no entry in firsts.
TEST(CatalogListings, PagesOfThirtyNames) {
  struct Case {
    int names;
    std::string keys;
    // The first name of each page shown, in order; -1: the key was refused.
    std::vector<int> firsts;
    std::size_t refused;
  };
  const Case cases[] = {
      {40, "DOWN DOWN UP", {0, 30, 0}, 1},
      {36, "DOWN", {0, 30}, 0},
      {30, "DOWN", {0}, 1},
      {500, "PGDN PGDN UP PGUP PGUP", {0, 30, 60, 30, 0}, 1},
  };
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    files(folder, "N", c.names, ".DOC");
    const auto r = run(folder, "SPACE F3 \"a:\\\\n\" RET " + c.keys + " ESC ESC", kDrives);
    ASSERT_EQ(r.status, 0) << c.names << r.standard_error;
    const auto shown = pages(r);
    ASSERT_EQ(shown.size(), c.firsts.size()) << c.names;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const int first = c.firsts[i];
      EXPECT_TRUE(text_at(*shown[i], 8, 13, shown_name(first))) << c.names << " page " << i;
      // A page ends at its 36th slot or at the last file. For 40 names from 30, last is 39 and
      // slot 9, which is row 11, column 13; from 0, slot 35 is row 19, column 47.
      const int last = std::min(first + 35, c.names - 1);
      const int slot = last - first;
      EXPECT_TRUE(text_at(*shown[i], 8 + slot / 3, 13 + 17 * (slot % 3), shown_name(last))) << c.names << " page " << i;
      // On a page that is not full, the slot after the last name must be blank, so names of the
      // page before may not remain there.
      if (slot < 35) {
        EXPECT_EQ(shown[i]->text_at(8 + (slot + 1) / 3, 13 + 17 * ((slot + 1) % 3), 8), "        ") << c.names;
      }
      EXPECT_TRUE(text_at(*shown[i], 22, 63, "(" + std::to_string(c.names) + " files)")) << c.names;
    }
    EXPECT_EQ(error_sounds(r), c.refused) << c.names;
  }
}

TEST(CatalogListings, RefusalsAndLeaving) {
  struct Case {
    const char* what;
    const char* typed;  // then RET
    const char* message;
  };
  const Case cases[] = {
      {"a drive that is not there", "q", "Invalid drive"},
      {"a colon first", ":x", "Invalid drive"},
      {"a folder without documents", "a:\\\\empty", "No files found"},
      {"a folder that is not there", "a:\\\\none", "No files found"},
  };
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    // This gives the EMPTY folder a file of another type; it must get the same answer as a folder
    // that does not exist.
    folder.write("EMPTY/X.TXT", "");
    // After the refusal, "k" answers the message, RET leaves the new, empty entry and ESC leaves
    // the menu.
    const auto r = run(folder, std::string("SPACE F3 \"") + c.typed + "\" RET \"k\" RET ESC", kDrives);
    ASSERT_EQ(r.status, 0) << c.what << r.standard_error;
    const harness::Screen* s = r.find(c.message);
    ASSERT_NE(s, nullptr) << c.what;
    // The message is centred in 80 columns: "Invalid drive" has 13 characters, so 67 / 2 - 1 gives
    // 32 blanks before it.
    EXPECT_EQ(s->row_trimmed(23), std::string((80 - std::string(c.message).size()) / 2 - 1, ' ') + c.message)
        << c.what;
    EXPECT_TRUE(s->contains("Press any key to continue")) << c.what;
    EXPECT_EQ(error_sounds(r), 1u) << c.what;
    // The key asked for the directory again; RETURN on an empty entry left the
    // listing for the menu.
    EXPECT_TRUE(r.screens[r.screens.size() - 2].contains("PENSCRIPT DOCUMENT CATALOGING")) << c.what;
  }
}

}  // namespace
