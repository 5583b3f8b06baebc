/*
 * Converts the defaults record between its struct and its file bytes, and loads it for the
 * launcher. Decoding and encoding use the same offsets, so a full 392-byte record survives a round
 * trip unchanged, reserved bytes included. The launcher's shorter read goes through the same
 * decoder, which leaves the last two bytes of reserved_tail zero.
 */
#include "settings/system_defaults.h"

#include <cstddef>

#include "platform/byte_order.h"
#include "platform/files.h"

namespace settings {

namespace {

// The length comes from the field's own array size. Nothing checks at + N against the span, so
// callers must pass a full record.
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
  // Index 0 is drive A, index 1 drive B; the remaining drives stay 0 from the struct's
  // initialisers.
  record.installed_drives[0] = 1;
  record.installed_drives[1] = 1;
  return record;
}

SystemDefaults decode_defaults(std::span<const std::uint8_t> bytes) {
  // Going through a zeroed full-size buffer lets the fixed offsets below work for short or empty
  // input; input beyond 392 bytes is ignored.
  RecordBytes full{};
  for (std::size_t i = 0; i < bytes.size() && i < kRecordSize; ++i) full[i] = bytes[i];
  const std::span<const std::uint8_t> b(full);
  SystemDefaults record;
  copy_out(b, kReservedHeadOffset, record.reserved_head);
  copy_out(b, kSoundFlagOffset, record.sound_flag);
  copy_out(b, kMonitorFlagOffset, record.monitor_flag);
  copy_out(b, kCardBoxDriveOffset, record.card_box_drive);
  copy_out(b, kTransferDriveOffset, record.transfer_drive);
  // The words go through the little-endian helper one by one, so the host's byte order does not
  // matter. Drive C (d = 2) is read at 298 + 4 = 302.
  for (std::size_t d = 0; d < kDriveCount; ++d)
    record.installed_drives[d] = platform::get16le(b, kInstalledDrivesOffset + 2 * d);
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
    platform::put16le(b, kInstalledDrivesOffset + 2 * d, record.installed_drives[d]);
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
  // Lower case is not folded: 'C' gives 2, but 'c' gives -1.
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

int read_launcher_defaults(SystemDefaults& record) {
  platform::File file;
  if (file.open(kDefaultsFileName, platform::OpenMode::read) != platform::kFileOk) return kDefaultsMissing;
  std::array<std::uint8_t, kLauncherReadSize> bytes{};
  bool failed = false;  // a failed read counts as the end: the record is short
  const std::size_t got = platform::read_full(file, bytes, failed);
  file.close();
  // The caller's record is assigned only after all 390 bytes have arrived, so on either failure
  // result it keeps its earlier contents.
  if (got < bytes.size()) return kDefaultsShort;
  record = decode_defaults(bytes);
  return kDefaultsRead;
}

}  // namespace settings
