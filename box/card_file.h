// Card blocks: where a record lives, walking a block, and the record check
// that judges a place where a record is expected. Layout in box/card_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "box/card_format.h"

namespace box {

using CardBlock = std::span<const std::uint8_t>;

// The block a record number lives in: (n - 1) / 25. REQUIRES: n >= 1.
constexpr std::uint32_t block_of_record(std::uint32_t n) { return (n - 1) / kRecordsPerBlock; }

// The number a block stores for itself (its first word).
// REQUIRES: block.size() >= 2.
std::uint16_t stored_block_number(CardBlock block);

// Fills a fresh block: its own number, the end-of-records marker at offset 2,
// zeros elsewhere. REQUIRES: block.size() == kBlockSize.
void make_empty_block(std::span<std::uint8_t> block, std::uint16_t number);

// One record of a block, as found by walking it.
struct RecordPlace {
  std::size_t offset = 0;  // of the record's first byte within the block
  std::size_t length = 0;  // the record length word
  std::uint16_t number = 0;
};

// next_record results.
inline constexpr int kWalkRecord = 0;   // a record stands at the offset
inline constexpr int kWalkEnd = 1;      // the end-of-records marker stands there
inline constexpr int kWalkDamaged = 2;  // the bytes there cannot be a record: the
                                        // header or the record would leave the
                                        // block, or its length is below 4

// Reads the record header at offset. On kWalkRecord the place is filled and the
// next record starts at place.offset + place.length. Never reads outside the block.
int next_record(CardBlock block, std::size_t offset, RecordPlace& place);

// Walks a whole block from offset 2 to its end-of-records marker: the records
// in the order they stand, and the marker's offset. kWalkEnd on success (the
// marker was reached), kWalkDamaged when a record header or the walk leaves the
// block, or the block holds more than 25 records, before a marker is found.
int walk_block(CardBlock block, std::vector<RecordPlace>& records, std::size_t& marker_offset);
// walk_block's walk without the records: the end marker's offset.
int find_marker(CardBlock block, std::size_t& marker_offset);

// Free bytes of a block whose end-of-records marker stands at marker_offset.
constexpr std::size_t free_bytes(std::size_t marker_offset) { return kBlockSize - marker_offset; }

// The record check's verdicts; the first test that decides gives the result.
enum class RecordCheck : std::uint8_t {
  valid,
  end,              // record number 0: the end-of-records marker
  bad_length,       // length outside 74-1300, or the record would leave the block
  bad_block,        // the record number does not belong to this block
  bad_colour,       // colour word outside 1-8
  bad_terminators,  // not exactly 24 zero bytes from offset 8 to the record's end
};

// How many verdicts there are (a table indexed by RecordCheck has this size).
inline constexpr std::size_t kRecordCheckKinds = static_cast<std::size_t>(RecordCheck::bad_terminators) + 1;

inline constexpr bool is_rejection(RecordCheck r) { return r != RecordCheck::valid && r != RecordCheck::end; }

// Checks the place at offset of a block read as block_index (its position in
// the file, counted from 0). Reads only bytes of the block and of the record's
// own length; a record that would reach past the block is bad_length, since no
// valid record crosses a block boundary.
RecordCheck record_check(CardBlock block, std::size_t offset, std::uint32_t block_index);

// ---- Editing a block in memory (the engine writes it).
// Puts card data (its first word the record number) as a record after the
// last record of the block, with the end-of-records marker after it. False
// when the block is damaged or the record and the marker do not fit.
bool append_record(std::span<std::uint8_t> block, std::span<const std::uint8_t> data);

// remove_record_in_block results.
inline constexpr int kEditDone = 0;
inline constexpr int kEditNoRecord = 1;  // the block holds no record numbered n
inline constexpr int kEditDamaged = 2;   // the walk of the block fails

// Removes record n from the block: the records after it move up and the
// bytes freed at the end become 0.
int remove_record_in_block(std::span<std::uint8_t> block, std::uint16_t n);

// The lowest number of block b's range that no record of the block carries,
// and no more than kMaxCardNumber; 0 when there is none (or the block is damaged).
std::uint16_t lowest_free_number(CardBlock block, std::uint32_t b);

}  // namespace box
