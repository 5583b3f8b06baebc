// Screens as data: the fixed texts of a screen, the entries of a function-key
// menu and the error notice, each declared as a table and drawn by one
// routine. Every program draws its fixed texts and its failures through these,
// so a new screen is a table, not a loop.
//
//   constexpr console::ScreenText kPrompt[] = {
//       {1, console::kCentred, 0, console::kHighlight, "  KARTOS Box Recovery  "},
//       {8, 6, 2, 0, "Enter drive and name of box to recover"},
//   };
//   console::show_texts(kPrompt);
//
//   constexpr console::MenuEntry kMenu[] = {{10, 1, "Setup system defaults"}, ...};
//   console::show_menu(kMenu, {.label_col = 25, .text_col = 32, .text_fg = 15});
//
//   constexpr console::ScreenText kLines[] = {{13, 5, 4, 8, "Unable to open box"}};
//   const int key = console::error_notice({.lines = kLines, .press_key = {14, 5, 2, 0}});
//
//   constexpr console::Question kDrive = {.text = {11, 10, 3, 0, "Enter the drive"}, ...};
//   console::show_question(kDrive);   // then the program's own field entry
//   console::show_answer(kDrive, drive);
//
// Rows, columns and colours are those of put_text (screen.h).
#pragma once

#include <span>
#include <string_view>

namespace console {

// A background (or foreground) that stands for highlight_bg, read when the
// text is drawn, so one table serves colour and monochrome monitors.
inline constexpr int kHighlight = -1;
// A column that centres the text with center_text: its whole row is cleared
// to 7 on 0 first and the text starts at column (80 - length) / 2.
inline constexpr int kCentred = 0;

// One fixed text of a screen: put_text (row, col, fg, bg, text), or
// center_text when col is kCentred. fg 99 keeps the cells' colours.
struct ScreenText {
  int row = 0;
  int col = 0;
  int fg = 7;
  int bg = 0;
  std::string_view text;
};

// Draws the texts in table order (a later text over an earlier one).
// Afterwards the cursor is hidden, as after put_text.
void show_texts(std::span<const ScreenText> table);
// One text of a table (what show_texts does for each).
void show_text(const ScreenText& text);

// One entry of a function-key menu: the key label (key_label's number: 1-10
// for F1-F10, 11-13 the arrow and RETURN symbols) and the entry's text on the
// same row. The key an entry stands for is kF1 - 1 + label for F1-F10.
struct MenuEntry {
  int row = 0;
  int label = 0;
  std::string_view text;
};
// Where a menu's labels and texts go: each label at label_col in 0 on
// highlight_bg, each text at text_col in text_fg on text_bg.
struct MenuLayout {
  int label_col = 0;
  int text_col = 0;
  int text_fg = 7;
  int text_bg = 0;
};
void show_menu(std::span<const MenuEntry> entries, const MenuLayout& layout);
// The key code an entry of a menu stands for (its F key), or 0 for a label
// that is no F key.
int menu_key(const MenuEntry& entry);
// The entry of a menu whose F key is key, or nullptr.
const MenuEntry* menu_entry_for(std::span<const MenuEntry> entries, int key);

// An error notice: the error sound, the message lines, "Press any key to
// continue" (standard message 0) and a wait for a key. Other notices of that
// shape (a warning, a run's last words) take another sound kind or none.
struct ErrorNotice {
  std::span<const ScreenText> lines;  // the message, drawn with show_texts
  // Position and colours of the "Press any key to continue" line; its text is
  // standard message 0 unless one is given. Usually green (2) on black.
  ScreenText press_key;
  bool error_sound = true;  // the sound with the message; false: silent
  bool wait = true;         // false: draw only and return kEscape (no wait)
  int sound_kind = 2;       // the sound's kind (2 error, 3 warning, 1 attention)
};
// Draws the notice and waits for a key: returns the key (kEscape when wait is
// false). What the key then does (back to a menu, end) is the caller's.
int error_notice(const ErrorNotice& notice);

// One question of a prompt screen: its two lines (the text, and "and press
// RETURN:" below it in the same colours from the same column), the field the
// answer is typed in, and once it is answered the rectangle cleared and the
// label with the value after it that show the answer.
struct Question {
  ScreenText text;
  int field_row = 0;
  int field_col = 0;
  int field_width = 0;
  int cleared_top = 0;  // rows cleared_top to cleared_bottom, columns cleared_left to cleared_right
  int cleared_bottom = 0;
  int cleared_left = 1;
  int cleared_right = 80;
  ScreenText label;  // the value stands on the label's row, at value_col in value_fg on black
  int value_col = 0;
  int value_fg = 7;
};
// The question's two lines. The field is the program's: each takes its
// answer with its own entry routine at (field_row, field_col, field_width).
void show_question(const Question& question);
// The answer: the rectangle cleared (7 on 0), the label, the value.
void show_answer(const Question& question, std::string_view value);

}  // namespace console
