// The system defaults record, its creation values, its byte form and the
// launcher's read of the file. The layout is drawn in settings/defaults_format.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "settings/defaults_format.h"

namespace settings {

using CharacterString = std::array<std::uint8_t, kCharacterStringSize>;

// The record, field for field as it stands in the file.
struct SystemDefaults {
  std::array<std::uint8_t, kReservedHeadSize> reserved_head{};
  CharacterString sound_flag{};
  CharacterString monitor_flag{};
  CharacterString card_box_drive{};
  CharacterString transfer_drive{};
  std::array<std::uint16_t, kDriveCount> installed_drives{};
  std::array<std::uint8_t, kReservedTailSize> reserved_tail{};

  friend bool operator==(const SystemDefaults&, const SystemDefaults&) = default;
};

using RecordBytes = std::array<std::uint8_t, kRecordSize>;

// The record setup writes into a new file: sound "1", monitor "0", both
// default drives "A", drives A and B installed, reserved bytes zero.
SystemDefaults creation_defaults();

// Fills the record from the first bytes of a file. Bytes beyond bytes.size()
// (the launcher reads 390 of the 392) are taken as zero.
SystemDefaults decode_defaults(std::span<const std::uint8_t> bytes);
// The 392-byte form of the record.
RecordBytes encode_defaults(const SystemDefaults& record);

// The text of a one-character string: the bytes before its NUL (at most two,
// so a damaged field never runs into the next one).
std::string string_text(const CharacterString& field);

// 0-25 for an upper-case drive letter "A"-"Z", -1 for any other byte.
int drive_letter_index(std::uint8_t letter);

// Results of read_launcher_defaults.
inline constexpr int kDefaultsRead = 0;
inline constexpr int kDefaultsMissing = 1;  // the file cannot be opened
inline constexpr int kDefaultsShort = 2;    // fewer than 390 bytes arrived

// The launcher's read: opens "kartos.pas" in the current directory, reads its
// first 390 bytes into the record and closes it again.
int read_launcher_defaults(SystemDefaults& record);

}  // namespace settings
