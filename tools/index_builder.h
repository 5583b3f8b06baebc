// Builders of index files for tests and tools: any tree of nodes given entry
// by entry (sound or damaged), and the damaged index whose nodes share a child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

using Bytes = std::vector<std::uint8_t>;

// One entry of a node: type ('B', 'L'), key bytes as stored (no key form is
// applied), data word and, for a branch entry, the child block.
struct IndexEntrySpec {
  std::uint8_t type = 'L';
  std::string key;
  std::uint16_t data = 0;
  std::uint16_t child = 0;
};
using IndexNodeSpec = std::vector<IndexEntrySpec>;

// An index file: nodes[0] is the root in block 0 behind the header of an
// empty box (its block count set to the number of blocks), nodes[n] is block
// n; each node's entries are ended by an end mark and the rest is blanks.
// Entries that do not fit their block are cut off with the end mark at 511.
Bytes index_file_bytes(const std::vector<IndexNodeSpec>& nodes);

// The damaged index of nodes that share a child: the root's one entry leads
// to the first of `levels` nodes, each of `width` branch entries ("R", then
// "R99999") that all lead to the next node; the last node's all lead to a
// leaf holding "R00000". A walk that follows every entry reaches that leaf
// width^levels times.
Bytes shared_child_index(int levels, int width);

}  // namespace tools
