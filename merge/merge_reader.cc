#include "merge/merge_reader.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace merge {

namespace {

// One read at a block's offset into `to`; whatever is not read stays as it is.
void read_block(platform::File& file, std::size_t block, std::span<std::uint8_t> to) {
  if (file.seek(static_cast<long>(block * kBlockSize)) != platform::kFileOk) return;
  file.read(to.data(), to.size());
}

// A name as collected: cut at a NUL (it ends the text), blanks trimmed, a-z upper-cased.
void store_name(std::span<const std::uint8_t> raw, ItemText& out) {
  std::size_t end = static_cast<std::size_t>(std::find(raw.begin(), raw.end(), 0) - raw.begin());
  std::size_t start = 0;
  while (start < end && raw[start] == ' ') ++start;
  while (end > start && raw[end - 1] == ' ') --end;
  out.length = static_cast<std::uint8_t>(end - start);
  for (std::size_t i = 0; i < out.length; ++i) {
    const auto c = static_cast<char>(raw[start + i]);
    out.text[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

}  // namespace

int open_merge_file(MergeReader& reader, std::string_view path) {
  if (reader.file.open(path, platform::OpenMode::read) != platform::kFileOk) return kMergeCannotOpen;
  read_block(reader.file, kPageTableBlock, reader.page_table);
  return kMergeOpened;
}

void split_page(std::span<const std::uint8_t, kPageBufferSize> page, MergePage& out) {
  for (int i = 0; i < kMaxItems; ++i) {
    out.names[static_cast<std::size_t>(i)].length = 0;
    out.values[static_cast<std::size_t>(i)].length = 0;
  }
  out.count = 0;
  out.names_found = 0;
  const std::size_t n = page.size();
  std::size_t p = kPageTextStart;
  // Every step that moves p past the last position ends the page.
  while (out.count < kMaxItems) {
    while (p < n && page[p] != kItemMark) ++p;
    if (++p >= n) return;
    if (page[p] != kNameDelimiter) continue;
    ++p;
    const std::size_t name_start = p;
    while (p < n && page[p] != kNameDelimiter && p - name_start < kMaxItemText) ++p;
    if (p >= n) return;
    const auto item = static_cast<std::size_t>(out.count);
    store_name(page.subspan(name_start, p - name_start), out.names[item]);
    out.names_found = out.count + 1;
    // The value starts after the next item mark; the rest of a cut name and
    // its closing delimiter are passed over on the way.
    while (p < n && page[p] != kItemMark) ++p;
    if (++p >= n) return;
    ItemText& value = out.values[item];
    for (;;) {
      if (value.length == kMaxItemText) break;
      if (p >= n) {
        value.length = 0;
        return;  // ran off the end: not counted
      }
      const std::uint8_t b = page[p];
      if (ends_value(b)) break;
      ++p;
      if (!dropped_from_value(b)) value.text[value.length++] = static_cast<char>(b);
    }
    ++out.count;
  }
}

int read_merge_page(MergeReader& reader, int k) {
  if (k < 0 || static_cast<std::size_t>(k) >= kPageTableSize) return kNoMoreRecords;
  const std::uint8_t block = reader.page_table[static_cast<std::size_t>(k)];
  if (block == 0) return kNoMoreRecords;
  PageBuffer& page = reader.page;
  page.fill(0);
  read_block(reader.file, block, std::span(page).first(kBlockSize));
  if (page[0] != kNoContinuation) {
    const std::size_t continuation = platform::get16le(page, 0);
    const std::uint8_t kept[2] = {page[kContinuationAt], page[kContinuationAt + 1]};
    read_block(reader.file, continuation, std::span(page).subspan(kContinuationAt, kBlockSize));
    page[kContinuationAt] = kept[0];
    page[kContinuationAt + 1] = kept[1];
  }
  split_page(page, reader.items);
  return kRecordRead;
}

}  // namespace merge
