// Field entry, key labels, standard messages and prompts, and the small string
// operations that clean up what the user typed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/names.h"

namespace console {

// The programs' copies of the entry routines differ slightly; the copy is a
// parameter of one routine.
enum class LineInputCopy : std::uint8_t {
  cataloging,  // lock indicators at row 25, columns 74-80 while waiting
  recovery,    // Alt-3 also ends the entry
};
enum class FieldInputCopy : std::uint8_t {
  cataloging,  // characters 32-127 only; Alt-F10 ignored
  conversion,  // 1-255 but 8, 9, 13; Alt-F10 ends; mode 69 refuses spaces; row 25 cleared
  merge,       // 1-255 but 8, 9, 13; Alt-F10 ends; row 25 cleared
};

// line_input kinds: 1108 or 1109 refuse spaces, any other value accepts every character.
inline constexpr int kNameKind = 1108;
inline constexpr int kOtherNameKind = 1109;
inline constexpr int kAnyKind = 1;
// field_input modes.
inline constexpr int kPlainMode = 1;
inline constexpr int kF9Mode = 9;
inline constexpr int kNoSpaceMode = 69;

// Lets the user type up to width characters at (row, col) and returns the key
// that ended the entry: 13, 27, 324, 369, or (recovery copy) 378. The buffer
// always holds the characters typed so far, NUL-terminated; an entry starts
// empty. REQUIRES: buffer.size() >= width + 1 (a smaller buffer narrows the field).
int line_input(int row, int col, int width, std::span<char> buffer, int kind, LineInputCopy copy);
// As line_input with the keys of the mode: 13, 27, 324, 323 (mode 9), 369.
int field_input(int row, int col, int width, std::span<char> buffer, int mode, FieldInputCopy copy);

// Writes key label 1-13 in 0 on highlight_bg; other numbers draw nothing.
int key_label(int row, int col, int number);
// The label text of a key label number ("" outside 1-13).
std::string_view key_label_text(int number);
// 0 "Press any key to continue", 5 "Invalid file name", 41 "S:  N:"; else "".
std::string_view std_message(int number);
// The answer to a yes/no question.
enum class Answer : std::uint8_t { yes, no, cancel };
// Where a yes/no question waits and what ends it besides y and n.
struct YesNo {
  int cursor_row = 0;  // the cursor waits at (cursor_row, cursor_col); row 0 leaves it as it is
  int cursor_col = 0;
  bool cancels = false;  // ESC and Alt-F10 answer `cancel`
};
// Waits for y or n (either case); any other key gets the error sound and the
// wait goes on. The question's text is the caller's, drawn before.
Answer ask_yes_no(const YesNo& question);
// Asks whether an existing file may be replaced: 0 replace, 1 keep.
int ask_replace();
// Share of the drive in use, 0-100 truncated; -1 no space service, -2 no such
// drive. Drive 0 is the current one, 1 = A ...
int disk_percent(int drive);
// "Disk is N% full" with put_text.
int disk_full_note(int row, int col, int fg, int bg, int percentage);

// In place on NUL-terminated texts.
void trim(char* text);
void to_upper(char* text);
// Ends the name at its first "."; 1 when the name is empty then, else 0
// (both forms).
using platform::cut_extension;
// The drive a name starts with: 0 none, 1-6 for A-F, -1 a colon without a
// letter or a letter beyond F. The name is trimmed first (in place).
int drive_number(char* name);

// The same on std::string.
void trim(std::string& text);
void to_upper(std::string& text);
int drive_number(std::string& name);

// True when a typed name has no base: nothing but blanks, or an extension
// alone, after its drive and folders ("A:", "\\", "A:.KTX", ".", "..",
// "C:\\DOCS\\"). Such a name names no file (written, it would make a hidden
// file that no directory search lists).
bool names_no_file(std::string_view name);

}  // namespace console
