#include <array>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "setup/setup.h"

namespace setup {

namespace {

struct Label {
  int row, col, fg;
  std::string_view text;
};

constexpr std::array<Label, 13> kLabels = {{
    {6, 5, 3, "Default drives:"},
    {12, 5, 3, "Installed drives"},
    {19, 5, 3, "Sound on"},
    {7, 10, 6, "Card box"},
    {8, 10, 6, "File transfer"},
    {13, 10, 6, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {6, 40, 14, "(Enter the letter of the desired"},
    {7, 41, 14, "default drives in the space provided.)"},
    {12, 40, 14, "(Enter 'Y' beneath each drive"},
    {13, 41, 14, "letter if you have that drive"},
    {14, 41, 14, "installed, otherwise enter 'N'.)"},
    {19, 40, 14, "(Enter 'Y' if you want sound in"},
    {20, 41, 14, "KARTOS, otherwise enter 'N'.)"},
}};

struct Position {
  int row, col;
};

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
  console::center_text(1, 0, console::highlight_bg, " SET SYSTEM DEFAULTS ");
  for (const Label& l : kLabels) console::put_text(l.row, l.col, l.fg, 0, l.text);
  console::put_text(25, 15, 0, console::highlight_bg, " F10 - Set defaults ");
  console::put_text(25, 45, 0, console::highlight_bg, " ESC - Cancel setting defaults ");
  for (int f = 0; f < kFieldCount; ++f) show_field(f, shown_character(state.fields, f));
}

// F10: true when the save went ahead (whether or not the write succeeded).
bool validate_and_save() {
  const bool drives_ok = default_drives_installed(state.fields);
  const bool any_ok = any_drive_installed(state.fields);
  if (!drives_ok) console::center_text(22, 4, 8, "Default drive must also be an installed drive");
  if (!any_ok) console::center_text(23, 4, 8, "You must have at least 1 installed drive");
  if (!drives_ok || !any_ok) {
    console::center_text(24, 2, 0, "Press any key to continue");
    console::wait_key();
    console::clear_window(22, 1, 24, 80, 7, 0);
    return false;
  }
  fields_into_record(state.fields, state.record);
  const bool written = save_record();
  console::clear_window(23, 1, 25, 80, 7, 0);
  if (written)
    console::center_text(23, 14, 0, "System defaults set...");
  else
    console::center_text(23, 4, 8, "Error writing file");
  console::center_text(24, 2, 0, "Press any key to continue");
  console::wait_key();
  return true;
}

}  // namespace

void defaults_editor() {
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
      continue;
    }
    if (key == console::kEscape || key == console::kAltF10) {
      state.fields = kept;
      return;
    }
    if (const int to = move_field(key, field); to >= 0) {
      field = to;
      continue;
    }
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
