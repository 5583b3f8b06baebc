#include "merge/merge_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/byte_order.h"

namespace merge {

namespace {

// A block's bytes into `to` from the piece of the file that holds it (read
// unless it is held); whatever the file does not have, or a failed read did
// not give, stays as it is.
void read_block(MergeReader& r, std::size_t block, std::span<std::uint8_t> to) {
  const long number = static_cast<long>(block * kBlockSize / kReadPiece);
  if (r.pieces[0].number != number) {
    std::swap(r.pieces[0], r.pieces[1]);
    ReadPiece& p = r.pieces[0];
    if (p.number != number) {
      p.number = -1;
      p.bytes.resize(kReadPiece);
      if (r.file.seek(number * static_cast<long>(kReadPiece)) != platform::kFileOk) return;
      const long got = r.file.read(p.bytes.data(), kReadPiece);
      if (got < 0) return;
      p.size = static_cast<std::size_t>(got);
      p.number = number;
    }
  }
  const ReadPiece& p = r.pieces[0];
  const std::size_t at = block * kBlockSize % kReadPiece;
  if (at >= p.size) return;
  const std::size_t n = std::min(to.size(), p.size - at);
  std::copy_n(p.bytes.begin() + static_cast<std::ptrdiff_t>(at), n, to.begin());
}

// A name as collected: cut at a NUL (it ends the text), blanks trimmed, a-z upper-cased.
void store_name(std::span<const std::uint8_t> raw, ItemText& out) {
  std::size_t end = static_cast<std::size_t>(std::find(raw.begin(), raw.end(), 0) - raw.begin());
  std::size_t start = 0;
  while (start < end && raw[start] == ' ') ++start;
  while (end > start && raw[end - 1] == ' ') --end;
  // The narrowing fits because split_page passes at most 50 bytes.
  out.length = static_cast<std::uint8_t>(end - start);
  for (std::size_t i = 0; i < out.length; ++i) {
    const auto c = static_cast<char>(raw[start + i]);
    out.text[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

// What a byte does in a value: kept (1), dropped (0), or it ends the value.
constexpr std::uint8_t kValueEnds = 2;
constexpr std::array<std::uint8_t, 256> kValueBytes = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    kinds[static_cast<std::size_t>(b)] = ends_value(byte) ? kValueEnds : dropped_from_value(byte) ? 0 : 1;
  }
  return kinds;
}();

// The position of the first b in page[p, end), or end.
std::size_t next_of(std::span<const std::uint8_t, kPageBufferSize> page, std::size_t p, std::size_t end,
                    std::uint8_t b) {
  if (p >= end) return end;
  const void* found = std::memchr(page.data() + p, b, end - p);
  return found == nullptr ? end : static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - page.data());
}

}  // namespace

int open_merge_file(MergeReader& reader, std::string_view path) {
  for (ReadPiece& p : reader.pieces) p.number = -1;
  if (reader.file.open(path, platform::OpenMode::read) != platform::kFileOk) return kMergeCannotOpen;
  read_block(reader, kPageTableBlock, reader.page_table);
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
    p = next_of(page, p, n, kItemMark);
    if (++p >= n) return;
    if (page[p] != kNameDelimiter) continue;
    ++p;
    const std::size_t name_start = p;
    p = next_of(page, p, std::min(n, name_start + kMaxItemText), kNameDelimiter);
    if (p >= n) return;
    const auto item = static_cast<std::size_t>(out.count);
    store_name(page.subspan(name_start, p - name_start), out.names[item]);
    out.names_found = out.count + 1;
    // The value starts after the next item mark; the rest of a cut name and
    // its closing delimiter are passed over on the way.
    p = next_of(page, p, n, kItemMark);
    if (++p >= n) return;
    ItemText& value = out.values[item];
    std::size_t length = 0;
    for (;;) {
      if (length == kMaxItemText) break;
      if (p >= n) {
        value.length = 0;
        return;  // ran off the end: not counted
      }
      const std::uint8_t b = page[p];
      const std::uint8_t kind = kValueBytes[b];
      if (kind == kValueEnds) break;
      ++p;
      // Written in any case, counted only when kept (the text past the
      // length is no part of the value).
      value.text[length] = static_cast<char>(b);
      length += kind;
    }
    value.length = static_cast<std::uint8_t>(length);
    ++out.count;
  }
}

int read_merge_page(MergeReader& reader, int k) {
  if (k < 0 || static_cast<std::size_t>(k) >= kPageTableSize) return kNoMoreRecords;
  const std::uint8_t block = reader.page_table[static_cast<std::size_t>(k)];
  if (block == 0) return kNoMoreRecords;
  PageBuffer& page = reader.page;
  page.fill(0);
  read_block(reader, block, std::span(page).first(kBlockSize));
  if (page[0] != kNoContinuation) {
    const std::size_t continuation = platform::get16le(page, 0);
    const std::uint8_t kept[2] = {page[kContinuationAt], page[kContinuationAt + 1]};
    read_block(reader, continuation, std::span(page).subspan(kContinuationAt, kBlockSize));
    page[kContinuationAt] = kept[0];
    page[kContinuationAt + 1] = kept[1];
  }
  split_page(page, reader.items);
  return kRecordRead;
}

}  // namespace merge
