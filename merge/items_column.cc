/*
 * Reads a merge page and lists its item names beside the card preview, passing the reader's result
 * on to the caller.
 */
#include "merge/items_column.h"

#include <algorithm>
#include <string_view>

#include "console/screen.h"

namespace merge {

namespace {

constexpr int kHeadingRow = 3, kHeadingCol = 61;
constexpr int kFirstNameRow = 5, kLastNameRow = 24, kNameCol = 60;
constexpr std::size_t kShownNameLength = 14;

}  // namespace

int read_merge_record(MergeReader& reader, int k) {
  console::put_text(kHeadingRow, kHeadingCol, 3, 0, "MERGE ITEMS");
  // Returning before the column is cleared leaves the last record's names on the screen.
  if (read_merge_page(reader, k) == kNoMoreRecords) return kNoMoreRecords;
  console::clear_window(kHeadingRow + 1, kNameCol, kLastNameRow, 80, 7, 0);
  // Rows 5 to 24 hold 20 names, while a page may have up to 50.
  const int shown = std::min(reader.items.names_found, kLastNameRow - kFirstNameRow + 1);
  for (int i = 0; i < shown; ++i) {
    const std::string_view name = reader.items.names[static_cast<std::size_t>(i)].view();
    console::put_text(kFirstNameRow + i, kNameCol, 3, 0, name.substr(0, kShownNameLength));
  }
  return kRecordRead;
}

}  // namespace merge
