// KAVUXXX1 end to end: the start screen, the main menu and its colours, the
// prompts of a pass with their rules, and every refusal on the way.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/catalog/catalog_fixture.h"

namespace {

using namespace catalog_fixture;
using harness::text_at;

using Golden = std::array<const char*, 25>;

// Compares a whole screen row by row. Screen rows count from 1 and the array from 0, hence the
// shift. EXPECT rather than ASSERT lets one run report every row that differs.
void expect_screen(const harness::Screen& s, const Golden& golden) {
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.row_text(row), golden[static_cast<std::size_t>(row - 1)]) << "row " << row;
}

// Rows are compared in full, so the blanks on the right up to column 80 are part of the expected
// text. All 25 rows must be listed: std::array accepts fewer, but fills the rest with null
// pointers.
constexpr Golden kStartScreen = {
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                   ╔═══════════════════════════════════════╗                    ",
      "                   ║                                       ║                    ",
      "                   ║    You  may  remove  the   program    ║                    ",
      "                   ║                                       ║                    ",
      "                   ║    disk  from  the  default  drive    ║                    ",
      "                   ║                                       ║                    ",
      "                   ║    at   this  time  if  you   need    ║                    ",
      "                   ║                                       ║                    ",
      "                   ║    another drive.                     ║                    ",
      "                   ║                                       ║                    ",
      "                   ║      Press any key to continue        ║                    ",
      "                   ║                                       ║                    ",
      "                   ╚═══════════════════════════════════════╝                    ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
};

// Row 22 shows the colours a fresh start has: BLUE for new documents and no change for updated
// ones. ColoursCycle starts from these two values.
constexpr Golden kMainMenu = {
      "                         PENSCRIPT DOCUMENT CATALOGING                          ",
      "                                                                                ",
      "                                                                                ",
      "               ┌──────────────────────────────────────────────────┐             ",
      "             ┌──────────────────────────────────────────────────┐ │             ",
      "           ┌──────────────────────────────────────────────────┐ │ │             ",
      "         ┌──────────────────────────────────────────────────┐ │ │ │             ",
      "         │                                                  │ │ │ │             ",
      "         │                                                  │ │ │ │             ",
      "         │   F1    Perform Document Cataloging for          │ │ │ │             ",
      "         │         Penscript diskette or subdirectory       │ │ │ │             ",
      "         │                                                  │ │ │ │             ",
      "         │   F2    Perform Document Cataloging for          │ │ │ │             ",
      "         │         selected Penscript file(s)               │ │ │ │             ",
      "         │                                                  │ │ │ │             ",
      "         │   F3    List available Penscript documents       │ │ │ │             ",
      "         │                                                  │ │ │─┘             ",
      "         │   F4    List available Kartos boxes              │ │─┘               ",
      "         │                                                  │─┘                 ",
      "         └──────────────────────────────────────────────────┘                   ",
      "                                                                                ",
      "                     BLUE                              No change                ",
      "         F5 - Select new document color      F6 - Select update document color  ",
      "                                                                                ",
      "                        ESC - Return to Utilities Menu                          ",
};

// SPACE and ESC give at least three screens: the start screen, the menu, and the cleared screen at
// the end. Text and colour are checked apart, since the golden rows say nothing about attributes.
TEST(CatalogPrompts, StartScreenAndMainMenu) {
  harness::ScratchFolder folder;
  const auto r = run(folder, "SPACE ESC");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  ASSERT_GE(r.screens.size(), 3u);
  expect_screen(r.screens[0], kStartScreen);
  // Attributes are PC text attributes, with the foreground in the low four bits and the background
  // above them. Rows and columns count from 1: column 25 is the "Y" of "You".
  EXPECT_TRUE(harness::attribute_at(r.screens[0], 7, 25, 0x0E));
  EXPECT_TRUE(harness::attribute_at(r.screens[0], 15, 27, 0x02));
  expect_screen(r.screens[1], kMainMenu);
  // Column 24 is a blank to the left of the title, which begins in column 26. This shows that the
  // coloured bar is wider than its text, which the row text cannot tell.
  EXPECT_TRUE(harness::attribute_at(r.screens[1], 1, 24, 0x30));
  // Column 13 is the blank before "F1" and belongs to the highlighted key label; column 20, where
  // the description begins, is in the normal colour.
  EXPECT_TRUE(harness::attribute_at(r.screens[1], 10, 13, 0x30));
  EXPECT_TRUE(harness::attribute_at(r.screens[1], 10, 20, 0x07));
  EXPECT_TRUE(harness::attribute_at(r.screens[1], 22, 22, 0x03));  // BLUE in cyan
  // ESC ends the program with the screen cleared.
  EXPECT_EQ(r.last().row_trimmed(1), "");

  // The last argument asks for a monochrome screen, where the title bar changes from 0x30 to 0x70.
  const auto mono = run(folder, "SPACE ESC", {}, true);
  ASSERT_GE(mono.screens.size(), 2u);
  EXPECT_TRUE(harness::attribute_at(mono.screens[1], 1, 24, 0x70));
  // ESC at the start screen ends the program too.
  EXPECT_EQ(run(folder, "ESC").screens.size(), 2u);
}

TEST(CatalogPrompts, ColoursCycle) {
  harness::ScratchFolder folder;
  // Nine F6 and eight F5 go once round each cycle. "No change" is one of the states for updated
  // documents but not for new ones, so the first cycle is one step longer. F1 and ESC then return
  // from a prompt to the menu, and the last ESC ends the program.
  const auto r = run(folder, "SPACE F6 F6 F6 F6 F6 F6 F6 F6 F6 F5 F5 F5 F5 F5 F5 F5 F5 F1 ESC ESC");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const std::vector<std::string> names = {" BLUE ", " BROWN ", " GREEN ", " PINK ", " PURPLE ", " RED ", " WHITE ", " YELLOW "};
  // Each key gives one screen: 0 is the start screen, 1 the menu, 2 to 10 follow the F6 keys and
  // 11 to 18 the F5 keys, which makes 19.
  ASSERT_GE(r.screens.size(), 19u);
  EXPECT_TRUE(text_at(r.screens[1], 22, 56, "No change"));
  // From "No change" the first F6 leads to BLUE, the eighth to YELLOW, and the ninth back to "No
  // change".
  for (std::size_t i = 0; i < 9; ++i) {
    const std::string expected = i < 8 ? names[i] : "No change";
    EXPECT_TRUE(text_at(r.screens[2 + i], 22, 56, expected)) << i;
  }
  // Screen 7 follows the sixth F6, which selects names[5], RED. The name is shown with a blank on
  // each side, so its first letter is in column 57.
  EXPECT_TRUE(harness::attribute_at(r.screens[7], 22, 57, 0x04));  // RED in red
  // The new document colour already stands at BLUE, so the first F5 shows BROWN, names[1]; the
  // remainder brings the eighth back to BLUE.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_TRUE(text_at(r.screens[11 + i], 22, 21, names[(i + 1) % 8])) << i;
  EXPECT_EQ(error_sounds(r), 0u);
}

// The answers a pass shows on the prompt screen, from the F10 question.
TEST(CatalogPrompts, EntriesAreCleanedAndReusedButTheDiskName) {
  harness::ScratchFolder folder;
  make_box(folder);
  // All documents lie in LETTERS and none directly on the drive, so the case that gives only the
  // drive letter finds nothing.
  for (const char* name : {"MEMO", "MEMO2", "LETTER"}) write_document(folder, std::string("LETTERS/") + name + ".DOC", summary(name));
  // The keys are typed in lower case and in loose forms, and the other fields hold what the prompt
  // screen must make of them: capitals, a backslash after a folder, and a document name without
  // its extension.
  struct Case {
    const char* what;
    std::string keys;
    const char* folder_shown;
    const char* name_shown;  // "" in run mode 1
    // MEMO, MEMO2 and LETTER make 3 for the whole folder; MEMO* takes two of them, and MEMO
    // without a star only itself.
    int found;
    bool extra_line;  // the line of extra cards (not in run mode 2)
  };
  const Case cases[] = {
      {"a drive letter", "F1 \"a\" RET \"box\" RET \"a\" RET \"d1\" RET", "A:", "", 0, true},
      {"a folder", "F1 \"a\" RET \"box\" RET \"a:\\letters\" RET \"d1\" RET", "A:\\LETTERS\\", "", 3, true},
      {"a folder with its backslash", "F1 \"a\" RET \"box\" RET " + entry("a:\\letters\\") + "\"d1\" RET", "A:\\LETTERS\\", "",
       3, true},
      {"one file named with an extension",
       "F2 \"a\" RET \"box\" RET \"a:\\letters\" RET \"memo.txt\" RET \"d1\" RET", "A:\\LETTERS\\", "MEMO", 1, true},
      {"a wildcard", "F2 \"a\" RET \"box\" RET \"a:\\letters\" RET \"memo*\" RET \"d1\" RET", "A:\\LETTERS\\", "MEMO*", 2, false},
  };
  for (const Case& c : cases) {
    const auto r = run(folder, "SPACE " + c.keys + kWait + "ESC ESC");
    ASSERT_EQ(r.status, 0) << c.what << r.standard_error;
    const harness::Screen* s = r.find(" F10 - Begin Summary Card Update ");
    // Without documents the pass never gets to the F10 question, so the answers are read from the
    // screen with the refusal instead.
    if (c.found == 0) {
      const harness::Screen* none = r.find("No Penscript documents found");
      ASSERT_NE(none, nullptr) << c.what;
      s = none;
    }
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_TRUE(text_at(*s, 10, 1, "Kartos drive:  A")) << c.what;
    EXPECT_TRUE(text_at(*s, 12, 1, "Kartos box:  BOX")) << c.what;
    // The blank after the folder makes the comparison exact at its end: "A:" followed by a
    // backslash would fail.
    EXPECT_TRUE(text_at(*s, 11, 50, std::string(c.folder_shown) + " ")) << c.what;
    // F1 does not ask for a document name, so there is no such entry to check.
    if (*c.name_shown != '\0') {
      EXPECT_TRUE(text_at(*s, 13, 50, std::string(c.name_shown) + " ")) << c.what;
    }
    EXPECT_TRUE(text_at(*s, 14, 41, "Disk name:  D1")) << c.what;
    if (c.found > 0) {
      EXPECT_TRUE(text_at(*s, 16, 70, std::to_string(c.found))) << c.what;
      EXPECT_EQ(s->contains("Old document cataloging cards to be"), c.extra_line) << c.what;
    }
  }

  // While an entry waits, the lock indicators stand at the bottom right (a
  // terminal reports both locks off).
  const auto first_run = run(folder, "SPACE F1 ESC ESC");
  // Stops at the first prompt of a pass, the Kartos drive, to look at a screen that is waiting for
  // an entry.
  const harness::Screen* asked = first_run.find("Enter the drive containing the Kartos box of");
  ASSERT_NE(asked, nullptr);
  EXPECT_TRUE(text_at(*asked, 25, 74, "S:\u2193 N:\u2193"));
  EXPECT_TRUE(harness::attribute_at(*asked, 25, 74, 0x0E));
  EXPECT_TRUE(text_at(*asked, 25, 10, " ESC - Return to Document Cataloging menu "));
  EXPECT_TRUE(harness::cursor_at(*asked, 13, 20));

  // The second pass takes every answer with RETURN but the disk name, which
  // is refused empty and typed again.
  const std::string first = "F2 \"a\" RET \"box\" RET \"a:\\letters\" RET \"memo\" RET \"d1\" RET";
  // ESC at the question goes back to the menu, and F2 begins the second pass. Four of the five
  // RETURNs take over drive, box, folder and document name; the fifth meets the empty disk name
  // and is refused, so "d2" has to be typed.
  const auto r = run(folder, "SPACE " + first + kWait + "ESC F2 RET RET RET RET RET \"d2\" RET" + kWait + "ESC ESC");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* second = nullptr;
  // Both passes come to the question, so the loop runs to the end and keeps the later screen.
  for (const harness::Screen& s : r.screens)
    if (s.contains(" F10 - Begin Summary Card Update ")) second = &s;
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(text_at(*second, 13, 50, "MEMO "));
  EXPECT_TRUE(text_at(*second, 11, 50, "A:\\LETTERS\\ "));
  EXPECT_TRUE(text_at(*second, 14, 41, "Disk name:  D2"));
  EXPECT_TRUE(text_at(*second, 16, 70, "1"));
  // The one sound is the refused empty disk name; taking over the other four answers must be
  // silent.
  EXPECT_EQ(error_sounds(r), 1u);
}

// Each case drives a pass up to one refused entry, then checks the message, the wait for a key,
// and that the same question comes back rather than the whole pass being given up.
TEST(CatalogPrompts, RefusalsShowTheirMessageAndAskAgain) {
  harness::ScratchFolder folder;
  make_box(folder);
  std::string no_pages(tools::document_cataloging_description());
  // Cuts one whole line out of the valid description, so the box differs from a usable one only by
  // the lacking PAGES area. The literal must match that line in length, and if the area were not
  // found, erase would throw.
  no_pages.erase(no_pages.find("area PAGES"), std::string("area PAGES = 1 40 5\n").size());
  make_box(folder, "NOPAGES", no_pages);
  write_document(folder, "DOCS/MEMO.DOC", summary("MEMO"));
  // A refusal is described by two places: where its message stands, and where the question stands
  // when it is asked again.
  struct Case {
    const char* what;
    std::string keys;  // up to the refused entry; then a key to ask again, ESC and ESC
    Environment environment;
    int row, col;
    const char* message;
    int again_row, again_col;
    const char* again;  // the question asked again
  };
  // Names drive A alone, so "q" in the first case is a drive the run was not given. The other
  // cases pass an empty environment.
  const Environment only_a = {{"KARTOS_DRIVE_A", "."}};
  const Case cases[] = {
      {"no such drive", "F1 \"q\" RET", only_a, 12, 1, "Invalid drive!", 10, 1, "Enter the drive containing"},
      {"no box name", "F1 \"a\" RET RET", {}, 13, 5, "Invalid name!", 12, 1, "Enter the Kartos box name"},
      {"a name that is only an extension", "F1 \"a\" RET \".crd\" RET", {}, 13, 5, "Invalid name!", 12, 1, "Enter the Kartos box name"},
      {"no such box", "F1 \"a\" RET \"none\" RET", {}, 13, 5, "Unable to open box", 12, 1, "Enter the Kartos box name"},
      {"no PAGES area", "F1 \"a\" RET \"nopages\" RET", {}, 14, 1, "Missing or invalid Document Cataloging Library", 12, 1,
       "Enter the Kartos box name"},
      {"no document name", "F2 \"a\" RET \"box\" RET \"a:\\docs\" RET RET", {}, 13, 41, "Invalid name ", 12, 44,
       "Enter the name of the Penscript"},
  };
  for (const Case& c : cases) {
    // "k" answers the request for any key, the first ESC leaves the question that was asked again,
    // and the second ends the program from the menu.
    const auto r = run(folder, "SPACE " + c.keys + " \"k\" ESC ESC", c.environment);
    ASSERT_EQ(r.status, 0) << c.what << r.standard_error;
    const harness::Screen* shown = r.find(c.message);
    ASSERT_NE(shown, nullptr) << c.what;
    // The message for a document name ends in a blank where the one for a box name has an
    // exclamation mark, so the two cannot be mixed up here.
    EXPECT_TRUE(text_at(*shown, c.row, c.col, c.message)) << c.what;
    EXPECT_TRUE(shown->contains("Press any key to continue")) << c.what;
    EXPECT_GE(error_sounds(r), 1u) << c.what;
    // Counted from the end, the screens are the one left when the program ends, the menu, and the
    // question asked again, which is therefore third from last.
    const harness::Screen& again = r.screens[r.screens.size() - 3];
    EXPECT_TRUE(text_at(again, c.again_row, c.again_col, c.again)) << c.what;
    EXPECT_TRUE(r.screens[r.screens.size() - 2].contains("PENSCRIPT DOCUMENT CATALOGING")) << c.what;
  }

  // An empty disk name sounds the error sound and is asked again.
  const auto r = run(folder, "SPACE " + pass("F1", "A:\\DOCS", "") + "RET \"d\" RET" + kWait + "ESC ESC");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(error_sounds(r), 2u);
  EXPECT_NE(r.find(" F10 - Begin Summary Card Update "), nullptr);
}

}  // namespace
