// KAVUXXX2 end to end: the start screen, the prompts and their messages, the
// replace question, the menu's keys and every way of ending before the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/merge/merge_fixture.h"

namespace {

using harness::attribute_at;
using harness::text_at;
namespace mf = merge_fixture;

constexpr std::string_view kLetters =
    "template LETTERS\n"
    "area NAME = 0 0 30\n"
    "area DATE = 0 32 12\n"
    "area STREET = 1 0 30\n"
    "area CITY = 2 0 20\n";

// The first record fills all four areas of kLetters, with DATE given last so that item order
// differs from area order. The second has no STREET or DATE. The F3 test also relies on these
// names and cities for its expected output.
const std::vector<tools::MergeRecord> kRecords = {
    {{"NAME", "Ada Moreno"}, {"STREET", "12 Harbour Row"}, {"CITY", "Porthaven"}, {"DATE", "3/5/87"}},
    {{"NAME", "Ines Carvalho"}, {"CITY", "Lowmoor"}},
};

// Writes the two files that the default answers of to_menu lead to. Tests that compare the whole
// folder listing count on exactly these names, so a file added here would have to be added to
// their lists.
void letters_box(const harness::ScratchFolder& folder) {
  folder.write("BOX.TEM", mf::template_file(kLetters));
  folder.write("ADDRESS.DOC", mf::merge_file(kRecords));
}

TEST(MergeScreens, StartScreenPromptsAndMenuAsGolden) {
  harness::ScratchFolder folder;
  letters_box(folder);
  // The document name is typed in lower case with its extension, and the output name with blanks
  // around it, so the golden menu is reached through answers that need tidying. ESC asks for
  // confirmation and "y" gives it.
  const auto r = mf::run(folder, mf::to_menu("address.doc", " out ") + "ESC \"y\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  ASSERT_FALSE(r.screens.empty());
  // The dump covers characters and attributes, so a change of colour alone fails here. A golden
  // file that can't be read comes back as an empty string, which never equals a dump, so a missing
  // file fails as well.
  EXPECT_EQ(mf::dump(r.screens[0]), mf::golden("start.txt"));
  const harness::Screen* menu = r.find("Start the conversion");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(mf::dump(*menu), mf::golden("menu.txt"));

  // The questions: their lines and the entry field.
  const harness::Screen* asking = r.find("Enter Kartos box name to receive files");
  ASSERT_NE(asking, nullptr);
  EXPECT_TRUE(text_at(*asking, 14, 10, "and press RETURN:"));
  EXPECT_TRUE(attribute_at(*asking, 16, 54, 0x70));  // the field's 40th cell
  // Column 15 is the field's first cell: 15 + 39 gives column 54, the 40th cell checked above.
  EXPECT_TRUE(harness::cursor_at(*asking, 16, 15));
  // Cancelled at the menu: nothing written, no sound at the end.
  EXPECT_EQ(mf::file_names(folder), (std::vector<std::string>{"ADDRESS.DOC", "BOX.TEM"}));
  EXPECT_EQ(r.sounds.back(), mf::kAttention[0]);  // the menu's own
}

// The settings arguments: sound flag 0 silences the program, monitor flag 0
// gives the monochrome highlight; ESC and Alt-F10 at the start screen end it
// without a sound.
TEST(MergeScreens, SettingsArgumentsAndTheStartScreen) {
  harness::ScratchFolder folder;
  letters_box(folder);
  // The empty braces stand for the environment, which has to be passed to reach the arguments
  // parameter. The other tests run with the default "A", "1", "1".
  const auto mono = mf::run(folder, mf::to_menu() + "ESC \"y\"", {}, {"A", "0", "0"});
  ASSERT_EQ(mono.status, 0) << mono.standard_error;
  EXPECT_TRUE(mono.sounds.empty());
  const harness::Screen* menu = mono.find("Start the conversion");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(attribute_at(*menu, 1, 19, 0x70));
  EXPECT_TRUE(attribute_at(*menu, 19, 8, 0x70));
  // The folder can be shared by all these runs because each one is left before a conversion
  // starts.
  for (const char* key : {"ESC", "ALT-F10"}) {
    const auto r = mf::run(folder, key);
    EXPECT_EQ(r.status, 0) << key << r.standard_error;
    EXPECT_TRUE(r.sounds.empty()) << key;
    // A blank row 7 and the cursor back at the top left corner show that the start screen was
    // cleared on the way out.
    EXPECT_EQ(r.last().row_trimmed(7), "") << key;
    EXPECT_TRUE(harness::cursor_at(r.last(), 1, 1)) << key;
  }
}

// Each case answers the prompts correctly up to the one under test, and its last key "x" answers
// the "Press any key" line. The row grows with the depth of the prompt: 17 for the box, 21 for the
// merge file, 24 for the output.
TEST(MergeScreens, PromptErrorsEndTheProgram) {
  struct Case {
    const char* what;
    std::string keys;
    int row;
    const char* message;
    const char* press;
  };
  const Case cases[] = {
      {"missing box", "SPACE \"A\" RET \"NONE\" RET \"x\"", 17, "Unable to open the requested box",
       "Press any key to continue"},
      {"missing merge data file", "SPACE \"A\" RET \"BOX\" RET \"A\" RET \"NOPE\" RET \"x\"", 21,
       "Unable to open the requested document file.", "Press any key to continue."},
      {"output in a folder that does not exist", mf::to_menu("ADDRESS", "NODIR/OUT") + "\"x\"", 24,
       "Unable to open the requested file.", "Press any key to continue."},
      {"empty output name", mf::to_menu("ADDRESS", ".KTX") + "\"x\"", 24, "Unable to open the requested file.",
       "Press any key to continue."},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps the listing at the end from seeing files of an earlier
    // case.
    harness::ScratchFolder folder;
    letters_box(folder);
    const auto r = mf::run(folder, c.keys);
    EXPECT_EQ(r.status, 0) << c.what << r.standard_error;
    const harness::Screen* s = r.find(c.message);
    // The pointer is dereferenced below, so this has to be an ASSERT. It returns from the whole
    // test, and the cases after a failing one are then not run.
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_TRUE(text_at(*s, c.row, 10, c.message)) << c.what;
    EXPECT_TRUE(text_at(*s, c.row + 1, 10, c.press)) << c.what;
    EXPECT_TRUE(attribute_at(*s, c.row, 10, 0x04)) << c.what;
    EXPECT_EQ(r.last().row_trimmed(c.row), "") << c.what;  // leave_with_sound clears
    EXPECT_EQ(r.sounds.back(), mf::kAttention[0]) << c.what;
    EXPECT_EQ(mf::file_names(folder), (std::vector<std::string>{"ADDRESS.DOC", "BOX.TEM"})) << c.what;
  }
}

TEST(MergeScreens, AnswersShownAsLabels) {
  harness::ScratchFolder folder;
  letters_box(folder);
  // The existing file is what brings up the replace question, and at that moment all six answers
  // stand on the screen as labels.
  folder.write("OLD.KTX", "keep me");
  // The typed " old.x " has to become OLD.KTX: blanks removed, letters raised and the extension
  // replaced.
  const auto r = mf::run(folder, mf::to_menu("address.doc", " old.x ") + "ESC");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  // The answers as the labels show them.
  const harness::Screen* asked = r.find("Replace? Enter y or n:");
  ASSERT_NE(asked, nullptr);
  EXPECT_TRUE(text_at(*asked, 11, 10, "Kartos drive:  A"));
  EXPECT_TRUE(text_at(*asked, 13, 10, "Kartos Box:    BOX"));
  EXPECT_TRUE(text_at(*asked, 15, 10, "Penscript Merge Data File drive: A"));
  EXPECT_TRUE(text_at(*asked, 17, 10, "Penscript Merge Data File: ADDRESS.DOC"));
  EXPECT_TRUE(text_at(*asked, 19, 10, "Output file drive: A"));
  EXPECT_TRUE(text_at(*asked, 21, 10, "Output file name: OLD.KTX"));
  EXPECT_TRUE(attribute_at(*asked, 21, 10, 0x0E));
  // "Output file name: " is 18 characters long, so the answer starts at column 10 + 18 = 28, where
  // the label's attribute gives way to the answer's.
  EXPECT_TRUE(attribute_at(*asked, 21, 28, 0x03));
}

TEST(MergeScreens, ReplaceQuestion) {
  struct Case {
    const char* what;
    std::string keys;
    bool replaced;
    std::vector<std::string> files;
  };
  // One RET goes to each of the four areas of kLetters at the constants step that follows F10. A
  // template with a different number of areas needs a different number of RETs.
  const std::string run_keys = "F10 RET RET RET RET IDLE:100 \"x\"";
  const std::vector<std::string> kept = {"ADDRESS.DOC", "BOX.TEM", "OLD.KTX"};
  // After "n" the drive is asked for again as well as the name, which is why that case types "A"
  // before "NEW". It ends with both files in the folder, the old one untouched.
  const Case cases[] = {
      {"y replaces after the run", mf::to_menu("ADDRESS", "OLD") + "\"y\" " + run_keys, true, kept},
      {"another key sounds, then Y", mf::to_menu("ADDRESS", "OLD") + "\"q\" \"Y\" " + run_keys, true, kept},
      {"n asks again", mf::to_menu("ADDRESS", "OLD") + "\"n\" \"A\" RET \"NEW\" RET " + run_keys, false,
       {"ADDRESS.DOC", "BOX.TEM", "NEW.KTX", "OLD.KTX"}},
      {"ESC leaves", mf::to_menu("ADDRESS", "OLD") + "ESC", false, kept},
      {"Alt-F10 leaves", mf::to_menu("ADDRESS", "OLD") + "ALT-F10", false, kept},
  };
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    letters_box(folder);
    folder.write("OLD.KTX", "keep me");
    const auto r = mf::run(folder, c.keys);
    ASSERT_EQ(r.status, 0) << c.what << r.standard_error;
    EXPECT_EQ(mf::file_names(folder), c.files) << c.what;
    // Comparing the two truth values checks both directions: the old text must be gone when
    // replaced is set and must still be there when it is not.
    EXPECT_EQ(folder.read("OLD.KTX") == "keep me", !c.replaced) << c.what;
    if (c.replaced) {
      // The signature is nine characters and a LF, so the first 10 bytes are exactly its length.
      EXPECT_EQ(folder.read("OLD.KTX").substr(0, 10), mf::kSignature) << c.what;
    }
    const harness::Screen* q = r.find("Replace? Enter y or n:");
    ASSERT_NE(q, nullptr) << c.what;
    EXPECT_TRUE(text_at(*q, 23, 10, "Output file already exists.")) << c.what;
    EXPECT_TRUE(text_at(*q, 24, 10, "Replace? Enter y or n:")) << c.what;
    // The question starts at column 10 and is 22 characters long, so it ends at column 31. One
    // blank follows, and the cursor waits at 33.
    EXPECT_TRUE(harness::cursor_at(*q, 24, 33)) << c.what;
  }
}

// Every end before the run leaves an existing output as it was and no file
// of the program's own.
TEST(MergeScreens, EndingBeforeTheRunLeavesTheOldFile) {
  struct Case {
    const char* what;
    std::string keys;
    std::string merge_file;
    std::string templates;
  };
  // The replace question is answered with "y" in every case, so these runs show that agreeing to
  // replace does not touch the old file by itself.
  const std::string to_menu = mf::to_menu("ADDRESS", "OLD") + "\"y\" ";
  const std::string letters(kLetters);
  const std::string no_areas = "template A\ntemplate B\n";
  // The keys show which ends wait for the user. Leaving the menu takes a second key, where Alt-F10
  // confirms itself, while ESC at the constants leaves at once. A merge file without records ends
  // the program with no key at all, and the template warning takes one.
  const Case cases[] = {
      {"cancelled at the menu", to_menu + "ESC \"y\"", mf::merge_file(kRecords), letters},
      {"cancelled at the menu with Alt-F10", to_menu + "ALT-F10 ALT-F10", mf::merge_file(kRecords), letters},
      {"cancelled at the constants", to_menu + "F10 RET ESC", mf::merge_file(kRecords), letters},
      {"no record", to_menu, mf::merge_file({}), letters},
      {"no template with areas", to_menu + "\"x\"", mf::merge_file(kRecords), no_areas},
  };
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    folder.write("BOX.TEM", mf::template_file(c.templates));
    folder.write("ADDRESS.DOC", c.merge_file);
    folder.write("OLD.KTX", "keep me");
    const auto r = mf::run(folder, c.keys);
    ASSERT_EQ(r.status, 0) << c.what << r.standard_error;
    EXPECT_EQ(folder.read("OLD.KTX"), "keep me") << c.what;
    EXPECT_EQ(mf::file_names(folder), (std::vector<std::string>{"ADDRESS.DOC", "BOX.TEM", "OLD.KTX"})) << c.what;
  }
}

TEST(MergeMenu, ConfirmationOnEsc) {
  harness::ScratchFolder folder;
  letters_box(folder);
  // F1 is not a menu key and only sounds the error. The first ESC is taken back with "n"; the last
  // two ask again and confirm, since ESC also counts as a yes.
  const auto r = mf::run(folder, mf::to_menu() + "F1 ESC \"n\" ESC ESC");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* ask = r.find("Are you sure (Y/N)");
  ASSERT_NE(ask, nullptr);
  EXPECT_TRUE(text_at(*ask, 25, 41, "Are you sure (Y/N)"));
  EXPECT_TRUE(attribute_at(*ask, 25, 41, 0x04));
  // After "n" the question is gone and the menu is drawn again.
  const auto again = std::find_if(r.screens.begin(), r.screens.end(), [&](const harness::Screen& s) {
    // Comparing addresses picks screens logged after the question, which relies on find returning
    // a pointer into r.screens. Without it the menu drawn before the question would match.
    return &s > ask && s.contains("Start the conversion") && !s.contains("Are you sure");
  });
  ASSERT_NE(again, r.screens.end());
  // Menu sound, F1's error and a new menu sound, then after "n" again.
  std::vector<std::string> sounds = mf::kAttention;
  // The full sequence is 500, 200, 600, 500, 500: five sounds, none of them for the question
  // itself or for leaving.
  sounds.insert(sounds.end(), mf::kError.begin(), mf::kError.end());
  sounds.push_back(mf::kAttention[0]);
  sounds.push_back(mf::kAttention[0]);
  // Only the end of the log is compared, so sounds made earlier at the prompts do not matter.
  const std::vector<std::string> tail(r.sounds.end() - static_cast<long>(sounds.size()), r.sounds.end());
  EXPECT_EQ(tail, sounds);
  EXPECT_EQ(r.last().row_trimmed(25), "");
}

TEST(MergeMenu, F3StepsOverTemplatesWithoutAreasAndF4ChangesTheColour) {
  harness::ScratchFolder folder;
  folder.write("BOX.TEM", mf::template_file("template FIRST\narea NAME = 1 0 20\n"
                                            "template EMPTY\n"
                                            "template THIRD\narea CITY = 2 5 10\narea NAME = 3 0 4\n"));
  folder.write("ADDRESS.DOC", mf::merge_file(kRecords));
  // F3 twice: FIRST, THIRD (EMPTY stepped over), then round to FIRST and on to THIRD.
  const auto r = mf::run(folder, mf::to_menu() + "F3 F3 F3 F4 F4 F4 F10 RET RET IDLE:100 \"x\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  std::vector<std::string> names;
  for (const harness::Screen& s : r.screens)
    if (s.contains("Start the conversion")) names.push_back(s.text_at(17, 20, 5));
  // The menu is drawn once at first and again after each F3, which gives the four names compared.
  // The later F4 presses add more menus showing THIRD, hence at least four and not exactly four.
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"FIRST", "THIRD", "FIRST", "THIRD"}));
  const harness::Screen* pink = r.find(" PINK ");
  ASSERT_NE(pink, nullptr);
  EXPECT_TRUE(text_at(*pink, 3, 30, " PINK "));
  EXPECT_TRUE(attribute_at(*pink, 3, 1, 0x0D));
  // An area's line L and column C appear at row L + 4 and column C + 2, so CITY at 2, 5 starts at
  // row 6, column 7. Its 10 cells end at column 16, and column 17 must already have the plain
  // attribute.
  EXPECT_TRUE(text_at(*pink, 6, 7, "CITY      "));
  EXPECT_TRUE(attribute_at(*pink, 6, 7, 0x70));
  EXPECT_TRUE(attribute_at(*pink, 6, 17, 0x07));
  EXPECT_TRUE(text_at(*pink, 7, 2, "NAME"));
  // Three F4 presses go from blue, colour 1, to pink, colour 4. "Ines Carvalho" is cut to the
  // area's 4 characters, and the blank that would fill up "Ada" is dropped as a trailing blank.
  EXPECT_EQ(r.file("OUT.KTX"), mf::kSignature + mf::record(4, {mf::title(""), "", "     Porthaven", "Ada"}) +
                                   mf::record(4, {mf::title(""), "", "     Lowmoor", "Ines"}));
}

TEST(MergeMenu, F4EightTimesReturnsToBlue) {
  harness::ScratchFolder folder;
  letters_box(folder);
  const auto r = mf::run(folder, mf::to_menu() + "F4 F4 F4 F4 F4 F4 F4 F4 ESC \"y\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  std::vector<std::string> colours;
  for (const harness::Screen& s : r.screens)
    if (s.contains("Start the conversion")) colours.push_back(s.row_trimmed(3).substr(28 * 3, std::string::npos));
  const std::vector<std::string> expected_names = {" BLUE ", " BROWN ", " GREEN ", " PINK ", " PURPLE ",
                                                   " RED ",  " WHITE ", " YELLOW ", " BLUE "};
  // These are the frame's attributes in decimal, in the order of the names above; 13 for pink is
  // the 0x0D of the previous test.
  const std::vector<int> expected_attributes = {3, 6, 2, 13, 5, 4, 15, 14, 3};
  std::size_t n = 0;
  for (const harness::Screen& s : r.screens) {
    // The confirmation screen still contains the menu text and would count as a tenth menu. The
    // bound on n keeps the index inside the two lists.
    if (!s.contains("Start the conversion") || s.contains("Are you sure") || n >= expected_names.size()) continue;
    EXPECT_TRUE(text_at(s, 3, 30, expected_names[n])) << n;
    EXPECT_TRUE(attribute_at(s, 16, 1, static_cast<std::uint8_t>(expected_attributes[n]))) << n;
    ++n;
  }
  // Eight presses and the first menu make nine screens. Without this count, a run that logged too
  // few menus would pass, because the loop checks only what it finds.
  EXPECT_EQ(n, expected_names.size());
}

TEST(MergeMenu, NoTemplatesWithinFiveSteps) {
  struct Case {
    const char* what;
    std::string templates;
    bool warned;
  };
  // The first two cases sit on either side of the limit: with four templates without areas in
  // front, F is the fifth one looked at and is found, while with five in front it is not reached.
  const Case cases[] = {
      {"five templates without areas first", "template A\ntemplate B\ntemplate C\ntemplate D\ntemplate E\n"
                                             "template F\narea NAME = 1 0 10\n", true},
      {"four without areas first", "template A\ntemplate B\ntemplate C\ntemplate D\n"
                                   "template F\narea NAME = 1 0 10\n", false},
      {"an empty template file", "", true},
  };
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    folder.write("BOX.TEM", mf::template_file(c.templates));
    folder.write("ADDRESS.DOC", mf::merge_file(kRecords));
    // One key string serves both outcomes. Where the warning appears, "x" answers it and the
    // program ends; otherwise "x" is a key the menu doesn't know, and ESC with "y" cancels.
    const auto r = mf::run(folder, mf::to_menu() + "\"x\" ESC \"y\"");
    ASSERT_EQ(r.status, 0) << c.what << r.standard_error;
    const harness::Screen* w = r.find("Warning...No templates.");
    EXPECT_EQ(w != nullptr, c.warned) << c.what;
    // A case that expects no warning has no screen to examine, so the checks below apply to the
    // warned cases only.
    if (w == nullptr) continue;
    EXPECT_TRUE(text_at(*w, 24, 28, "Warning...No templates.")) << c.what;
    EXPECT_TRUE(text_at(*w, 25, 27, "Press any key to continue.")) << c.what;
    EXPECT_TRUE(attribute_at(*w, 24, 28, 0x04)) << c.what;
    // The error sound, the key, the attention sound; then the end.
    const std::vector<std::string> tail(r.sounds.end() - 3, r.sounds.end());
    EXPECT_EQ(tail, (std::vector<std::string>{mf::kError[0], mf::kError[1], mf::kAttention[0]})) << c.what;
    EXPECT_EQ(mf::file_names(folder), (std::vector<std::string>{"ADDRESS.DOC", "BOX.TEM"})) << c.what;
  }
}

}  // namespace
