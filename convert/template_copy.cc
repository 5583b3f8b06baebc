#include "convert/template_copy.h"

#include <array>

#include "box/template_file.h"
#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"
#include "convert/shared_routines.h"
#include "convert/template_screen.h"
#include "convert/template_selection.h"
#include "platform/program.h"

namespace convert {

namespace {

// Blocks 0 to 16: block 0 takes a source's header, which leaves 16, the number kTargetFull allows.
constexpr int kBlocks = 17;

// How one source file's turn ended.
enum class Turn { next_source, finish, failed };

// The warning that the new template file cannot be made.
void cannot_create_target() {
  constexpr console::ScreenText kLines[] = {{22, 13, 4, 8, "Unable to create target file"}};
  console::error_notice({.lines = kLines, .press_key = {23, 13, 2, 0, {}}, .sound_kind = 3});
}

void drive_summary(int row, const std::string& letter) {
  console::put_text(row, 13, 2, 0, "Template drive:");
  console::put_text(row, 45, 14, 0, letter);
}

// Discards the new file (it goes with its close); the old template file
// stays as it was.
void discard(TemplateCopy& run) {
  run.source.close();
  run.target.close();
}

// Asks for the target box; false when the copy ends before anything is made.
bool ask_target(TemplateCopy& run) {
  console::put_text(19, 13, 7, 0, "Enter target drive and press RETURN:");
  std::string drive;
  if (!enter_field(19, 50, 1, drive)) return false;
  console::to_upper(drive);
  console::clear_window(19, 1, 20, 80, 7, 0);
  drive_summary(19, drive);
  console::put_text(20, 13, 7, 0, "Enter target box and press RETURN:");
  std::string box_name;
  if (!enter_field(21, 30, 30, box_name)) return false;
  console::to_upper(box_name);

  std::string path = drive + ":" + box_name;
  console::cut_extension(path);
  // A drive alone names no box.
  const bool empty = path.find_first_not_of(' ', path.find(':') + 1) == std::string::npos;
  std::string drive_part = path;
  run.target_drive = console::drive_number(drive_part);
  const int percent = run.target_drive < 0 ? -2 : console::disk_percent(run.target_drive);
  if (empty || percent == -2) {
    bottom_error("Invalid filename or drive");
    return false;
  }
  if (percent >= 90) console::disk_full_note(1, 1, 4, 8, percent);
  run.target_text = path;
  run.target_path = path + ".TEM";

  if (platform::file_exists(run.target_path)) {
    // A template file that may not be written is not replaced either (a link
    // at the name is: the new file takes the link's place).
    if (!platform::may_be_replaced(run.target_path)) {
      cannot_create_target();
      return false;
    }
    if (console::ask_replace() == 1) return false;
  }
  std::string shown = box_name;
  console::cut_extension(shown);
  console::clear_window(20, 1, 24, 80, 7, 0);
  console::put_text(20, 13, 2, 0, "Template file to copy to:");
  console::put_text(20, 39, 14, 0, shown);
  return true;
}

// Creates the new file with its 17 blocks; false (message shown) on failure.
bool make_target(TemplateCopy& run) {
  console::clear_window(1, 1, 2, 18, 7, 0);
  console::put_text(1, 1, 4, 8, "Initializing...");
  run.work_path = work_file_name(run.target_text);
  if (run.target.create_temporary(run.work_path, run.target_path) != platform::kFileOk) {
    cannot_create_target();
    return false;
  }
  // Every block free: two zero bytes and 510 blanks.
  box::TemplateBlock block;
  block.fill(' ');
  block[0] = 0;
  block[1] = 0;
  for (int n = 0; n < kBlocks; ++n) {
    if (box::write_template_block(run.target, n, block) != box::kTemplateOk) {
      bottom_error("Disk or file error");
      discard(run);
      return false;
    }
  }
  clear_status();
  return true;
}

// The drive and file name of the next source; false when the user ends here.
bool ask_source(TemplateCopy& run, std::string& drive, std::string& name) {
  const bool first = run.source_number == 1;
  if (!first) {
    console::clear_window(21, 1, 24, 80, 7, 0);
    console::put_text(23, 13, 14, 0, "Would you like to copy another template file? (y/n)");
    if (console::ask_yes_no({.cursor_row = 23, .cursor_col = 70, .cancels = true}) != console::Answer::yes)
      return false;
    console::clear_window(21, 1, 24, 80, 7, 0);
  }
  console::put_text(21, 13, 7, 0, ordinal_prompt(run.source_number, " template drive"));
  console::put_text(22, 23, 7, 0, "and press RETURN:");
  if (!enter_field(21, 39, 1, drive)) return false;
  console::to_upper(drive);
  console::clear_window(21, 1, 22, 80, 7, 0);
  drive_summary(21, drive);
  console::put_text(22, 13, 7, 0, ordinal_prompt(run.source_number, " template filename"));
  console::put_text(23, 23, 7, 0, "and press RETURN:");
  return enter_field(22, 43, first ? 30 : 15, name);
}

// One source file: opened, its header block taken while nothing is copied,
// then the selection.
Turn source_turn(TemplateCopy& run, bool& filled) {
  console::clear_window(21, 1, 25, 80, 7, 0);
  console::sound(1);
  clear_status();
  clear_card_picture();
  console::put_text(25, 13, 0, console::highlight_bg, " ESC - Return to Conversion Utilities menu ");
  std::string drive, name;
  if (!ask_source(run, drive, name)) {
    // source_number grows only after a selection has ended normally, so 1 means that no source was
    // completed and the work file is dropped. From the second source on, a cancel or "n" ends the
    // copy and keeps what was stored.
    if (run.source_number != 1) return Turn::finish;
    cancel_notice();
    discard(run);
    return Turn::failed;
  }
  std::string path = drive + ":" + name;
  console::to_upper(path);
  // path_check cuts the path itself, so ".TEM" is added to the cut name: "A:BOX.OLD" opens
  // "A:BOX.TEM". The open is tried only when the check has passed.
  if (!path_check(path, true) || run.source.open(path + ".TEM", platform::OpenMode::read) != platform::kFileOk) {
    bottom_error("Invalid filename or drive");
    return Turn::next_source;  // the same source number again
  }
  std::string shown = name;
  console::to_upper(shown);
  console::cut_extension(shown);
  console::clear_window(22, 1, 24, 80, 7, 0);
  console::put_text(22, 13, 2, 0, "Template file to copy from:");
  console::put_text(22, 41, 14, 0, shown);

  // The test is on copied, not on source_number: if the first source gave no template, the next
  // one's header replaces the header already written. Once a template is stored, the header stays.
  if (run.copied == 0) {
    box::TemplateBlock header{};
    if (box::read_template_block(run.source, 0, header) != box::kTemplateOk ||
        box::write_template_block(run.target, 0, header) != box::kTemplateOk) {
      bottom_error("Disk or file error");
      discard(run);
      return Turn::failed;
    }
  }
  // The warning starts at 11 copied, with room for 5 more. At 16 the turn finishes without a
  // selection and leaves filled false, so no closing message is shown.
  if (run.copied > 10) {
    room_warning(run.copied);
    if (run.copied == kTargetFull) return Turn::finish;
  }
  const int result = select_templates(run);
  if (result == kStoreFailed) {
    discard(run);
    return Turn::failed;
  }
  if (result == kTargetFilled) {
    // filled tells copy_templates to show the closing message once the new file is in place.
    filled = true;
    return Turn::finish;
  }
  // The same File object opens the next source, so it is closed before the next turn.
  run.source.close();
  ++run.source_number;
  return Turn::next_source;
}

// Puts the new file in the target's place; false (message shown) on failure.
bool put_in_place(TemplateCopy& run) {
  run.source.close();
  // The new file reaches the disk before it takes the old one's place.
  if (run.target.sync() != platform::kFileOk || run.target.put_in_place() != platform::kFileOk) {
    run.target.close();
    bottom_error("Disk or file error");
    return false;
  }
  platform::sync_folder(run.target_path);
  return true;
}

}  // namespace

// rest must bring its own leading blank: 2 and " template drive" give "Enter 2nd template drive".
std::string ordinal_prompt(int number, std::string_view rest) {
  const char* suffix = number == 1 ? "st" : number == 2 ? "nd" : number == 3 ? "rd" : "th";
  std::string text = "Enter " + std::to_string(number) + suffix;
  text += rest;
  return text;
}

std::string work_file_name(const std::string& target_text) { return target_text + ".$T0"; }

void copy_templates() {
  TemplateCopy run;
  console::clear_screen(7, 0);
  draw_card_picture();
  console::center_text(25, 0, console::highlight_bg, " ESC - Return to Conversion Utilities menu ");
  if (!ask_target(run)) return;
  if (!make_target(run)) return;

  bool filled = false;
  for (;;) {
    const Turn turn = source_turn(run, filled);
    if (turn == Turn::failed) return;
    if (turn == Turn::finish) break;
  }
  if (!put_in_place(run)) return;
  platform::add_result_line("KAVUXXX3: " + std::to_string(run.copied) + " template(s) copied to " + run.target_path);
  if (filled) {
    clear_status();
    clear_card_picture();
    const std::string text = "No more templates available for " + run.target_text;
    const console::ScreenText lines[] = {{23, 20, 14, 0, text}};
    console::error_notice({.lines = lines, .press_key = {24, 20, 2, 0, {}}});
  }
}

}  // namespace convert
