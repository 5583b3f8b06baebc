// The system defaults file "kartos.pas": one fixed record of 392 bytes, no
// signature, version or checksum. Words are 16-bit little-endian.
//
//   offset  size  field             encoding
//   0       290   reserved_head     kept as read, never interpreted
//   290     2     sound_flag        one-character string: "1" on, "0" off
//   292     2     monitor_flag      one-character string: "1" colour, "0" monochrome
//   294     2     card_box_drive    one-character string: drive letter "A"-"Z"
//   296     2     transfer_drive    one-character string: drive letter "A"-"Z"
//   298     52    installed_drives  26 flag words, drives A ... Z; 1 = installed
//   350     42    reserved_tail     kept as read, never interpreted
//   392           end of record
//
// A one-character string is the character followed by a NUL byte. Writers
// replace only the character and leave the second byte as it was read.
//
// The launcher reads only offsets 0-389 (so files of 390 and 391 bytes serve
// it); setup needs all 392 bytes.
#pragma once

#include <cstddef>

namespace settings {

inline constexpr const char* kDefaultsFileName = "kartos.pas";

inline constexpr std::size_t kRecordSize = 392;
inline constexpr std::size_t kLauncherReadSize = 390;

inline constexpr std::size_t kReservedHeadOffset = 0;
inline constexpr std::size_t kReservedHeadSize = 290;
inline constexpr std::size_t kSoundFlagOffset = 290;
inline constexpr std::size_t kMonitorFlagOffset = 292;
inline constexpr std::size_t kCardBoxDriveOffset = 294;
inline constexpr std::size_t kTransferDriveOffset = 296;
inline constexpr std::size_t kCharacterStringSize = 2;
inline constexpr std::size_t kInstalledDrivesOffset = 298;
inline constexpr std::size_t kDriveCount = 26;
inline constexpr std::size_t kInstalledDrivesSize = kDriveCount * 2;
inline constexpr std::size_t kReservedTailOffset = 350;
inline constexpr std::size_t kReservedTailSize = 42;

static_assert(kReservedHeadOffset + kReservedHeadSize == kSoundFlagOffset);
static_assert(kTransferDriveOffset + kCharacterStringSize == kInstalledDrivesOffset);
static_assert(kInstalledDrivesOffset + kInstalledDrivesSize == kReservedTailOffset);
static_assert(kReservedTailOffset + kReservedTailSize == kRecordSize);

}  // namespace settings
