// The rollback journal "<box>.jnl" (box/journal.h), little-endian throughout.
//
// Header:
//   0   4   "KJNL"
//   4   4   version, 1
//   8   4   the journal's sequence number in this process
//   12  4   the card file's size at the start
//   16  4   the index file's size at the start
//   20  4   the record count
//   24  4   the records' length in bytes
// Each record (one old block):
//   0   1   the file: 'C' card file, 'I' index file
//   1   4   the block's offset in it
//   5   2   the count of old bytes
//   7   ... those bytes
// Then an 8-byte checksum of all that precedes it. Bytes after it (left by a
// longer journal before) do not count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace box {

inline constexpr std::array<std::uint8_t, 4> kJournalMagic = {'K', 'J', 'N', 'L'};
inline constexpr std::uint32_t kJournalVersion = 1;
inline constexpr std::size_t kJournalVersionAt = 4;
inline constexpr std::size_t kJournalSequenceAt = 8;
inline constexpr std::size_t kJournalSizesAt = 12;  // card file, then index file
inline constexpr std::size_t kJournalCountAt = 20;
inline constexpr std::size_t kJournalLengthAt = 24;
inline constexpr std::size_t kJournalHeaderSize = 28;

inline constexpr std::size_t kJournalFileAt = 0;  // within a record
inline constexpr std::size_t kJournalOffsetAt = 1;
inline constexpr std::size_t kJournalBytesAt = 5;
inline constexpr std::size_t kJournalRecordHeader = 7;

inline constexpr std::size_t kJournalChecksumSize = 8;

}  // namespace box
