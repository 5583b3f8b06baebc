/*
 * Asks the questions of one pass in turn and stores the answers in the shared state, where an
 * empty entry keeps the previous answer for all but the disk name. The order is fixed by what each
 * step needs: the box path takes the drive and then the name, and the document specification joins
 * the folder with the document name. A question returning false sends the user back to the menu at
 * once. A box opened by then stays open, and main closes it after every round.
 */
#include "catalog/prompts.h"

#include <array>
#include <string>

#include "catalog/catalog_keys.h"
#include "catalog/catalog_state.h"
#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"

namespace catalog {

namespace {

using console::kHighlight;

using namespace console::colour;

constexpr console::ScreenText kBoxDriveQuestion[] = {
    {10, 1, kGreen, 0, "Enter the drive containing the Kartos box of"},
    {11, 1, kGreen, 0, "Document Cataloging cards to be updated and press RETURN:"},
};
constexpr console::ScreenText kBoxNameQuestion[] = {
    {12, 1, kGreen, 0, "Enter the Kartos box name containing the"},
    {13, 1, kGreen, 0, "Document Cataloging cards and press RETURN:"},
};
constexpr console::ScreenText kFolderQuestion[] = {
    {10, 41, kGreen, 0, "Enter the drive/path containing the"},
    {11, 41, kGreen, 0, "Penscript document(s) and press RETURN:"},
};
constexpr console::ScreenText kNameQuestion[] = {
    {12, 44, kGreen, 0, "Enter the name of the Penscript"},
    {13, 44, kGreen, 0, "document(s) and press RETURN:"},
};
constexpr console::ScreenText kDiskQuestion[] = {
    {14, 41, kGreen, 0, "Enter the Penscript disk or subdir-"},
    {15, 41, kGreen, 0, "ectory name and press RETURN"},
};
constexpr console::ScreenText kInvalidDrive[] = {{12, 1, kRed, kBlink, "Invalid drive!"}};
constexpr console::ScreenText kInvalidName[] = {{13, 41, kRed, kBlink, "Invalid name "}};
constexpr console::ScreenText kMissingTemplate[] = {
    {14, 1, kRed, 0, "Missing or invalid Document Cataloging Library"}};

// One entry: the typed text, trimmed and in capitals, and the ending key.
int enter(int row, int col, int width, int kind, std::string& text) {
  // The widest entry asked for is 30 characters, so 32 hold it with its terminator. A wider prompt
  // would need a larger buffer.
  std::array<char, 32> buffer{};
  const int key = console::line_input(row, col, width, buffer, kind, console::LineInputCopy::cataloging);
  text = buffer.data();
  console::trim(text);
  console::to_upper(text);
  return key;
}

void show_answer(int row, int col, std::string_view label, int answer_col, std::string_view answer) {
  console::put_text(row, col, kCyan, 0, label);
  console::put_text(row, answer_col, kBrown, 0, answer);
}

void draw_prompt_screen() {
  console::clear_screen(7, 0);
  console::put_text(25, 10, 0, console::highlight_bg, " ESC - Return to Document Cataloging menu ");
  console::draw_box(1, 4, 6, 19, kYellow);
  console::draw_box(2, 5, 4, 17, kYellow);
  console::draw_box(3, 6, 2, 15, kYellow);
}

// The box's drive; false when the user leaves for the menu.
bool ask_box_drive() {
  CatalogState& s = state();
  for (;;) {
    console::clear_window(10, 1, 14, 65, 7, 0);
    console::show_texts(kBoxDriveQuestion);
    std::string typed;
    if (is_cancel(enter(13, 20, 1, console::kNameKind, typed))) return false;
    // Stored before it is checked, so a refused drive also becomes the kept answer, and RETURN
    // alone tries it again.
    if (!typed.empty()) s.box_drive = typed;
    console::clear_window(10, 1, 13, 65, 7, 0);
    show_answer(10, 1, "Kartos drive:", 16, s.box_drive);
    // The blank stands in while no drive has been given yet. It fails the letter test, so the
    // first RETURN without an answer leads to the notice.
    const char letter = s.box_drive.empty() ? ' ' : s.box_drive[0];
    const bool named = letter >= 'A' && letter <= 'Z';
    // The letter is tested first, so disk_percent gets a number from 1 to 26, 3 for "C". A result
    // of -2 means an invalid drive.
    if (named && console::disk_percent(letter - 'A' + 1) != -2) return true;
    if (is_cancel(console::error_notice({.lines = kInvalidDrive, .press_key = {13, 1, kGreen, 0, {}}}))) return false;
  }
}

void draw_diskette() {
  console::draw_box(2, 6, 63, 73, kYellow);
  console::put_text(4, 68, kYellow, 0, "o .");
  console::put_text(5, 68, kYellow, 0, "O");
  console::put_text(3, 73, kYellow, 0, "\xB5");
  console::put_text(3, 64, kYellow, 0, std::string(10, '\xDF'));
}

// The box's name and opening the box; false when the user leaves for the menu.
bool ask_box_name() {
  CatalogState& s = state();
  for (;;) {
    console::clear_window(11, 1, 17, 65, 7, 0);
    console::sound(1);
    console::show_texts(kBoxNameQuestion);
    std::string typed;
    if (is_cancel(enter(15, 14, 30, console::kNameKind, typed))) return false;
    if (!typed.empty()) s.box_name = typed;
    console::clear_window(11, 1, 15, 65, 7, 0);
    show_answer(12, 1, "Kartos box:", 14, s.box_name);
    console::put_text(14, 7, kGreen, kBlink, "Opening box...");
    // A name that is empty without its extension cannot name a box: the
    // engine says "Invalid name!" for an empty path.
    std::string name = s.box_name;
    // Works on a copy, because cut_extension changes its argument and the kept box name must
    // remain as typed.
    const bool empty = console::cut_extension(name) != 0;
    // The template check runs as part of the opening. A result of 0 means the box is open; any
    // other result is tested as a key, where ESC or Alt-F10 leaves for the menu and the rest ask
    // for the name again.
    const int key = box::open_box(s.box, empty ? std::string() : box_path(), check_cataloging_template);
    if (key == 0) break;
    if (is_cancel(key)) return false;
  }
  console::clear_window(14, 7, 14, 30, 7, 0);
  // The diskette appears only after the box has opened; ask_disk_name later makes its label blink.
  draw_diskette();
  console::clear_window(10, 41, 18, 80, 7, 0);
  return true;
}

bool ask_folder() {
  CatalogState& s = state();
  console::show_texts(kFolderQuestion);
  std::string typed;
  if (is_cancel(enter(13, 50, 25, console::kNameKind, typed))) return false;
  // A single letter is completed to a drive, "B" to "B:", before the extension is cut.
  if (typed.size() == 1) typed += ":";
  console::cut_extension(typed);
  if (!typed.empty()) s.folder = typed;
  // "C:\TEXT" becomes "C:\TEXT\" so that a document name can follow directly. "C:" is short enough
  // to stay as it is and keeps meaning the drive's current directory. A folder kept from an
  // earlier pass already ends in "\" and gets no second one.
  if (s.folder.size() > 2 && s.folder.back() != '\\') s.folder += "\\";
  console::clear_window(10, 41, 13, 80, 7, 0);
  show_answer(10, 41, "Penscript drive/path:", 50, "");
  console::put_text(11, 50, kBrown, 0, s.folder);
  return true;
}

bool ask_document_name() {
  CatalogState& s = state();
  for (;;) {
    console::clear_window(12, 44, 16, 80, 7, 0);
    console::show_texts(kNameQuestion);
    std::string typed;
    if (is_cancel(enter(15, 50, 30, console::kNameKind, typed))) return false;
    // A typed extension is dropped because ".DOC" is added below: "LETTER.DOC" is kept as
    // "LETTER".
    console::cut_extension(typed);
    if (!typed.empty()) s.document_name = typed;
    console::clear_window(12, 41, 16, 80, 7, 0);
    show_answer(12, 41, "Penscript document:", 50, "");
    console::put_text(13, 50, kBrown, 0, s.document_name);
    // The folder alone names no document.
    if (!s.document_name.empty()) break;
    if (is_cancel(console::error_notice({.lines = kInvalidName, .press_key = {15, 41, kGreen, 0, {}}}))) return false;
  }
  s.document_spec = s.folder + s.document_name;
  // Replaces the mode chosen in the menu. "A:" with "LET*" gives kSelectedFiles and "A:LET*.DOC";
  // "A:" with "LETTER" gives kOneFile. The whole specification is searched, so a wildcard in the
  // folder counts too.
  s.run_mode = s.document_spec.find_first_of("*?") != std::string::npos ? kSelectedFiles : kOneFile;
  s.document_spec += ".DOC";
  return true;
}

bool ask_disk_name() {
  CatalogState& s = state();
  console::show_texts(kDiskQuestion);
  // The diskette's label blinks while its name is asked for, and the same call without kBlink
  // below ends that once a name is in.
  console::fill_area(3, 3, 64, 72, kYellow, kBlink, 0);
  console::clear_window(16, 51, 16, 80, 7, 0);
  for (;;) {
    std::string typed;
    if (is_cancel(enter(16, 51, 20, console::kAnyKind, typed))) return false;
    // There is no earlier answer to fall back on here, so an empty entry sounds and the question
    // stays until a name or a cancel key comes.
    if (!typed.empty()) {
      s.disk_name = typed;
      break;
    }
    console::sound(2);
  }
  console::clear_window(14, 41, 16, 80, 7, 0);
  show_answer(14, 41, "Disk name:", 53, s.disk_name);
  console::fill_area(3, 3, 64, 72, kYellow, 0, 0);
  return true;
}

}  // namespace

// Handed to open_box by ask_box_name. On success the template's index and areas are left in the
// shared state for the later steps and the result is 0; otherwise the result is the key that ended
// the notice.
int check_cataloging_template(box::Box& box) {
  CatalogState& s = state();
  if (find_cataloging_template(box.template_list, s.template_index, s.areas)) return 0;
  // open_box closes the three files when the check fails.
  const int key = console::error_notice({.lines = kMissingTemplate, .press_key = {15, 1, kGreen, 0, {}}});
  console::clear_window(14, 1, 16, 70, 7, 0);
  return key;
}

int ask_box_and_documents() {
  CatalogState& s = state();
  draw_prompt_screen();
  // The questions run from left to right, and the first false skips those after it.
  if (!ask_box_drive() || !ask_box_name() || !ask_folder()) return kPromptsLeft;
  // A whole disk needs no document name, so document_name and document_spec then keep the values
  // of an earlier pass and must not be read in that mode.
  if (s.run_mode != kWholeDisk && !ask_document_name()) return kPromptsLeft;
  return ask_disk_name() ? kPromptsDone : kPromptsLeft;
}

}  // namespace catalog
