#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "launcher/launcher.h"
#include "platform/process.h"

namespace launcher {

namespace {

struct MenuEntry {
  int row;
  std::string_view label;
  std::string_view text;
  int key;
  std::string_view program;  // the command line's first word, with its space
};

constexpr std::array<MenuEntry, 4> kEntries = {{
    {10, " F1 ", "Penscript Document Cataloging", console::kF1, "kavuxxx1 "},
    {12, " F2 ", "Penscript Merge Data File Conversion", console::kF2, "kavuxxx2 "},
    {14, " F3 ", "Kartos Conversion Utilities", console::kF3, "kavuxxx3 "},
    {16, " F4 ", "Kartos Box Recovery", console::kF4, "kavuxxx4 "},
}};

constexpr std::size_t kMaxWords = 10;
constexpr std::size_t kMaxWordLength = 79;

const MenuEntry* entry_for(int key) {
  for (const MenuEntry& e : kEntries)
    if (e.key == key) return &e;
  return nullptr;
}

void draw_menu() {
  console::clear_screen(7, 0);
  console::draw_box(1, 5, 24, 56, 106);
  console::put_text(2, 32, 15, 0, "PENSCRIPT KARTOS");
  console::put_text(3, 35, 15, 0, "Version 2.0A");
  console::put_text(4, 36, 15, 0, "UTILITIES");
  console::draw_box(8, 18, 15, 65, 106);
  for (const MenuEntry& e : kEntries) {
    console::put_text(e.row, 21, 0, console::highlight_bg, e.label);
    console::put_text(e.row, 28, 7, 0, e.text);
  }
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
    words.push_back(line.substr(start, std::min(end - start, kMaxWordLength)));
    at = end;
  }
  return words;
}

std::vector<std::string> child_arguments(const settings::SystemDefaults& record) {
  return {settings::string_text(record.transfer_drive), settings::string_text(record.sound_flag),
          settings::string_text(record.monitor_flag)};
}

void run_command_line(const std::string& line) {
  std::vector<std::string> words = split_command_line(line);
  if (words.empty()) return;
  const std::string program = words.front();
  words.erase(words.begin());
  run_child(program, words);
}

void run_child(const std::string& program, const std::vector<std::string>& arguments) {
  if (platform::run_program(program, arguments) == platform::kProgramStarted) {
    // The child may have left another display mode.
    int remembered_mode = 0;
    console::set_text_mode(remembered_mode);
    return;
  }
  console::center_text(24, 4, 8, "Please put program disk in default drive");
  console::center_text(25, 2, 0, "Press any key to continue");
  console::sound(2);
  console::wait_key();
  console::clear_window(24, 1, 25, 80, 7, 0);
}

void menu_loop() {
  for (;;) {
    draw_menu();
    for (;;) {
      const int key = console::wait_key();
      if (key == console::kEscape || key == console::kAltF10) console::quit_program();
      if (const MenuEntry* e = entry_for(key)) {
        std::string program(e->program);
        program.pop_back();  // the space after the name
        run_child(program, child_arguments(defaults));
        break;
      }
      console::sound(2);
    }
  }
}

}  // namespace launcher
