// The defaults file reader over any bytes: a record decoded from a full file
// encodes back to exactly the bytes read, a shorter prefix to those bytes
// followed by zeros, and the drive look-up never leaves the 26 drives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "settings/system_defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const settings::SystemDefaults record = settings::decode_defaults(bytes);
  const settings::RecordBytes again = settings::encode_defaults(record);
  for (std::size_t i = 0; i < again.size(); ++i) {
    const std::uint8_t want = i < size ? data[i] : 0;
    if (again[i] != want) std::abort();
  }
  for (const settings::CharacterString* field :
       {&record.sound_flag, &record.monitor_flag, &record.card_box_drive, &record.transfer_drive}) {
    if (settings::string_text(*field).size() > field->size()) std::abort();
    const int index = settings::drive_letter_index((*field)[0]);
    if (index < -1 || index >= static_cast<int>(settings::kDriveCount)) std::abort();
  }
  return 0;
}
