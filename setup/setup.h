// setup: creates and edits the system defaults file. The steps are start
// (load or create), the main menu and the defaults editor; main.cc runs them.
#pragma once

#include <array>
#include <cstdint>

#include "platform/files.h"
#include "settings/system_defaults.h"

namespace setup {

// The editable values: 0 card-box drive, 1 file-transfer drive (letter
// codes), 2-27 the installed flags of drives A-Z, 28 sound on.
inline constexpr int kFieldCount = 29;
inline constexpr int kCardBoxField = 0;
inline constexpr int kTransferField = 1;
inline constexpr int kFirstDriveField = 2;
inline constexpr int kLastDriveField = 27;
inline constexpr int kSoundField = 28;
using Fields = std::array<std::uint16_t, kFieldCount>;

// Setup's whole state: the working copy of the record, the file (open from
// start to end), the field values, whether a monitor choice was made and the
// kind of display found at start.
struct SetupState {
  settings::SystemDefaults record;
  platform::File file;
  Fields fields{};
  bool monitor_changed = false;
  bool colour_display = true;  // the display mode found at start (highlight_bg follows it)
};
extern SetupState state;

// The fields as the record gives them.
Fields fields_from_record(const settings::SystemDefaults& record);
// Copies the fields into the record: only the first byte of each
// one-character string changes. REQUIRES: fields 0 and 1 hold letters A-Z.
void fields_into_record(const Fields& fields, settings::SystemDefaults& record);

// The installed flag of the drive a drive field names; 0 for a value that is
// no letter A-Z, so such a drive never passes as installed.
std::uint16_t installed_flag(const Fields& fields, int drive_field);
// The default-drive check and the at-least-one-drive check of the editor's save.
bool default_drives_installed(const Fields& fields);
bool any_drive_installed(const Fields& fields);

// The field the movement key leads to from a field, or -1 when the key does not move.
int move_field(int key, int field);

// Writes the whole record at offset 0; true when all 392 bytes were written.
bool save_record();

// Start: text mode, colours, load or create the file. On failure it shows
// "Error reading/writing KARTOS.PAS" and ends the program.
void start();
// The main menu until ESC or Alt-F10 ends the program.
[[noreturn]] void main_menu();
// The defaults editor (F1).
void defaults_editor();

}  // namespace setup
