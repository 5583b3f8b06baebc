// The card file: fixed-size card blocks holding card records.
//
// Card file: block b occupies bytes b * 2048 .. b * 2048 + 2047.
//
// Card block (2048 bytes, words 16-bit little-endian):
//   +--------+----------+----------+-----+----------+--------------+-------+
//   | number | record 1 | record 2 | ... | record k | end marker   | zeros |
//   | 2      | variable | variable |     | variable | 0000 0000 (4)|       |
//   +--------+----------+----------+-----+----------+--------------+-------+
//   offset 0: the block's own number b (0-based)
//   offset 2: records one after the other, at most 25, then the end-of-records
//             marker (record number 0, record length 0); marker offset + 4 <= 2048
//   Record number n (1-based) lives in block (n - 1) / 25.
//
// Card record (offsets from the record's first byte):
//   0   2   record number n, 1-65535
//   2   2   record length = 4 + card data length (82-1232 when packed)
//   4   ... card data (box/card_data.h):
//   4   2     number copy (n again)
//   6   2     colour code 1-8
//   8   50    line 0, then a 0 byte at 58
//   59  ...   lines 1-23, each without trailing blanks and ended by a 0 byte
//   From offset 8 on the record holds exactly 24 zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace box {

inline constexpr std::size_t kBlockSize = 2048;
inline constexpr std::size_t kBlockNumberOffset = 0;
inline constexpr std::size_t kFirstRecordOffset = 2;
inline constexpr int kRecordsPerBlock = 25;
inline constexpr std::size_t kEndMarkerSize = 4;
// Free bytes of an empty block: kBlockSize - kFirstRecordOffset.
inline constexpr std::size_t kEmptyBlockFree = kBlockSize - kFirstRecordOffset;

// Offsets within a card record.
inline constexpr std::size_t kRecordNumberOffset = 0;
inline constexpr std::size_t kRecordLengthOffset = 2;
inline constexpr std::size_t kRecordHeaderSize = 4;  // card data starts here
inline constexpr std::size_t kNumberCopyOffset = 4;
inline constexpr std::size_t kColourOffset = 6;
inline constexpr std::size_t kTextOffset = 8;  // line 0; zero bytes are counted from here
inline constexpr int kRecordTerminators = 24;

// Record lengths that packing produces, and the wider window the record check accepts.
inline constexpr std::size_t kMinPackedRecord = 82;
inline constexpr std::size_t kMaxPackedRecord = 1232;
inline constexpr int kMinCheckedRecord = 74;
inline constexpr int kMaxCheckedRecord = 1300;

// The last offset at which a record of the shortest accepted length and the
// end-of-records marker still fit into a block: 2048 - 74 - 4.
inline constexpr std::size_t kLastRecordOffset = kBlockSize - kMinCheckedRecord - kEndMarkerSize;

// Bytes a block must have free for card data of length L: L + kRecordSpace
// (the record header and the end-of-records marker after the record).
inline constexpr std::size_t kRecordSpace = kRecordHeaderSize + kEndMarkerSize;

// Card numbers are 16 bits; 0 is the end-of-records marker.
inline constexpr std::uint32_t kMaxCardNumber = 65535;

}  // namespace box
