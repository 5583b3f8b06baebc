#include "box/index_range.h"

#include <algorithm>

#include "box/byte_order.h"

namespace box {
namespace {

// An entry of a node as the checks compare it.
struct Entry {
  std::span<const std::uint8_t> key;
  std::uint16_t data = 0;
  std::uint8_t type = 0;
  std::uint16_t child = 0;  // of a branch entry
};

int order(const Entry& a, const Entry& b) { return compare_entries(a.key, a.data, b.key, b.data); }

// The entries of a node from `start` to its end mark, descriptors left out;
// false when an entry's length does not fit the block.
bool node_entries(std::span<const std::uint8_t> node, std::size_t start, std::vector<Entry>& entries) {
  entries.clear();
  std::size_t at = start;
  while (at < node.size() && node[at] != kEndMark) {
    if (at + kEntryKey > node.size()) return false;
    const std::size_t length = node[at + kEntryLength];
    if (length < kEntryHeaderSize || at + length > node.size()) return false;
    if (node[at] != kDescriptorEntry) {
      entries.push_back({node.subspan(at + kEntryKey, length - kEntryHeaderSize), get16le(node, at + kEntryData),
                         node[at], get16le(node, at + kEntryChild)});
    }
    at += length;
  }
  return at < node.size();
}

// A level of the cursor's path: its entries all of one type, in order, inside
// [low, high] (either may be absent), and a branch node's children all
// different (entries that share a child would show its entries once for each).
bool node_sound(const CursorLevel& level, const Entry* low, const Entry* high) {
  std::vector<Entry> entries;
  if (!node_entries(level.bytes, level.start, entries)) return false;
  std::vector<std::uint16_t> children;
  for (const Entry& e : entries) {
    if (e.type == kBranchEntry) children.push_back(e.child);
  }
  std::sort(children.begin(), children.end());
  if (std::adjacent_find(children.begin(), children.end()) != children.end()) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.type != entries[0].type || (e.type != kBranchEntry && e.type != kLeafEntry)) return false;
    if (i > 0 && order(entries[i - 1], e) > 0) return false;
    if (low != nullptr && order(e, *low) < 0) return false;
    if (high != nullptr && order(e, *high) > 0) return false;
  }
  return true;
}

// The branch entry at a level's position and the one after it (if any).
bool branch_and_next(const CursorLevel& level, Entry& branch, Entry& next, bool& has_next) {
  const std::span<const std::uint8_t> node(level.bytes);
  std::size_t at = level.position;
  if (at + kEntryKey > node.size() || node[at] != kBranchEntry) return false;
  const std::size_t length = node[at + kEntryLength];
  if (length < kEntryHeaderSize || at + length > node.size()) return false;
  branch = {node.subspan(at + kEntryKey, length - kEntryHeaderSize), get16le(node, at + kEntryData), kBranchEntry};
  at += length;
  has_next = at + kEntryKey <= node.size() && node[at] == kBranchEntry;
  if (has_next) {
    const std::size_t next_length = node[at + kEntryLength];
    if (next_length < kEntryHeaderSize || at + next_length > node.size()) return false;
    next = {node.subspan(at + kEntryKey, next_length - kEntryHeaderSize), get16le(node, at + kEntryData), kBranchEntry};
  }
  return true;
}

}  // namespace

int check_current(const IndexFile& index, RangeCheck& check) {
  const std::vector<CursorLevel>& path = index.path;
  if (path.empty()) return kIndexOk;
  // The bounds of each level come from the branch entries above it.
  Entry low;
  Entry high;
  bool has_low = false;
  bool has_high = false;
  for (std::size_t depth = 0; depth < path.size(); ++depth) {
    if (depth > 0) {
      Entry branch;
      Entry next;
      bool has_next = false;
      if (!branch_and_next(path[depth - 1], branch, next, has_next)) return kIndexDamaged;
      low = branch;
      has_low = true;
      if (has_next) {
        high = next;
        has_high = true;
      }
    }
    if (depth < check.checked.size() && check.checked[depth] == path[depth].block) continue;
    if (!node_sound(path[depth], has_low ? &low : nullptr, has_high ? &high : nullptr)) return kIndexDamaged;
    check.checked.resize(depth);
    check.checked.push_back(path[depth].block);
  }
  const std::span<const std::uint8_t> key = current_key(index);
  const std::uint16_t data = current_data(index);
  if (check.has_last &&
      compare_entries(std::span<const std::uint8_t>(check.last_key.data(), check.last_length), check.last_data, key,
                      data) > 0) {
    return kIndexDamaged;
  }
  const std::size_t length = std::min(key.size(), check.last_key.size());
  std::copy_n(key.begin(), length, check.last_key.begin());
  check.last_length = length;
  check.last_data = data;
  check.has_last = true;
  return kIndexOk;
}

// Every index ends with the high sentinel: a walk that leaves the tree
// without having passed it has walked a damaged one.
int at_tree_end(const IndexFile& index, const RangeCheck& check) {
  if (has_current(index) || abort_flag) return kIndexOk;
  const std::string_view high(kHighSentinel);
  const bool passed = check.has_last && check.last_length == high.size() &&
                      std::equal(high.begin(), high.end(), check.last_key.begin());
  return passed ? kIndexOk : kIndexDamaged;
}

int start_range(IndexFile& index, std::string_view from, RangeCheck& check) {
  check = RangeCheck();
  index.last_error = kIndexOk;
  index.path.clear();
  look_up(index, from);
  if (index.last_error != kIndexOk) return index.last_error;
  if (const int rc = at_tree_end(index, check); rc != kIndexOk) return rc;
  return check_current(index, check);
}

int step_range(IndexFile& index, RangeCheck& check) {
  next_entry(index);
  if (index.last_error != kIndexOk) return index.last_error;
  if (const int rc = at_tree_end(index, check); rc != kIndexOk) return rc;
  return check_current(index, check);
}

}  // namespace box
