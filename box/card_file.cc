/*
 * Walks, checks and edits the records of one card block held in memory. The walk starts at the
 * first record offset and lets each record's length lead to the next, until a record number of 0.
 * Both editing routines and lowest_free_number walk the block first, so a damaged one is refused
 * before any byte changes. record_check judges a single place without a walk, by stricter tests.
 */
#include "box/card_file.h"

#include <algorithm>
#include <cstring>


#include "box/byte_order.h"
#include "platform/byte_scan.h"

namespace box {

namespace {

// The zero bytes of a record's text.
std::size_t count_zeros(std::span<const std::uint8_t> text) { return platform::count_equal(text, 0); }

}  // namespace

std::uint16_t stored_block_number(CardBlock block) { return get16le(block, kBlockNumberOffset); }

void make_empty_block(std::span<std::uint8_t> block, std::uint16_t number) {
  std::fill(block.begin(), block.end(), std::uint8_t{0});
  put16le(block, kBlockNumberOffset, number);
}

int next_record(CardBlock block, std::size_t offset, RecordPlace& place) {
  // The offset is compared first because the subtraction is unsigned and would wrap for an offset
  // past the block.
  if (offset > block.size() || block.size() - offset < kRecordHeaderSize) return kWalkDamaged;
  const std::uint16_t number = get16le(block, offset + kRecordNumberOffset);
  if (number == 0) return kWalkEnd;
  const std::size_t length = get16le(block, offset + kRecordLengthOffset);
  // A length below the header size cannot be a record; with 0 the walk would stay at the same
  // offset.
  if (length < kRecordHeaderSize || length > block.size() - offset) return kWalkDamaged;
  place = RecordPlace{offset, length, number};
  return kWalkRecord;
}

namespace {

// walk_block's walk, each record handed to `visit` rather than kept.
template <typename Visit>
int walk_records(CardBlock block, std::size_t& marker_offset, Visit visit) {
  std::size_t offset = kFirstRecordOffset;
  std::size_t count = 0;
  for (;;) {
    RecordPlace place;
    const int r = next_record(block, offset, place);
    if (r == kWalkEnd) {
      marker_offset = offset;
      return kWalkEnd;
    }
    // Tested before the count goes up, so 25 records and then the marker pass, while a 26th record
    // means damage.
    if (r == kWalkDamaged || count == static_cast<std::size_t>(kRecordsPerBlock)) return kWalkDamaged;
    ++count;
    visit(place);
    offset += place.length;
  }
}

}  // namespace

int walk_block(CardBlock block, std::vector<RecordPlace>& records, std::size_t& marker_offset) {
  // When the walk fails, the list still holds the records passed before the bad place.
  records.clear();
  return walk_records(block, marker_offset, [&records](const RecordPlace& place) { records.push_back(place); });
}

int find_marker(CardBlock block, std::size_t& marker_offset) {
  return walk_records(block, marker_offset, [](const RecordPlace&) {});
}

RecordCheck record_check(CardBlock block, std::size_t offset, std::uint32_t block_index) {
  if (offset > block.size() || block.size() - offset < kRecordHeaderSize) return RecordCheck::bad_length;
  const std::uint16_t number = get16le(block, offset + kRecordNumberOffset);
  if (number == 0) return RecordCheck::end;
  const int length = get16le_signed(block, offset + kRecordLengthOffset);
  if (length < kMinCheckedRecord || length > kMaxCheckedRecord) return RecordCheck::bad_length;
  const std::size_t size = static_cast<std::size_t>(length);
  if (size > block.size() - offset) return RecordCheck::bad_length;
  // Record 26 gives (26 - 1) / 25 = 1, so it is accepted only in block 1. The number is not 0
  // here, so the subtraction cannot wrap.
  if (block_of_record(number) != block_index) return RecordCheck::bad_block;
  const int colour = get16le_signed(block, offset + kColourOffset);
  if (colour < 1 || colour > 8) return RecordCheck::bad_colour;
  const auto text = block.subspan(offset + kTextOffset, size - kTextOffset);
  if (count_zeros(text) != static_cast<std::size_t>(kRecordTerminators)) return RecordCheck::bad_terminators;
  return RecordCheck::valid;
}

bool append_record(std::span<std::uint8_t> block, std::span<const std::uint8_t> data) {
  std::size_t marker = 0;
  if (find_marker(block, marker) != kWalkEnd) return false;
  // The record starts on the old marker, whose 4 bytes therefore count as free. In an empty block
  // the marker is at 2, which leaves 2046 bytes for the data plus 8.
  if (data.size() + kRecordHeaderSize + kEndMarkerSize > free_bytes(marker)) return false;
  put16le(block, marker + kRecordNumberOffset, get16le(data, 0));
  put16le(block, marker + kRecordLengthOffset, static_cast<std::uint16_t>(data.size() + kRecordHeaderSize));
  std::copy(data.begin(), data.end(), block.begin() + static_cast<std::ptrdiff_t>(marker + kRecordHeaderSize));
  const std::size_t end = marker + kRecordHeaderSize + data.size();
  std::fill(block.begin() + static_cast<std::ptrdiff_t>(end), block.begin() + static_cast<std::ptrdiff_t>(end + kEndMarkerSize),
            0);
  return true;
}

int remove_record_in_block(std::span<std::uint8_t> block, std::uint16_t n) {
  std::vector<RecordPlace> records;
  std::size_t marker = 0;
  if (walk_block(block, records, marker) != kWalkEnd) return kEditDamaged;
  for (const RecordPlace& r : records) {
    if (r.number != n) continue;
    const std::size_t tail = r.offset + r.length;
    // Source and target can overlap, hence memmove. With the marker at 300 and a 90-byte record at
    // 100, the 110 bytes from 190 move to 100, and zeros from 210 on form the new marker.
    std::memmove(&block[r.offset], &block[tail], marker - tail);
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(marker - r.length), block.end(), 0);
    return kEditDone;
  }
  return kEditNoRecord;
}

std::uint16_t lowest_free_number(CardBlock block, std::uint32_t b) {
  // The block's own numbers that are taken, one bit each.
  const std::uint32_t first = b * kRecordsPerBlock + 1;
  std::uint32_t taken = 0;
  std::size_t marker = 0;
  const int walked = walk_records(block, marker, [first, &taken](const RecordPlace& r) {
    // A number outside the block's own range is ignored; it would otherwise give a shift beyond
    // the 25 bits in use.
    if (r.number >= first && r.number - first < static_cast<std::uint32_t>(kRecordsPerBlock)) {
      taken |= std::uint32_t{1} << (r.number - first);
    }
  });
  if (walked != kWalkEnd) return 0;
  for (std::uint32_t n = first; n < first + kRecordsPerBlock; ++n) {
    // Block 2621 starts at 65526, so its range is cut short after 65535, the last number that fits
    // 16 bits.
    if (n > kMaxCardNumber) return 0;
    if ((taken >> (n - first) & 1) == 0) return static_cast<std::uint16_t>(n);
  }
  return 0;
}

}  // namespace box
