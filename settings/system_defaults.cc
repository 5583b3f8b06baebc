#include "settings/system_defaults.h"

#include <cstddef>

#include "platform/files.h"

namespace settings {

namespace {

// The record's byte order, in one place.
std::uint16_t get_word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
void put_word(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

template <std::size_t N>
void copy_out(std::span<const std::uint8_t> bytes, std::size_t at, std::array<std::uint8_t, N>& field) {
  for (std::size_t i = 0; i < N; ++i) field[i] = bytes[at + i];
}
template <std::size_t N>
void copy_in(std::span<std::uint8_t> bytes, std::size_t at, const std::array<std::uint8_t, N>& field) {
  for (std::size_t i = 0; i < N; ++i) bytes[at + i] = field[i];
}

}  // namespace

SystemDefaults creation_defaults() {
  SystemDefaults record;
  record.sound_flag = {'1', 0};
  record.monitor_flag = {'0', 0};
  record.card_box_drive = {'A', 0};
  record.transfer_drive = {'A', 0};
  record.installed_drives[0] = 1;
  record.installed_drives[1] = 1;
  return record;
}

SystemDefaults decode_defaults(std::span<const std::uint8_t> bytes) {
  RecordBytes full{};
  for (std::size_t i = 0; i < bytes.size() && i < kRecordSize; ++i) full[i] = bytes[i];
  const std::span<const std::uint8_t> b(full);
  SystemDefaults record;
  copy_out(b, kReservedHeadOffset, record.reserved_head);
  copy_out(b, kSoundFlagOffset, record.sound_flag);
  copy_out(b, kMonitorFlagOffset, record.monitor_flag);
  copy_out(b, kCardBoxDriveOffset, record.card_box_drive);
  copy_out(b, kTransferDriveOffset, record.transfer_drive);
  for (std::size_t d = 0; d < kDriveCount; ++d)
    record.installed_drives[d] = get_word(b, kInstalledDrivesOffset + 2 * d);
  copy_out(b, kReservedTailOffset, record.reserved_tail);
  return record;
}

RecordBytes encode_defaults(const SystemDefaults& record) {
  RecordBytes full{};
  const std::span<std::uint8_t> b(full);
  copy_in(b, kReservedHeadOffset, record.reserved_head);
  copy_in(b, kSoundFlagOffset, record.sound_flag);
  copy_in(b, kMonitorFlagOffset, record.monitor_flag);
  copy_in(b, kCardBoxDriveOffset, record.card_box_drive);
  copy_in(b, kTransferDriveOffset, record.transfer_drive);
  for (std::size_t d = 0; d < kDriveCount; ++d)
    put_word(b, kInstalledDrivesOffset + 2 * d, record.installed_drives[d]);
  copy_in(b, kReservedTailOffset, record.reserved_tail);
  return full;
}

std::string string_text(const CharacterString& field) {
  std::string text;
  for (const std::uint8_t c : field) {
    if (c == 0) break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

int drive_letter_index(std::uint8_t letter) {
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

int read_launcher_defaults(SystemDefaults& record) {
  platform::File file;
  if (file.open(kDefaultsFileName, platform::OpenMode::read) != platform::kFileOk) return kDefaultsMissing;
  std::array<std::uint8_t, kLauncherReadSize> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const long n = file.read(bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  file.close();
  if (got < bytes.size()) return kDefaultsShort;
  record = decode_defaults(bytes);
  return kDefaultsRead;
}

}  // namespace settings
