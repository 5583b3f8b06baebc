// The merge data file: a Penscript document whose pages are merge records.
// It is read in 512-byte blocks; block n starts at byte n * 512.
//
//   block         bytes    content
//   0             0-511    document summary (not read by the merge reader)
//   1             0-255    page table: byte k is the block of page k; the
//                          first 0 ends the table
//   page block    0-1      continuation link: byte 0 = 1 means none, else the
//                          16-bit little-endian number of the block that
//                          continues the page
//   page block    2-511    page text (510 bytes)
//   continuation  0-1      not used (only one continuation is followed)
//   continuation  2-511    further page text (510 bytes)
//
// Page text, assembled in a 1024-byte buffer: positions 2-511 the first
// block's text, 512-1021 the continuation's, 1022-1023 zero. Item bytes:
//
//   0xAE  item mark       before a name: starts one when 0xC3 follows, else
//                         passed over; after a name: the next one starts the
//                         value, whatever follows it
//   0xC3  name delimiter  opens and closes a name; ends a value
//   0xFF, 0x03, 0xB3      end a value
//   0x00-0x1F, 0x5F "_"   dropped from values
#pragma once

#include <cstddef>
#include <cstdint>

namespace merge {

inline constexpr std::size_t kBlockSize = 512;
inline constexpr std::size_t kPageTableBlock = 1;
inline constexpr std::size_t kPageTableSize = 256;
inline constexpr std::size_t kLinkSize = 2;
inline constexpr std::uint8_t kNoContinuation = 1;

inline constexpr std::size_t kPageBufferSize = 1024;
// Where the continuation block is read to: its link bytes land on the first
// block's last two text bytes, which are put back afterwards.
inline constexpr std::size_t kContinuationAt = kBlockSize - kLinkSize;
inline constexpr std::size_t kPageTextStart = kLinkSize;

inline constexpr std::uint8_t kItemMark = 0xAE;
inline constexpr std::uint8_t kNameDelimiter = 0xC3;
inline constexpr std::uint8_t kValueEnd1 = 0xFF;
inline constexpr std::uint8_t kValueEnd2 = 0x03;
inline constexpr std::uint8_t kValueEnd3 = 0xB3;
inline constexpr std::uint8_t kDroppedBelow = 0x20;
inline constexpr std::uint8_t kDroppedUnderscore = 0x5F;

// The item tables of one page.
inline constexpr int kMaxItems = 50;
inline constexpr std::size_t kMaxItemText = 50;

constexpr bool ends_value(std::uint8_t b) {
  return b == kNameDelimiter || b == kValueEnd1 || b == kValueEnd2 || b == kValueEnd3;
}
constexpr bool dropped_from_value(std::uint8_t b) { return b < kDroppedBelow || b == kDroppedUnderscore; }

}  // namespace merge
