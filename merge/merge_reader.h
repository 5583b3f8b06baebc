// Reading a merge data file: the page table once, then one page at a time,
// split into item names and values; the "MERGE ITEMS" column shows the names
// of the page just read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "merge/merge_format.h"
#include "platform/files.h"

namespace merge {

// An item name or value: at most 50 characters, never a NUL.
struct ItemText {
  std::array<char, kMaxItemText> text{};
  std::uint8_t length = 0;
  std::string_view view() const { return {text.data(), length}; }
};

// The items of one page. Names are stored trimmed and upper-cased, values as
// found less the dropped bytes. Item i is names[i] with values[i].
struct MergePage {
  std::array<ItemText, kMaxItems> names;
  std::array<ItemText, kMaxItems> values;
  int count = 0;        // complete items, 0-50
  int names_found = 0;  // names stored: count, or count + 1 when the last
                        // name's value ran off the end of the page text
};

using PageBuffer = std::array<std::uint8_t, kPageBufferSize>;

// The file is read kReadPiece bytes at a time (a whole number of blocks);
// the two pieces used last are held (the pages' blocks and their
// continuations' may lie apart).
inline constexpr std::size_t kReadPiece = 64 * 1024;
static_assert(kReadPiece % kBlockSize == 0);

struct ReadPiece {
  std::vector<std::uint8_t> bytes;  // `size` of them read
  std::size_t size = 0;
  long number = -1;                 // the piece's place in the file; -1: none held
};

// The reader's state; one instance, owned by the conversion.
struct MergeReader {
  platform::File file;
  std::array<ReadPiece, 2> pieces;  // the one used last first
  std::array<std::uint8_t, kPageTableSize> page_table{};  // entries not read stay 0
  PageBuffer page{};
  MergePage items;
};

// open_merge_file results.
inline constexpr int kMergeOpened = 0;
inline constexpr int kMergeCannotOpen = 1;
// read_merge_page results (and read_merge_record's, merge/items_column.h).
inline constexpr int kRecordRead = 0;
inline constexpr int kNoMoreRecords = 1;

// Opens the file read-only and loads the page table from block 1 (a short or
// failed read leaves the rest of the table as it was).
int open_merge_file(MergeReader& reader, std::string_view path);

// Reads page k (0-255) into the item tables: kRecordRead, or kNoMoreRecords
// when page-table entry k is 0 or k is beyond the table (the tables are then
// left as they were). No screen output.
int read_merge_page(MergeReader& reader, int k);

// Splits assembled page text into items (the item loop); the tables are
// cleared first. A page never fills more than the 50 entries: the page ends
// when they are full.
void split_page(std::span<const std::uint8_t, kPageBufferSize> page, MergePage& out);

}  // namespace merge
