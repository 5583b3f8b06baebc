/*
 * Reads typed fields one key at a time, asks yes/no questions, measures disk use and tidies typed
 * names. In both field loops a key is checked against the refused and ending keys before it is
 * stored and echoed. The count and the screen position move together, so position stays col +
 * count, and once a loop runs it is left through finish, which terminates the caller's buffer.
 * Echoing hides the cursor, so each round sets it again before waiting.
 */
#include "console/entry.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "console/screen.h"
#include "platform/files.h"

namespace console {
namespace {

// ESC (27) passes this test, so line_input must check its ending keys before it stores a
// character.
bool is_character(int key) { return key >= 1 && key <= 255 && key != kReturn && key != kBackspace; }
bool is_function_key(int key) { return key >= kF1 && key <= kF10; }

// The width that fits the caller's buffer with its NUL.
int usable_width(int width, std::span<char> buffer) {
  if (buffer.empty()) return 0;
  // One byte is kept for the NUL: a 9-byte buffer asked for width 12 gives 8.
  const int room = static_cast<int>(buffer.size()) - 1;
  return width < 0 ? 0 : (width > room ? room : width);
}

void lock_indicators() {
  // The message covers columns 74-79 and leaves a blank at 76 for the Caps Lock mark; the Num Lock
  // mark follows it at 80.
  put_text(25, 74, 14, 0, std_message(41));
  const int state = shift_state();
  const char caps[2] = {static_cast<char>((state & 0x40) ? 24 : 25), 0};
  const char num[2] = {static_cast<char>((state & 0x20) ? 24 : 25), 0};
  put_text(25, 76, 14, 0, caps);
  put_text(25, 80, 14, 0, num);
}

void echo(int row, int col, char c) {
  const char text[2] = {c, 0};
  // Foreground 99 writes the character alone, so the field keeps the colours fill_area gave it.
  put_text(row, col, 99, 0, text);
}

// Backspace: one character back, a space in its place.
void rub_out(int row, std::span<char> buffer, int& count, int& position) {
  // At the start of the field there is nothing to remove, and going on would index the buffer at
  // -1.
  if (count <= 0) return;
  --count;
  --position;
  buffer[static_cast<std::size_t>(count)] = ' ';
  echo(row, position, ' ');
}

int finish(std::span<char> buffer, int count, int key) {
  // count is at most the usable width, which is below buffer.size(), so the NUL has room.
  buffer[static_cast<std::size_t>(count)] = '\0';
  return key;
}

}  // namespace

int line_input(int row, int col, int width, std::span<char> buffer, int kind, LineInputCopy copy) {
  width = usable_width(width, buffer);
  // This must come before the first write, since an empty buffer has no byte even for the NUL.
  if (buffer.empty()) return kEscape;
  buffer[0] = '\0';
  if (width > 0) fill_area(row, row, col, col + width - 1, 0, 7, 1);
  int position = col;
  int count = 0;
  for (;;) {
    // Drawn anew for each wait, so a lock key pressed meanwhile shows after the next key.
    if (copy == LineInputCopy::cataloging) lock_indicators();
    set_cursor(row, position, 1);
    const int key = wait_key();
    if (copy == LineInputCopy::cataloging) clear_window(25, 74, 25, 80, 7, 0);
    // With col 10 and width 8 the cells are 10-17, and the field is full once position reaches 18.
    const bool full = position >= col + width;
    if (full && is_character(key)) sound(1);
    if ((kind == kNameKind || kind == kOtherNameKind) && key == kSpace) {
      sound(2);
      continue;
    }
    if (key == kEscape || key == kF10 || key == kAltF10 || (key == kAlt3 && copy == LineInputCopy::recovery))
      return finish(buffer, count, key);
    if (is_character(key) && !full) {
      buffer[static_cast<std::size_t>(count)] = static_cast<char>(key);
      echo(row, position, static_cast<char>(key));
      ++count;
      ++position;
      continue;
    }
    if (key == kReturn) return finish(buffer, count, kReturn);
    // Keys not handled by now, such as the arrows, change nothing and the loop waits again.
    if (key == kBackspace) rub_out(row, buffer, count, position);
  }
}

int field_input(int row, int col, int width, std::span<char> buffer, int mode, FieldInputCopy copy) {
  width = usable_width(width, buffer);
  if (buffer.empty()) return kEscape;
  buffer[0] = '\0';
  if (width > 0) fill_area(row, row, col, col + width - 1, 0, 7, 1);
  const bool knows_alt_f10 = copy != FieldInputCopy::cataloging;
  // The wider set includes ESC, which the loop handles before it would be stored.
  auto acceptable = [copy](int key) {
    if (copy == FieldInputCopy::cataloging) return key >= 32 && key <= 127;
    return key >= 1 && key <= 255 && key != kBackspace && key != kTab && key != kReturn;
  };
  int position = col;
  int count = 0;
  for (;;) {
    set_cursor(row, position, 1);
    const int key = wait_key();
    if (copy != FieldInputCopy::cataloging) clear_window(25, 74, 25, 80, 7, 0);
    if (copy == FieldInputCopy::conversion && mode == kNoSpaceMode && key == kSpace) {
      sound(2);
      continue;
    }
    const bool full = position >= col + width;
    if (full && acceptable(key)) sound(1);
    if (key == kEscape || (key == kAltF10 && knows_alt_f10)) return finish(buffer, count, key);
    // Alt-F10 (369) lies outside F1-F10, so in the cataloging copy it passes through here and is
    // ignored without the error sound.
    if (is_function_key(key)) {
      if (key == kF10) return finish(buffer, count, kF10);
      if (key == kF9 && mode == kF9Mode) return finish(buffer, count, kF9);
      sound(2);
      continue;
    }
    if (acceptable(key) && !full) {
      buffer[static_cast<std::size_t>(count)] = static_cast<char>(key);
      echo(row, position, static_cast<char>(key));
      ++count;
      ++position;
      continue;
    }
    if (key == kReturn) return finish(buffer, count, kReturn);
    if (key == kBackspace) rub_out(row, buffer, count, position);
  }
}

std::string_view key_label_text(int number) {
  static constexpr std::array<std::string_view, 13> kLabels = {
      " F1 ", " F2 ", " F3 ", " F4 ", " F5 ", " F6 ", " F7 ", " F8 ", " F9 ", " F10 ",
      " \x12 ", " \x1B\x12\x1A ", " \x11\xD9 ",
  };
  if (number < 1 || number > 13) return {};
  return kLabels[static_cast<std::size_t>(number - 1)];
}

int key_label(int row, int col, int number) {
  const std::string_view label = key_label_text(number);
  if (label.empty()) return 0;
  return put_text(row, col, 0, highlight_bg, label);
}

std::string_view std_message(int number) {
  switch (number) {
    case 0:
      return "Press any key to continue";
    case 5:
      return "Invalid file name";
    case 41:
      return "S:  N:";
    default:
      return {};
  }
}

Answer ask_yes_no(const YesNo& question) {
  for (;;) {
    if (question.cursor_row != 0) set_cursor(question.cursor_row, question.cursor_col, 1);
    const int key = wait_key();
    if (key == 'y' || key == 'Y') return Answer::yes;
    if (key == 'n' || key == 'N') return Answer::no;
    // When the question does not allow cancelling, ESC and Alt-F10 get the error sound like any
    // other wrong key.
    if (question.cancels && is_cancel(key)) return Answer::cancel;
    sound(2);
  }
}

int ask_replace() {
  sound(2);
  clear_window(23, 1, 24, 80, 7, 0);
  put_text(23, 13, 4, 0, "There is already a file with");
  put_text(24, 13, 4, 0, "that name. Replace? (y/n)");
  // The default question leaves the cursor as put_text left it, hidden, and cannot be cancelled,
  // so only y or n ends it.
  return ask_yes_no({}) == Answer::yes ? 0 : 1;
}

int disk_percent(int drive) {
  park_cursor(4, 1);
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  const int rc = platform::disk_space(drive, total, available);
  if (rc == -2) return -2;
  if (rc != 0) return -1;
  set_cursor(0, 0, 2);
  // A drive reporting no space at all counts as full, which also avoids dividing by zero.
  if (total == 0) return 100;
  // Both values are unsigned, so without this cap the subtraction below would wrap to a huge
  // number.
  if (available > total) available = total;
  const double used = static_cast<double>(total - available) / static_cast<double>(total) * 100.0;
  // Truncated, not rounded: 1 free of 1000 is 99.9 and gives 99, so 100 means nothing is left.
  return static_cast<int>(used);
}

int disk_full_note(int row, int col, int fg, int bg, int percentage) {
  char text[32];
  std::snprintf(text, sizeof text, "Disk is %d%% full", percentage);
  return put_text(row, col, fg, bg, text);
}

// The end is cut first, so a text of blanks becomes empty before the leading blanks are counted.
// For "  AB " length drops from 5 to 4, start is 2, and 3 bytes move: A, B and the NUL.
void trim(char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  text[length] = '\0';
  std::size_t start = 0;
  while (text[start] == ' ') ++start;
  if (start > 0) std::memmove(text, text + start, length - start + 1);
}

void to_upper(char* text) {
  for (; *text != '\0'; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

int drive_number(char* name) {
  trim(name);
  const char* colon = std::strchr(name, ':');
  if (colon == nullptr) return 0;
  // This check also keeps colon[-1] inside the text.
  if (colon == name) return -1;
  const char letter = colon[-1];
  if (letter >= 'A' && letter <= 'F') return letter - 'A' + 1;
  if (letter >= 'a' && letter <= 'f') return letter - 'a' + 1;
  return -1;
}

void trim(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  // For "  AB " the first non-blank is at 2 and the last at 3, so 2 characters are kept.
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void to_upper(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

bool names_no_file(std::string_view name) {
  const std::size_t cut = name.find_last_of(":\\/");
  std::string_view base = cut == std::string_view::npos ? name : name.substr(cut + 1);
  // Cutting at the first dot leaves nothing of ".KTX", "." or "..", while "A.B.C" leaves "A".
  // Without a dot, find gives npos and substr keeps the whole base.
  base = base.substr(0, base.find('.'));
  return base.find_first_not_of(' ') == std::string_view::npos;
}

int drive_number(std::string& name) {
  trim(name);
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos) return 0;
  if (colon == 0) return -1;
  // The letter just before the first colon decides: "b:X" gives 2, "G:X" gives -1.
  const char letter = name[colon - 1];
  if (letter >= 'A' && letter <= 'F') return letter - 'A' + 1;
  if (letter >= 'a' && letter <= 'f') return letter - 'a' + 1;
  return -1;
}

}  // namespace console
