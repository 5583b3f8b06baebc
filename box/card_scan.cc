/*
 * Keeps the count of whole cards right across output buffers that are emptied in between.
 */
#include "box/card_scan.h"

#include <algorithm>

namespace box {

std::uint64_t whole_cards(const CardScan& scan, std::uint64_t bytes_on_disk) {
  // An end equal to bytes_on_disk counts as whole: ends 100 and 200 with 200 bytes give 2.
  const auto n = std::upper_bound(scan.card_ends.begin(), scan.card_ends.end(), bytes_on_disk) - scan.card_ends.begin();
  // The difference is the cards completed in output already handed over.
  return scan.complete - scan.card_ends.size() + static_cast<std::uint64_t>(n);
}

void output_taken(CardScan& scan, std::size_t bytes) {
  scan.output_base += bytes;
  scan.card_ends.clear();
}

}  // namespace box
