#include "recover/name_prompts.h"

#include <array>
#include <string>

#include "console/entry.h"
#include "console/screen.h"
#include "platform/program.h"
#include "recover/copying.h"
#include "recover/recovery_job.h"
#include "recover/recovery_screen.h"

namespace recover {

namespace {

constexpr int kFieldCol = 25;
constexpr int kFieldWidth = 40;

// The entry's name, cleaned as every typed file name is; false when it cannot
// name a file (empty, or a drive that does not exist). percent gets the drive's
// fullness.
bool clean_name(std::string& name, int& percent) {
  console::trim(name);
  console::to_upper(name);
  const bool empty = console::cut_extension(name) != 0;
  const int drive = console::drive_number(name);
  percent = drive < 0 ? -2 : console::disk_percent(drive);
  // A drive or a folder alone names no file: ".KTX" there would be hidden.
  return !empty && !console::names_no_file(name) && percent != -2;
}

// One entry; ESC and F10 end the program here, Alt-3 asks for the detail lines.
std::string enter_name(int row, bool close_on_f10) {
  std::array<char, kFieldWidth + 1> buffer{};
  const int key = console::line_input(row, kFieldCol, kFieldWidth, buffer, console::kAnyKind,
                                      console::LineInputCopy::recovery);
  if (key == console::kAlt3) job().detailed_report = true;
  // Ended before a card was copied: the shell is told so, in the one line.
  if (key == console::kEscape || key == console::kF10) platform::add_result_line("KAVUXXX4: no cards written");
  if (key == console::kEscape) console::quit_program();
  if (key == console::kF10) {
    if (close_on_f10) close_files();
    end_now();
  }
  return std::string(buffer.data());
}

void show_full_name(int row, int fg, const std::string& name) {
  console::clear_window(row, kFieldCol, row, 79, 7, 0);
  console::put_text(row, kFieldCol, fg, 0, name);
}

}  // namespace

void ask_box_name() {
  RecoveryJob& j = job();
  std::string name = enter_name(9, false);
  int percent = 0;
  if (!clean_name(name, percent)) fail_and_end(10, console::std_message(5));
  j.card_name = name + ".CRD";
  show_full_name(9, 6, j.card_name);
  if (j.card_file.open(j.card_name, platform::OpenMode::read) != platform::kFileOk)
    fail_and_end(10, "Unable to open file!");
}

void ask_transfer_name() {
  RecoveryJob& j = job();
  show_transfer_lines();
  std::string name = enter_name(13, true);
  int percent = 0;
  if (!clean_name(name, percent)) {
    close_files();
    fail_and_end(14, console::std_message(5));
  }
  if (percent > 95) console::disk_full_note(1, 1, 4, 8, percent);
  j.transfer_name = name + ".KTX";
  show_full_name(13, 14, j.transfer_name);
  const platform::FileIdentity existing = platform::file_identity(j.transfer_name);
  if (existing.valid) {
    // The card file must never be written over, however its names are spelt.
    if (existing == j.card_file.identity()) {
      close_files();
      fail_and_end(14, "Unable to create the file!");
    }
    if (console::ask_replace() == 1) {
      close_files();
      end_now();
    }
    console::clear_window(23, 1, 24, 80, 7, 0);
  }
  // An earlier file of the name is cut to the signature's length, which the
  // first write covers (copy_cards), rather than emptied: the file system
  // writes out a file emptied and rewritten at its close, and the next run's
  // cut would wait for those writes.
  if (j.transfer_file.create_over(j.transfer_name, static_cast<long>(kSignatureLength)) != platform::kFileOk) {
    if (error_notice(14, "Unable to create the file!") == console::kEscape) console::quit_program();
    close_files();
    end_now();
  }
}

}  // namespace recover
