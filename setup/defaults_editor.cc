/*
 * Runs the defaults form: draws the fields, then lets keys move between them or overwrite them,
 * with each accepted value going straight into the shared state.fields and onto the screen. The
 * record and the file stay unchanged until F10, when the fields are checked, copied into the
 * record and written. Cancelling puts back the fields as they were on entry. The state must
 * already hold a loaded record and an open file.
 */
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "console/screens.h"
#include "setup/setup.h"

namespace setup {

namespace {

constexpr console::ScreenText kLabels[] = {
    {1, console::kCentred, 0, console::kHighlight, " SET SYSTEM DEFAULTS "},
    {6, 5, 3, 0, "Default drives:"},
    {12, 5, 3, 0, "Installed drives"},
    {19, 5, 3, 0, "Sound on"},
    {7, 10, 6, 0, "Card box"},
    {8, 10, 6, 0, "File transfer"},
    {13, 10, 6, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {6, 40, 14, 0, "(Enter the letter of the desired"},
    {7, 41, 14, 0, "default drives in the space provided.)"},
    {12, 40, 14, 0, "(Enter 'Y' beneath each drive"},
    {13, 41, 14, 0, "letter if you have that drive"},
    {14, 41, 14, 0, "installed, otherwise enter 'N'.)"},
    {19, 40, 14, 0, "(Enter 'Y' if you want sound in"},
    {20, 41, 14, 0, "KARTOS, otherwise enter 'N'.)"},
    {25, 15, 0, console::kHighlight, " F10 - Set defaults "},
    {25, 45, 0, console::kHighlight, " ESC - Cancel setting defaults "},
};

// The notices of the save: silent, "Press any key to continue" centred on row 24.
constexpr console::ScreenText kPressKey = {24, console::kCentred, 2, 0, {}};
constexpr console::ScreenText kDriveNotInstalled = {22, console::kCentred, 4, 8,
                                                    "Default drive must also be an installed drive"};
constexpr console::ScreenText kNoDriveInstalled = {23, console::kCentred, 4, 8,
                                                   "You must have at least 1 installed drive"};
constexpr console::ScreenText kDefaultsSet[] = {{23, console::kCentred, 14, 0, "System defaults set..."}};
constexpr console::ScreenText kWriteError[] = {{23, console::kCentred, 4, 8, "Error writing file"}};

void silent_notice(std::span<const console::ScreenText> lines) {
  console::error_notice({.lines = lines, .press_key = kPressKey, .error_sound = false});
}

struct Position {
  int row, col;
};

// The drive flags stand under the letters of row 13: field 4, drive C, gives column 10 + 4 - 2 =
// 12, right below the C. Moving a label in kLabels means moving its position here too.
Position field_position(int field) {
  if (field == kCardBoxField) return {7, 25};
  if (field == kTransferField) return {8, 25};
  if (field == kSoundField) return {21, 10};
  return {14, 10 + field - kFirstDriveField};
}

// A drive field shows its letter; a value that is no letter A-Z (a damaged
// file) shows as a blank until the user types a letter.
char shown_character(const Fields& fields, int field) {
  if (field == kCardBoxField || field == kTransferField) {
    const std::uint16_t v = fields[field];
    return v >= 'A' && v <= 'Z' ? static_cast<char>(v) : ' ';
  }
  return fields[field] == 1 ? 'Y' : 'N';
}

void show_field(int field, char c) {
  const Position p = field_position(field);
  console::put_text(p.row, p.col, 0, 7, std::string(1, c));
}

void draw_editor() {
  console::clear_screen(7, 0);
  console::show_texts(kLabels);
  for (int f = 0; f < kFieldCount; ++f) show_field(f, shown_character(state.fields, f));
}

// F10: true when the save went ahead (whether or not the write succeeded).
bool validate_and_save() {
  // Both checks run before either result is judged, so one notice can carry both messages.
  const bool drives_ok = default_drives_installed(state.fields);
  const bool any_ok = any_drive_installed(state.fields);
  if (!drives_ok || !any_ok) {
    std::array<console::ScreenText, 2> lines;
    std::size_t count = 0;
    if (!drives_ok) lines[count++] = kDriveNotInstalled;
    if (!any_ok) lines[count++] = kNoDriveInstalled;
    silent_notice(std::span(lines).first(count));
    console::clear_window(22, 1, 24, 80, 7, 0);
    return false;
  }
  // fields_into_record needs letters A-Z in both drive fields. The check above ensures this, since
  // a value that is no letter never passes as installed.
  fields_into_record(state.fields, state.record);
  const bool written = save_record();
  // Row 25 is cleared as well, unlike after a refused save, because the editor closes now and its
  // key hints no longer apply.
  console::clear_window(23, 1, 25, 80, 7, 0);
  silent_notice(written ? std::span(kDefaultsSet) : std::span(kWriteError));
  return true;
}

}  // namespace

void defaults_editor() {
  // Restoring this copy is enough to cancel: the editor changes the record only in a save that
  // passed its checks.
  const Fields kept = state.fields;
  draw_editor();
  int field = kCardBoxField;
  for (;;) {
    const Position p = field_position(field);
    console::set_cursor(p.row, p.col, 1);
    int key = console::wait_key();
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';

    if (key == console::kF10) {
      if (validate_and_save()) return;
      // After a refused save the edits and the current field are kept, so the user can correct
      // them.
      continue;
    }
    if (console::is_cancel(key)) {
      state.fields = kept;
      return;
    }
    // 0 is a real field, the card box, so only a negative result means the key did not move.
    if (const int to = move_field(key, field); to >= 0) {
      field = to;
      continue;
    }
    // The field decides what a letter means: Y stores the character code 89 in field 0 but the
    // flag 1 in field 2.
    const bool drive_field = field == kCardBoxField || field == kTransferField;
    if (drive_field && key >= 'A' && key <= 'Z') {
      state.fields[field] = static_cast<std::uint16_t>(key);
    } else if (!drive_field && (key == 'Y' || key == 'N')) {
      state.fields[field] = key == 'Y' ? 1 : 0;
    } else {
      console::sound(2);
      continue;
    }
    show_field(field, static_cast<char>(key));
    field = field == kSoundField ? 0 : field + 1;
  }
}

}  // namespace setup
