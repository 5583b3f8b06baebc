#include "box/card_file.h"

#include <algorithm>

#include "box/byte_order.h"

namespace box {

std::uint16_t stored_block_number(CardBlock block) { return get16le(block, kBlockNumberOffset); }

void make_empty_block(std::span<std::uint8_t> block, std::uint16_t number) {
  std::fill(block.begin(), block.end(), std::uint8_t{0});
  put16le(block, kBlockNumberOffset, number);
}

int next_record(CardBlock block, std::size_t offset, RecordPlace& place) {
  if (offset > block.size() || block.size() - offset < kRecordHeaderSize) return kWalkDamaged;
  const std::uint16_t number = get16le(block, offset + kRecordNumberOffset);
  if (number == 0) return kWalkEnd;
  const std::size_t length = get16le(block, offset + kRecordLengthOffset);
  if (length < kRecordHeaderSize || length > block.size() - offset) return kWalkDamaged;
  place = RecordPlace{offset, length, number};
  return kWalkRecord;
}

int walk_block(CardBlock block, std::vector<RecordPlace>& records, std::size_t& marker_offset) {
  records.clear();
  std::size_t offset = kFirstRecordOffset;
  for (;;) {
    RecordPlace place;
    const int r = next_record(block, offset, place);
    if (r == kWalkEnd) {
      marker_offset = offset;
      return kWalkEnd;
    }
    if (r == kWalkDamaged || records.size() == static_cast<std::size_t>(kRecordsPerBlock)) return kWalkDamaged;
    records.push_back(place);
    offset += place.length;
  }
}

RecordCheck record_check(CardBlock block, std::size_t offset, std::uint32_t block_index) {
  if (offset > block.size() || block.size() - offset < kRecordHeaderSize) return RecordCheck::bad_length;
  const std::uint16_t number = get16le(block, offset + kRecordNumberOffset);
  if (number == 0) return RecordCheck::end;
  const int length = get16le_signed(block, offset + kRecordLengthOffset);
  if (length < kMinCheckedRecord || length > kMaxCheckedRecord) return RecordCheck::bad_length;
  const std::size_t size = static_cast<std::size_t>(length);
  if (size > block.size() - offset) return RecordCheck::bad_length;
  if (block_of_record(number) != block_index) return RecordCheck::bad_block;
  const int colour = get16le_signed(block, offset + kColourOffset);
  if (colour < 1 || colour > 8) return RecordCheck::bad_colour;
  const auto text = block.subspan(offset + kTextOffset, size - kTextOffset);
  const auto zeros = std::count(text.begin(), text.end(), std::uint8_t{0});
  if (zeros != kRecordTerminators) return RecordCheck::bad_terminators;
  return RecordCheck::valid;
}

bool next_recovered(CardBlock block, std::uint32_t block_index, RecoveryWalk& walk, RecoveryStep& step) {
  if (walk.over || walk.position > kLastRecordOffset || walk.slot > kRecordsPerBlock) {
    walk.over = true;
    return false;
  }
  std::size_t place = walk.position;
  RecordCheck result = record_check(block, place, block_index);
  if (is_rejection(result)) {
    for (int k = 1; k <= kResyncPlaces; ++k) {
      if (record_check(block, walk.position + static_cast<std::size_t>(k), block_index) == RecordCheck::valid) {
        place = walk.position + static_cast<std::size_t>(k);
        result = RecordCheck::valid;
        break;
      }
    }
  }
  if (result == RecordCheck::end) {
    walk.over = true;
    return false;
  }
  const std::size_t length = get16le(block, place + kRecordLengthOffset);
  step = RecoveryStep{result, place, length};
  ++walk.slot;
  walk.position = place + length;
  if (length == 0) walk.over = true;
  return true;
}

}  // namespace box
