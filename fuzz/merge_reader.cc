// The merge data reader over any file: every page it reads is the page
// assembled from the file's own bytes at the blocks the table and the link
// name (bytes beyond the file count as zero), the table ends after entry 255,
// and every page's items stay within the tables: at most 50, each name and
// value at most 50 characters, names trimmed, upper-cased and without a NUL,
// values without the dropped bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>

#include "fuzz/fuzz_require.h"
#include "merge/merge_reader.h"
#include "platform/files.h"

namespace {

// A name of this process's own, so runs side by side never share the file.
const std::string& file_name() {
  static const std::string name = "FZ" + std::to_string(std::random_device()() % 1000000) + ".DOC";
  return name;
}

// Bytes [at, at + out.size()) of the input, zero beyond its end.
void copy_from(std::span<const std::uint8_t> in, std::size_t at, std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), 0);
  if (at >= in.size()) return;
  std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), std::min(out.size(), in.size() - at), out.begin());
}

void check_text(const merge::ItemText& t, bool name) {
  REQUIRE(t.length <= merge::kMaxItemText);
  const std::string_view v = t.view();
  for (const char ch : v) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (name) {
      REQUIRE(b != 0 && !(ch >= 'a' && ch <= 'z'));
    } else {
      REQUIRE(!merge::dropped_from_value(b) && !merge::ends_value(b));
    }
  }
  if (name && !v.empty()) REQUIRE(v.front() != ' ' && v.back() != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& name = file_name();
  {
    platform::File out;
    if (out.create(name) != platform::kFileOk) return 0;
    if (size > 0 && out.write(data, size) != static_cast<long>(size)) return 0;
  }
  const std::span<const std::uint8_t> in(data, size);
  merge::MergeReader reader;
  REQUIRE(merge::open_merge_file(reader, name) == merge::kMergeOpened);
  std::array<std::uint8_t, merge::kPageTableSize> table{};
  copy_from(in, merge::kPageTableBlock * merge::kBlockSize, table);
  REQUIRE(reader.page_table == table);

  // The first pages, the last entry of the table and the one past it (every
  // page is read the same way, so a few keep the runs fast).
  for (const int k : {0, 1, 2, 3, 4, 5, 6, 7, 255, 256}) {
    const int r = merge::read_merge_page(reader, k);
    if (k >= 256 || table[static_cast<std::size_t>(k)] == 0) {
      REQUIRE(r == merge::kNoMoreRecords);
      continue;
    }
    REQUIRE(r == merge::kRecordRead);
    merge::PageBuffer page{};
    copy_from(in, table[static_cast<std::size_t>(k)] * merge::kBlockSize, std::span(page).first(merge::kBlockSize));
    if (page[0] != merge::kNoContinuation) {
      const std::size_t link = page[0] | (page[1] << 8);
      std::array<std::uint8_t, merge::kBlockSize> continuation{};
      copy_from(in, link * merge::kBlockSize, continuation);
      std::copy(continuation.begin() + merge::kLinkSize, continuation.end(), page.begin() + merge::kBlockSize);
    }
    REQUIRE(reader.page == page);
    const merge::MergePage& items = reader.items;
    REQUIRE(items.count >= 0 && items.count <= merge::kMaxItems);
    REQUIRE(items.names_found == items.count || items.names_found == items.count + 1);
    REQUIRE(items.names_found <= merge::kMaxItems);
    for (int i = 0; i < items.names_found; ++i) check_text(items.names[static_cast<std::size_t>(i)], true);
    for (int i = 0; i < items.count; ++i) check_text(items.values[static_cast<std::size_t>(i)], false);
  }
  reader.file.close();
  platform::remove_file(name);
  return 0;
}
