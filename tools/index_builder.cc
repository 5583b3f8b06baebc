/*
 * Turns a list of nodes into one byte image, a fixed-size block per node, numbered by its place in
 * the list. Entry types, key order and child numbers go in unchecked, which is what lets a caller
 * describe a damaged tree; shared_child_index makes such a list and hands it to index_file_bytes.
 */
#include "tools/index_builder.h"

#include <algorithm>

#include "box/byte_order.h"
#include "box/index_file.h"

namespace tools {

Bytes index_file_bytes(const std::vector<IndexNodeSpec>& nodes) {
  box::IndexBlock header;
  box::IndexBlock unused;
  box::empty_index("BOX.idx", "", header, unused);
  Bytes out(box::kIndexBlockSize * std::max<std::size_t>(nodes.size(), 1), ' ');
  std::copy(header.begin(), header.end(), out.begin());
  box::put16le(out, box::kHeaderBlockCount, static_cast<std::uint16_t>(nodes.size()));
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    const std::span<std::uint8_t> block(&out[n * box::kIndexBlockSize], box::kIndexBlockSize);
    box::put16le(block, 0, static_cast<std::uint16_t>(n));
    std::size_t at = n == 0 ? box::kRootStart : box::kNodeStart;
    for (const IndexEntrySpec& e : nodes[n]) {
      const std::size_t length = box::kEntryHeaderSize + e.key.size();
      // The first entry that does not fit ends the node, and later ones are dropped even if
      // shorter. The comparison keeps one byte free for the end mark.
      if (at + length >= box::kIndexBlockSize) break;
      block[at] = e.type;
      block[at + box::kEntryLength] = static_cast<std::uint8_t>(length);
      box::put16le(block, at + box::kEntryChild, e.child);
      box::put16le(block, at + box::kEntryData, e.data);
      std::copy(e.key.begin(), e.key.end(), block.begin() + static_cast<std::ptrdiff_t>(at + box::kEntryKey));
      at += length;
    }
    block[at] = box::kEndMark;
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(at + 1), block.end(), ' ');
  }
  return out;
}

// The file has levels + 2 blocks. With levels 3 and width 4, blocks 1-3 each hold four entries,
// block 4 is the leaf, and 64 paths reach it.
Bytes shared_child_index(int levels, int width) {
  std::vector<IndexNodeSpec> nodes;
  nodes.push_back({{'B', "  ", 0, 1}});
  for (int level = 1; level <= levels; ++level) {
    const auto below = static_cast<std::uint16_t>(level + 1);
    IndexNodeSpec node = {{'B', "R ", 0, below}};
    for (int i = 1; i < width; ++i) node.push_back({'B', "R99999", 0, below});
    nodes.push_back(node);
  }
  nodes.push_back({{'L', "R00000", 0, 0}});
  return index_file_bytes(nodes);
}

}  // namespace tools
