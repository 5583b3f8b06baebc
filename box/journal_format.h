// The rollback journal "<box>.jnl" (box/journal.h), little-endian throughout.
//
// Header:
//   0   4   "KJNL"; "KJRB" once it was found to belong to its box and its
//           rollback has begun (a rollback cut short goes on unchecked)
//   4   4   version, 3
//   8   4   the journal's sequence number in this process
//   12  4   the card file's size at the start of the operation
//   16  4   the index file's size at the start
//   20  4   the card file's size at its end
//   24  4   the index file's size at its end
//   28  4   the record count
//   32  4   the records' length in bytes
// Each record (one block the operation writes):
//   0   1   the file: 'C' card file, 'I' index file
//   1   4   the block's offset in it
//   5   2   the count of old bytes (0 for a block appended to the file)
//   7   2   the count of new bytes
//   9   ... the old bytes, then a 4-byte hash of each 64 new bytes (0 for a
//           piece equal to its old bytes)
// Then an 8-byte checksum of all that precedes it from the version on
// (box::journal_checksum, four lanes of 8-byte words). Bytes
// after it (left by a longer journal before) do not count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace box {

inline constexpr std::array<std::uint8_t, 4> kJournalMagic = {'K', 'J', 'N', 'L'};
inline constexpr std::array<std::uint8_t, 4> kJournalRollingBack = {'K', 'J', 'R', 'B'};
inline constexpr std::uint32_t kJournalVersion = 3;
inline constexpr std::size_t kJournalVersionAt = 4;
inline constexpr std::size_t kJournalSequenceAt = 8;
inline constexpr std::size_t kJournalSizesAt = 12;  // card file, index file; before, then after
inline constexpr std::size_t kJournalCountAt = 28;
inline constexpr std::size_t kJournalLengthAt = 32;
inline constexpr std::size_t kJournalHeaderSize = 36;
inline constexpr std::size_t kJournalSummedFrom = 4;  // the checksum covers the journal from here

inline constexpr std::size_t kJournalFileAt = 0;  // within a record
inline constexpr std::size_t kJournalOffsetAt = 1;
inline constexpr std::size_t kJournalOldCountAt = 5;
inline constexpr std::size_t kJournalNewCountAt = 7;
inline constexpr std::size_t kJournalRecordHeader = 9;
inline constexpr std::size_t kJournalPiece = 64;     // new bytes hashed per piece
inline constexpr std::size_t kJournalPieceHash = 4;  // bytes of a piece's hash

inline constexpr std::size_t kJournalChecksumSize = 8;

}  // namespace box
