// Builders of Penscript documents for tests and tools: a summary block from
// its fields, a document with optional pages, and a merge data file whose
// pages are merge records of named items.
//
// Document layout written here:
//   block 0          summary block
//   block 1          page table: byte k is the first block of page k; 0 ends it
//   blocks 2 ...     the first block of every page, in page order
//   then             the continuation blocks of the pages that need one
// Page block: bytes 0-1 the continuation link (byte 0 = 1: none; otherwise
// the block number of the continuation), bytes 2-511 page text. A
// continuation block carries zeros in bytes 0-1 and 510 more bytes of text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "penscript/summary.h"
#include "tools/template_builder.h"

namespace tools {

// Merge data item bytes.
inline constexpr std::uint8_t kItemMark = 0xAE;
inline constexpr std::uint8_t kNameDelimiter = 0xC3;
inline constexpr std::uint8_t kValueEnd = 0xFF;

inline constexpr std::size_t kPageTextSize = 510;       // text bytes of one block
inline constexpr std::size_t kMaxPageText = 2 * kPageTextSize;  // a page and its continuation
inline constexpr std::size_t kMaxPages = 254;           // first blocks 2-255 fit the byte table

// The summary block of the fields: texts cut to their width and padded with
// `pad` (blanks or NULs), numbers little-endian.
penscript::SummaryBlock summary_block(const penscript::Summary& fields, std::uint8_t pad = ' ');

// The fields of a typical document: stored path "B:\LETTERS\<name>.DOC",
// dates "03/14/85" (created) and "04/02/85" (changed), small counts.
penscript::Summary sample_summary(std::string_view name);

// A Penscript document: its summary block and, when there are pages, the page
// table and page blocks (each page text at most 1020 bytes). Without pages
// the document is the summary block alone. kDoesNotFit for a page too long
// or too many pages.
int document_bytes(const penscript::Summary& fields, const std::vector<Bytes>& pages, Bytes& out);

// One merge record: item names and values in page order.
struct MergeItem {
  std::string name;
  std::string value;
};
using MergeRecord = std::vector<MergeItem>;

// The page text of a merge record: for each item the item mark and name
// delimiter, the name, the name delimiter, the item mark, the value and the
// value terminator 0xFF.
Bytes merge_page_text(const MergeRecord& record);

// A merge data file: a document whose pages are the merge records.
int merge_file_bytes(const penscript::Summary& fields, const std::vector<MergeRecord>& records, Bytes& out);

}  // namespace tools
