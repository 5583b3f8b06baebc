/*
 * Draws the utilities menu, waits for a key and runs the chosen program as a child, then draws the
 * menu afresh. The settings record becomes three text arguments for the child. Menu entries and
 * program names sit in two tables tied together by position alone. The loop ends only through a
 * cancel key, which ends the program.
 */
#include <algorithm>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "console/screens.h"
#include "launcher/launcher.h"
#include "platform/process.h"

namespace launcher {

namespace {

constexpr console::MenuEntry kEntries[] = {
    {10, 1, "Penscript Document Cataloging"},
    {12, 2, "Penscript Merge Data File Conversion"},
    {14, 3, "Kartos Conversion Utilities"},
    {16, 4, "Kartos Box Recovery"},
};
// The program each entry starts.
constexpr std::string_view kPrograms[] = {"kavuxxx1", "kavuxxx2", "kavuxxx3", "kavuxxx4"};
// menu_loop uses an entry's position as the index into kPrograms, so an entry without a program
// would read past its end.
static_assert(std::size(kPrograms) == std::size(kEntries));

constexpr console::ScreenText kTitle[] = {
    {2, 32, 15, 0, "PENSCRIPT KARTOS"},
    {3, 35, 15, 0, "Version 2.0A"},
    {4, 36, 15, 0, "UTILITIES"},
};
constexpr console::ScreenText kProgramDisk[] = {
    {24, console::kCentred, 4, 8, "Please put program disk in default drive"},
};

constexpr std::size_t kMaxWords = 10;
constexpr std::size_t kMaxWordLength = 79;

void draw_menu() {
  console::clear_screen(7, 0);
  console::draw_box(1, 5, 24, 56, 106);
  console::show_texts(kTitle);
  console::draw_box(8, 18, 15, 65, 106);
  console::show_menu(kEntries, {.label_col = 21, .text_col = 28, .text_fg = 7});
  console::center_text(25, 0, console::highlight_bg, " ESC - Exit Kartos Utilities ");
}

}  // namespace

std::string argument_text(const settings::SystemDefaults& record) {
  return settings::string_text(record.transfer_drive) + " " + settings::string_text(record.sound_flag) + " " +
         settings::string_text(record.monitor_flag);
}

std::vector<std::string> split_command_line(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (words.size() < kMaxWords) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    const std::size_t end = std::min(line.find(' ', start), line.size());
    // An overlong word is cut, but the search goes on from its real end: of a 100-character word
    // the first 79 are kept and the other 21 dropped, not made a second word.
    words.push_back(line.substr(start, std::min(end - start, kMaxWordLength)));
    at = end;
  }
  return words;
}

// The order matters, as the child tells the values apart by position. Separate strings keep an
// empty value in its place.
std::vector<std::string> child_arguments(const settings::SystemDefaults& record) {
  return {settings::string_text(record.transfer_drive), settings::string_text(record.sound_flag),
          settings::string_text(record.monitor_flag)};
}

void run_child(const std::string& program, const std::vector<std::string>& arguments) {
  if (platform::run_program(program, arguments) == platform::kProgramStarted) {
    // The child may have left another display mode.
    int remembered_mode = 0;
    console::set_text_mode(remembered_mode);
    return;
  }
  console::error_notice({.lines = kProgramDisk, .press_key = {25, console::kCentred, 2, 0, {}}});
  console::clear_window(24, 1, 25, 80, 7, 0);
}

void menu_loop() {
  for (;;) {
    draw_menu();
    for (;;) {
      const int key = console::wait_key();
      if (console::is_cancel(key)) console::quit_program();
      if (const console::MenuEntry* e = console::menu_entry_for(kEntries, key)) {
        // The distance from the table's start is the index: the third entry gives 2, hence
        // kavuxxx3. The break leads to a redraw, also after a failed start.
        run_child(std::string(kPrograms[static_cast<std::size_t>(e - kEntries)]), child_arguments(defaults));
        break;
      }
      console::sound(2);
    }
  }
}

}  // namespace launcher
