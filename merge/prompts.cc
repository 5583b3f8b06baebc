#include "merge/prompts.h"

#include <array>
#include <span>
#include <string>

#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"
#include "merge/merge_job.h"
#include "merge/output_file.h"

namespace merge {

namespace {

constexpr std::string_view kTitle = " PENSCRIPT KARTOS MERGE DATA FILE CONVERSION UTILITY ";
constexpr int kPromptCol = 10, kEntryCol = 15;
// The greatest width a Question may have: the buffer in ask holds this many characters and a
// closing NUL.
constexpr int kLongestName = 40;

using console::Question;

// One question: its two prompt lines in 3 at column 10, the entry at column 15
// on entry_row, the rows cleared (whole) after the answer, and the label (in
// 14 at column 10) with the value (in 3 at value_col) that then show it.
constexpr Question question(int prompt_row, std::string_view first_line, int entry_row, int width, int cleared_from,
                            int cleared_to, std::string_view label, int label_row, int value_col) {
  return {.text = {prompt_row, kPromptCol, 3, 0, first_line},
          .field_row = entry_row,
          .field_col = kEntryCol,
          .field_width = width,
          .cleared_top = cleared_from,
          .cleared_bottom = cleared_to,
          .label = {label_row, kPromptCol, 14, 0, label},
          .value_col = value_col,
          .value_fg = 3};
}

constexpr Question kBoxDrive =
    question(11, "Enter Kartos drive to receive files", 14, 1, 11, 14, "Kartos drive:", 11, 25);
constexpr Question kBoxName =
    question(13, "Enter Kartos box name to receive files", 16, 40, 12, 16, "Kartos Box:", 13, 25);
constexpr Question kMergeDrive = question(15, "Enter the Penscript Merge Data File drive", 18, 1, 15, 18,
                                          "Penscript Merge Data File drive:", 15, 43);
constexpr Question kMergeName = question(17, "Enter the Penscript Merge Data File name", 20, 40, 17, 20,
                                         "Penscript Merge Data File:", 17, 37);
constexpr Question kOutputDrive =
    question(19, "Enter the output file drive", 22, 1, 19, 22, "Output file drive:", 19, 29);
constexpr Question kOutputName =
    question(21, "Enter the output file name", 24, 40, 21, 25, "Output file name:", 21, 28);

// Asks; ESC and Alt-F10 leave the program. The answer as typed.
std::string ask(const Question& q) {
  console::show_question(q);
  console::sound(1);
  std::array<char, kLongestName + 1> buffer{};
  const int key = console::field_input(q.field_row, q.field_col, q.field_width, buffer, console::kPlainMode,
                                       console::FieldInputCopy::merge);
  if (console::is_cancel(key)) leave_with_sound();
  return std::string(buffer.data());
}

std::string ask_drive(const Question& q) {
  std::string drive = ask(q);
  console::to_upper(drive);
  console::show_answer(q, drive);
  return drive;
}

// A typed file name as the conversion takes it: cut at its first ".",
// trimmed, upper-cased; false when nothing is left.
bool prepare_name(std::string& name) {
  const bool empty = console::cut_extension(name) != 0;
  console::trim(name);
  console::to_upper(name);
  return !empty && !name.empty() && !console::names_no_file(name);
}

constexpr console::ScreenText kStartScreen[] = {
    {7, 25, 14, 0, "You  may  remove  the   program"},
    {9, 25, 14, 0, "disk  from  the  default  drive"},
    {11, 25, 14, 0, "at   this  time  if  you   need"},
    {13, 25, 14, 0, "another drive."},
    {15, 27, 2, 0, "Press any key to continue"},
};
constexpr console::ScreenText kReplaceQuestion[] = {
    {23, kPromptCol, 4, 0, "Output file already exists."},
    {24, kPromptCol, 4, 0, "Replace? Enter y or n:"},
};
constexpr console::ScreenText kNoBox[] = {{17, kPromptCol, 4, 0, "Unable to open the requested box"}};
constexpr console::ScreenText kNoMergeFile[] = {{21, kPromptCol, 4, 0, "Unable to open the requested document file."}};
constexpr console::ScreenText kNoOutput[] = {{24, kPromptCol, 4, 0, "Unable to open the requested file."}};

// A failure: the message in red at column 10 with its "Press any key" line
// below, the error sound, the wait, and the end.
[[noreturn]] void fail(std::span<const console::ScreenText> message, std::string_view press) {
  // Takes the row from the first line, so the message must not be empty and should have one line.
  // kNoOutput on row 24 puts the key line on 25, the last row of the screen.
  const int row = message.front().row + 1;
  console::error_notice({.lines = message, .press_key = {row, kPromptCol, 4, 0, press}});
  leave_with_sound();
}

void ask_box() {
  MergeJob& j = job();
  const std::string drive = ask_drive(kBoxDrive);
  std::string name = ask(kBoxName);
  prepare_name(name);
  console::show_answer(kBoxName, name);
  j.template_path = drive + ":" + name + ".tem";
  console::put_text(15, kPromptCol, 3, 0, "Reading the Kartos Templates...");
  console::sound(1);
  box::TemplateBlock buffer{};
  if (box::template_block(j.template_path, box::kTemplateOpenRead, buffer, 0) != box::kTemplateOk) {
    console::sound(2);
    fail(kNoBox, console::std_message(0));
  }
  box::TemplateList loaded = box::load_template_list(buffer);
  box::template_block({}, box::kTemplateClose, buffer, 0);
  // The placeholder: no areas, so the menu moves past it.
  j.templates.assign(1, box::Template{});
  for (box::Template& t : loaded) {
    for (box::TemplateArea& area : t.areas) {
      console::trim(area.name);
      console::to_upper(area.name);
    }
    j.templates.push_back(std::move(t));
  }
  j.current = 0;
  console::clear_window(15, 1, 15, 80, 7, 0);
}

void ask_merge_file() {
  MergeJob& j = job();
  const std::string drive = ask_drive(kMergeDrive);
  std::string name = ask(kMergeName);
  prepare_name(name);
  name += ".DOC";
  console::show_answer(kMergeName, name);
  j.merge_path = drive + ":" + name;
  console::put_text(19, kPromptCol, 2, 8, "Opening the document file...");
  console::sound(1);
  if (open_merge_file(j.reader, j.merge_path) != kMergeOpened)
    fail(kNoMergeFile, "Press any key to continue.");
}

// The replace question for an existing output: true to replace it, false to
// ask for the output again.
bool replace_existing() {
  console::show_texts(kReplaceQuestion);
  const console::Answer answer = console::ask_yes_no({.cursor_row = 24, .cursor_col = 33, .cancels = true});
  if (answer == console::Answer::cancel) leave_with_sound();
  console::set_cursor(0, 0, 2);
  if (answer == console::Answer::yes) console::clear_window(23, 1, 24, 80, 7, 0);
  return answer == console::Answer::yes;
}

void ask_output_file() {
  MergeJob& j = job();
  bool named = false;
  for (;;) {
    console::clear_window(19, 1, 25, 80, 7, 0);
    const std::string drive = ask_drive(kOutputDrive);
    std::string name = ask(kOutputName);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    named = prepare_name(name);
    name += ".KTX";
    console::show_answer(kOutputName, name);
    j.output_path = drive + ":" + name;
    if (!named) break;  // ".KTX" alone names no file: the create check fails
    platform::File existing;
    const int found = existing.open(j.output_path, platform::OpenMode::read);
    // Only an output known not to exist is made without the question; one
    // that cannot be checked or may not be replaced (read-only, not a file)
    // is refused.
    if (found == platform::kFileNotFound) break;
    if (found != platform::kFileOk || !platform::may_be_replaced(j.output_path))
      fail(kNoOutput, "Press any key to continue.");
    existing.close();
    if (replace_existing()) break;
  }
  if (!named || create_output(j.output_path) != kOutputCreated)
    fail(kNoOutput, "Press any key to continue.");
}

}  // namespace

void show_start_screen() {
  console::clear_screen(7, 0);
  console::draw_box(5, 17, 20, 60, 106);
  console::show_texts(kStartScreen);
  const int key = console::wait_key();
  if (console::is_cancel(key)) console::quit_program();
}

void ask_for_files() {
  console::clear_screen(7, 0);
  console::show_text({1, console::kCentred, 0, console::kHighlight, kTitle});
  ask_box();
  ask_merge_file();
  ask_output_file();
}

}  // namespace merge
