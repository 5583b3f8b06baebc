/*
 * Copies the editable settings between the record and a flat array of 16-bit values, checks the
 * drive choices in that array and finds the field a movement key leads to. Both default-drive
 * checks go through installed_flag, which turns a drive letter into a place in the run of
 * installed flags. The functions keep no state of their own.
 */
#include "console/screen.h"
#include "setup/setup.h"

namespace setup {

Fields fields_from_record(const settings::SystemDefaults& record) {
  Fields fields{};
  fields[kCardBoxField] = record.card_box_drive[0];
  fields[kTransferField] = record.transfer_drive[0];
  for (int d = 0; d < static_cast<int>(settings::kDriveCount); ++d)
    fields[kFirstDriveField + d] = record.installed_drives[d];
  // Only '1' reads as sound on; another byte becomes 0 and is later written back as '0'.
  fields[kSoundField] = record.sound_flag[0] == '1' ? 1 : 0;
  return fields;
}

void fields_into_record(const Fields& fields, settings::SystemDefaults& record) {
  record.sound_flag[0] = fields[kSoundField] == 1 ? '1' : '0';
  record.card_box_drive[0] = static_cast<std::uint8_t>(fields[kCardBoxField]);
  record.transfer_drive[0] = static_cast<std::uint8_t>(fields[kTransferField]);
  for (int d = 0; d < static_cast<int>(settings::kDriveCount); ++d)
    record.installed_drives[d] = fields[kFirstDriveField + d];
}

std::uint16_t installed_flag(const Fields& fields, int drive_field) {
  const std::uint16_t letter = fields[drive_field];
  // The cast keeps the low byte, so without the range test a value of 0x0141 would pass as 'A'
  // (0x41).
  const int index = letter > 0xFF ? -1 : settings::drive_letter_index(static_cast<std::uint8_t>(letter));
  return index < 0 ? 0 : fields[kFirstDriveField + index];
}

bool default_drives_installed(const Fields& fields) {
  return installed_flag(fields, kCardBoxField) == 1 && installed_flag(fields, kTransferField) == 1;
}

bool any_drive_installed(const Fields& fields) {
  for (int f = kFirstDriveField; f <= kLastDriveField; ++f)
    if (fields[f] == 1) return true;
  return false;
}

int move_field(int key, int field) {
  switch (key) {
    case console::kReturn:
    case console::kRight:
      return field == kSoundField ? 0 : field + 1;
    case console::kLeft:
      return field == 0 ? kSoundField : field - 1;
    // The installed drives act as one row: Up from field 10 skips to field 1, and Down from it to
    // field 28.
    case console::kUp:
      if (field == kCardBoxField) return kSoundField;
      if (field == kTransferField || field == kFirstDriveField) return field - 1;
      if (field == kSoundField) return kFirstDriveField;
      return kTransferField;
    case console::kDown:
      if (field == kCardBoxField || field == kTransferField) return field + 1;
      if (field == kSoundField) return kCardBoxField;
      return kSoundField;
    default:
      return -1;
  }
}

}  // namespace setup
