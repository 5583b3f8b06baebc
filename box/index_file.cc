#include "box/index_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "box/byte_order.h"

namespace box {

bool abort_flag = false;

// ---------------------------------------------------------------------------
// Keys and entry order

using platform::load64be;

bool make_key(std::string_view text, EntryKey& key) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.size() > kMaxKeyLength) text = text.substr(0, kMaxKeyLength);
  key.bytes.fill(' ');
  std::copy(text.begin(), text.end(), key.bytes.begin());
  // Padded to 40 and pairs of trailing blanks dropped: the text's length
  // without its trailing blanks, made even by one blank.
  std::size_t length = text.size();
  while (length > 0 && text[length - 1] == ' ') --length;
  length += length % 2;
  key.length = length;
  return length > 0;
}

namespace {
// Entry order, for compare_entries and the walks (which take it inline).
[[gnu::always_inline]] inline int entry_order(std::span<const std::uint8_t> key_a, std::uint16_t data_a,
                                              std::span<const std::uint8_t> key_b, std::uint16_t data_b) {
  const std::size_t common = std::min(key_a.size(), key_b.size());
  // Eight bytes at a time, as big-endian numbers (so the first byte that
  // differs decides, unsigned), then byte by byte.
  std::size_t i = 0;
  for (; i + 8 <= common; i += 8) {
    const std::uint64_t a = load64be(key_a.data() + i);
    const std::uint64_t b = load64be(key_b.data() + i);
    if (a != b) return a < b ? -1 : 1;
  }
  for (; i < common; ++i) {
    if (key_a[i] != key_b[i]) return key_a[i] < key_b[i] ? -1 : 1;
  }
  if (key_a.size() != key_b.size()) return key_a.size() < key_b.size() ? -1 : 1;
  const auto a = static_cast<std::int16_t>(data_a);
  const auto b = static_cast<std::int16_t>(data_b);
  if (a != b) return a < b ? -1 : 1;
  return 0;
}
}  // namespace

int compare_entries(std::span<const std::uint8_t> key_a, std::uint16_t data_a, std::span<const std::uint8_t> key_b,
                    std::uint16_t data_b) {
  return entry_order(key_a, data_a, key_b, data_b);
}

namespace {

// Accessors of the entry at `at` of a checked node.
std::uint8_t entry_type(std::span<const std::uint8_t> node, std::size_t at) { return node[at]; }
std::size_t entry_length(std::span<const std::uint8_t> node, std::size_t at) { return node[at + kEntryLength]; }
std::uint16_t entry_child(std::span<const std::uint8_t> node, std::size_t at) {
  return get16le(node, at + kEntryChild);
}
std::uint16_t entry_data(std::span<const std::uint8_t> node, std::size_t at) { return get16le(node, at + kEntryData); }
std::span<const std::uint8_t> entry_key(std::span<const std::uint8_t> node, std::size_t at) {
  return node.subspan(at + kEntryKey, entry_length(node, at) - kEntryHeaderSize);
}
[[gnu::always_inline]] inline int compare_at(std::span<const std::uint8_t> node, std::size_t at, const EntryKey& key,
                                             std::uint16_t data) {
  return entry_order(entry_key(node, at), entry_data(node, at), key.view(), data);
}

// The offsets of a checked node's entries from `start` to its end mark,
// descriptor entries left out: the entries stand in entry order, so a
// place among them is found by halving.
struct EntryOffsets {
  std::array<std::uint16_t, kIndexBufferSize / kMinEntryLength + 1> at;  // the first `count` are set
  std::size_t count = 0;
};

void entry_offsets(std::span<const std::uint8_t> node, std::size_t start, EntryOffsets& out) {
  out.count = 0;
  for (std::size_t at = start; node[at] != kEndMark && out.count < out.at.size(); at += entry_length(node, at)) {
    if (entry_type(node, at) != kDescriptorEntry) out.at[out.count++] = static_cast<std::uint16_t>(at);
  }
}

// How many of the entries come before the target (all that are not after
// it, with `and_equal`).
std::size_t entries_before(std::span<const std::uint8_t> node, const EntryOffsets& entries, const EntryKey& key,
                           std::uint16_t data, bool and_equal) {
  std::size_t low = 0;
  std::size_t high = entries.count;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = compare_at(node, entries.at[middle], key, data);
    if (order < 0 || (and_equal && order == 0)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

int node_end_mark(std::span<const std::uint8_t> node, std::size_t start, bool allow_descriptor64) {
  std::size_t at = start;
  while (at < kIndexBlockSize && at < node.size()) {
    const std::uint8_t type = node[at];
    if (type == kEndMark) return static_cast<int>(at);
    if (type != kBranchEntry && type != kLeafEntry && type != kDescriptorEntry) return -1;
    if (at + 1 >= kIndexBlockSize) return -1;
    const std::size_t length = node[at + 1];
    const bool long_descriptor = allow_descriptor64 && type == kDescriptorEntry && length == kDescriptorLength;
    if (!long_descriptor && (length < kMinEntryLength || length > kMaxEntryLength)) return -1;
    // The entry and the end mark after it must lie inside the block.
    if (at + length >= kIndexBlockSize) return -1;
    at += length;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Index file access

namespace {
// More nodes than this (8 MiB) and the cache starts afresh.
constexpr std::size_t kMaxCachedNodes = 16384;
// A cached node whose end mark no walk has found yet.
constexpr int kNodeUnchecked = -2;

void tell_watcher(IndexFile& index, IndexChange change, const EntryKey& key, std::uint16_t data, int rc,
                  bool removed, std::uint16_t old_data = 0) {
  if (index.watcher != nullptr) index.watcher(index.watcher_context, change, key, data, rc, removed, old_data);
}
}  // namespace

IndexFile::CachedNode& IndexFile::NodeCache::at(std::uint16_t block) {
  if (CachedNode* node = find(block)) return *node;
  if (block >= slots.size()) slots.resize(block + std::size_t{1}, nullptr);
  if (used == pool.size()) pool.emplace_back();
  CachedNode& node = pool[used++];
  node.end = kNodeUnchecked;
  slots[block] = &node;
  return node;
}

int index_open(IndexFile& index, std::string_view name) {
  index.path.clear();
  tell_watcher(index, IndexChange::reset, {}, 0, kIndexOk, false);
  index.node_cache.clear();
  index.block_count = -1;
  index.staged.file_size = -1;
  index.last_error = kIndexOk;
  if (index.file.open(name, platform::OpenMode::read_write) != platform::kFileOk) return kIndexOpenFailed;
  return index_read_header(index);
}

int index_read_header(IndexFile& index) {
  if (index.file.seek(0) != platform::kFileOk) return kIndexHeaderSeek;
  if (index.file.read(index.header.data(), kIndexBlockSize) != static_cast<long>(kIndexBlockSize)) {
    return kIndexHeaderRead;
  }
  return kIndexOk;
}

int index_write_header(IndexFile& index) {
  ++index.counts.header_writes;
  const int rc = staged_write(index.file, index.staged, 0, index.header, kRootHeight);
  if (rc == kBlockSeekFailed) return kIndexHeaderSeek;
  return rc == kBlockOk ? kIndexOk : kIndexHeaderWrite;
}

int index_close(IndexFile& index) {
  index.path.clear();
  tell_watcher(index, IndexChange::reset, {}, 0, kIndexOk, false);
  index.node_cache.release();
  index.block_count = -1;
  index.staged.file_size = -1;
  if (!index.file.is_open()) return kIndexOk;
  return index.file.close() == platform::kFileOk ? kIndexOk : kIndexCloseFailed;
}

int index_read_node(IndexFile& index, std::uint16_t block, std::span<std::uint8_t> node) {
  if (node.size() < kIndexBlockSize) return kIndexBadRequest;
  if (const IndexFile::CachedNode* cached = index.node_cache.find(block)) {
    ++index.counts.cached_reads;
    std::copy(cached->bytes.begin(), cached->bytes.end(), node.begin());
    return kIndexOk;
  }
  ++index.counts.node_reads;
  long got = 0;
  const int rc = staged_read(index.file, index.staged, static_cast<long>(block) * static_cast<long>(kIndexBlockSize),
                             node.first(kIndexBlockSize), got);
  if (rc == kBlockSeekFailed) return kIndexNodeReadSeek;
  if (rc != kBlockOk || got != static_cast<long>(kIndexBlockSize)) return kIndexNodeRead;
  if (index.node_cache.size() >= kMaxCachedNodes) index.node_cache.clear();
  IndexFile::CachedNode& cached = index.node_cache.at(block);
  std::copy(node.begin(), node.begin() + kIndexBlockSize, cached.bytes.begin());
  cached.end = kNodeUnchecked;
  return kIndexOk;
}

int index_write_node(IndexFile& index, std::span<const std::uint8_t> node, int height) {
  if (node.size() < kIndexBlockSize) return kIndexBadRequest;
  const std::uint16_t block = get16le(node, 0);
  ++index.counts.node_writes;
  const long offset = static_cast<long>(block) * static_cast<long>(kIndexBlockSize);
  // The cache holds what the file holds for a block the operation has not written yet.
  if (const IndexFile::CachedNode* cached = index.node_cache.find(block)) {
    staged_note_old(index.staged, offset, cached->bytes);
  }
  const int rc = staged_write(index.file, index.staged, offset, node.first(kIndexBlockSize), height);
  if (rc != kBlockOk) {
    // What the block holds now is not known, nor how long the file is.
    index.node_cache.erase(block);
    index.block_count = -1;
    return rc == kBlockSeekFailed ? kIndexNodeWriteSeek : kIndexNodeWrite;
  }
  if (index.node_cache.size() >= kMaxCachedNodes) index.node_cache.clear();
  IndexFile::CachedNode& cached = index.node_cache.at(block);
  std::copy(node.begin(), node.begin() + kIndexBlockSize, cached.bytes.begin());
  cached.end = kNodeUnchecked;
  if (index.block_count >= 0 && block >= index.block_count) index.block_count = block + 1L;
  return kIndexOk;
}

long index_next_block(IndexFile& index) {
  if (index.block_count < 0) {
    const long size = staged_size(index.file, index.staged);
    if (size <= 0) return 0;
    index.block_count = size / static_cast<long>(kIndexBlockSize);
  }
  return index.block_count;
}

void empty_index(std::string_view path, std::string_view stamp, IndexBlock& block0, IndexBlock& block1) {
  block0.fill(' ');
  put16le(block0, kHeaderBlockNumber, 0);
  block0[kHeaderDescriptor] = kDescriptorEntry;
  block0[kHeaderDescriptor + 1] = static_cast<std::uint8_t>(kDescriptorLength);
  for (std::size_t i = 0; i < kHeaderPathSize; ++i) {
    block0[kHeaderPath + i] = i < path.size() ? static_cast<std::uint8_t>(path[i]) : ' ';
  }
  put16le(block0, kHeaderBlockSize, static_cast<std::uint16_t>(kIndexBlockSize));
  put16le(block0, kHeaderWord20, 0);
  put16le(block0, kHeaderWord22, 0);
  put16le(block0, kHeaderBlockCount, 2);
  for (std::size_t i = 0; i < kHeaderStampSize; ++i) {
    block0[kHeaderStamp + i] = i < stamp.size() ? static_cast<std::uint8_t>(stamp[i]) : ' ';
  }
  // The root: one branch entry to block 1 with the low sentinel's key.
  std::size_t at = kRootStart;
  block0[at] = kBranchEntry;
  block0[at + 1] = 8;
  put16le(block0, at + kEntryChild, 1);
  put16le(block0, at + kEntryData, 0);
  block0[at + 6] = ' ';
  block0[at + 7] = ' ';
  block0[at + 8] = kEndMark;

  block1.fill(' ');
  put16le(block1, 0, 1);
  at = kNodeStart;
  for (const char* key : {kLowSentinel, kHighSentinel}) {
    block1[at] = kLeafEntry;
    block1[at + 1] = 8;
    put16le(block1, at + kEntryChild, 0);
    put16le(block1, at + kEntryData, 0);
    block1[at + 6] = static_cast<std::uint8_t>(key[0]);
    block1[at + 7] = static_cast<std::uint8_t>(key[1]);
    at += 8;
  }
  block1[at] = kEndMark;
}

namespace {

// The offsets of a checked node's entries, from its cached copy.
void cached_offsets(const IndexFile::CachedNode& node, EntryOffsets& out) {
  out.count = node.count;
  std::copy(node.entries.begin(), node.entries.begin() + node.count, out.at.begin());
}

// Reads a child node for a walk and checks it, with the offsets of its
// entries. `on_path` lists the blocks already above it.
template <typename Buffer>
int read_checked_node(IndexFile& index, std::uint16_t block, std::span<const std::uint16_t> on_path, std::size_t depth,
                      Buffer& bytes, int& end, EntryOffsets& offsets) {
  if (depth >= kMaxTreeDepth) return kIndexDamaged;
  if (block == 0) return kIndexDamaged;
  for (const auto b : on_path) {
    if (b == block) return kIndexDamaged;
  }
  if (static_cast<long>(block) >= index_next_block(index)) return kIndexDamaged;
  if (--index.node_budget < 0) return kIndexDamaged;
  // A node is checked once for what it holds (the cache keeps the answer).
  IndexFile::CachedNode* cached = index.node_cache.find(block);
  if (cached != nullptr) {
    ++index.counts.cached_reads;
    std::copy(cached->bytes.begin(), cached->bytes.end(), bytes.begin());
  } else {
    if (const int rc = index_read_node(index, block, bytes); rc != kIndexOk) return rc;
    cached = index.node_cache.find(block);
  }
  if (get16le(bytes, 0) != block) return kIndexDamaged;
  if (cached == nullptr) {  // not kept (a read always keeps it; this is for safety)
    end = node_end_mark(bytes, kNodeStart, false);
    if (end >= 0) entry_offsets(bytes, kNodeStart, offsets);
    return end < 0 ? kIndexDamaged : kIndexOk;
  }
  IndexFile::CachedNode& node = *cached;
  if (node.end == kNodeUnchecked) {
    end = node_end_mark(bytes, kNodeStart, false);
    node.end = end < 0 ? -1 : end;
    if (end >= 0) {
      entry_offsets(bytes, kNodeStart, offsets);
      node.count = static_cast<std::uint16_t>(offsets.count);
      std::copy(offsets.at.begin(), offsets.at.begin() + offsets.count, node.entries.begin());
    }
    return end < 0 ? kIndexDamaged : kIndexOk;
  }
  end = node.end;
  if (end < 0) return kIndexDamaged;
  cached_offsets(node, offsets);
  return kIndexOk;
}

// The node reads one operation may make: a sound tree never reads a block
// twice in one look-up or step.
void start_budget(IndexFile& index) {
  const long blocks = index_next_block(index);
  index.node_budget = blocks + 2;
}

bool header_root_ok(const IndexFile& index, int& end) {
  end = node_end_mark(index.header, kHeaderDescriptor, true);
  if (end < 0) return false;
  // The descriptor entry must be where it belongs, so the root starts at 66.
  return index.header[kHeaderDescriptor] == kDescriptorEntry &&
         index.header[kHeaderDescriptor + 1] == kDescriptorLength;
}

// header_root_ok with the offsets of the root's entries, from the last
// check when the header holds the bytes it held then.
bool checked_root(IndexFile& index, int& end, EntryOffsets& offsets) {
  IndexFile::CheckedRoot& known = index.checked_root;
  if (known.end >= 0 && std::memcmp(known.bytes.data(), index.header.data(), kIndexBlockSize) == 0) {
    end = known.end;
    offsets.count = known.count;
    std::copy(known.entries.begin(), known.entries.begin() + known.count, offsets.at.begin());
    return true;
  }
  if (!header_root_ok(index, end)) return false;
  entry_offsets(index.header, kRootStart, offsets);
  known.bytes = index.header;
  known.end = end;
  known.count = static_cast<std::uint16_t>(offsets.count);
  std::copy(offsets.at.begin(), offsets.at.begin() + offsets.count, known.entries.begin());
  return true;
}

// ---------------------------------------------------------------------------
// Look up and next entry

// The blocks on the cursor's path (at most kMaxTreeDepth: a walk stops as
// damaged before it goes deeper).
struct PathBlocks {
  std::array<std::uint16_t, kMaxTreeDepth + 1> blocks{};
  std::size_t count = 0;
  std::span<const std::uint16_t> view() const { return {blocks.data(), count}; }
};

PathBlocks path_blocks(const IndexFile& index) {
  PathBlocks out;
  for (const auto& level : index.path) {
    if (out.count == out.blocks.size()) break;
    out.blocks[out.count++] = level.block;
  }
  return out;
}

// In a branch node: the last entry (skipping descriptors) that comes before
// the search entry, or the first entry when none does. The end mark when the
// node has no entries.
std::size_t look_up_candidate(std::span<const std::uint8_t> node, std::size_t start, const EntryOffsets& entries,
                              const EntryKey& key, std::uint16_t data) {
  const std::size_t before = entries_before(node, entries, key, data, false);
  if (before > 0) return entries.at[before - 1];
  // No entry comes before: the first entry (or the end mark).
  std::size_t at = start;
  while (node[at] == kDescriptorEntry) at += entry_length(node, at);
  return at;
}

bool node_holds_branches(std::span<const std::uint8_t> node, std::size_t start) {
  std::size_t at = start;
  while (node[at] == kDescriptorEntry) at += entry_length(node, at);
  return node[at] == kBranchEntry;
}

// settle's answer when the tree holds no further entry.
constexpr int kTreeEnd = -1;

// From the cursor's path, whose last level points at an entry to consider,
// finds the first leaf entry in order that is not before the search entry
// (when `searching`; otherwise simply the next leaf entry). `next_mode` makes a
// step at the root take that root entry as the search entry. Returns 0 with
// the cursor on the result, kTreeEnd, or a code.
int settle(IndexFile& index, EntryKey search_key, std::uint16_t search_data, bool searching, bool next_mode) {
  for (;;) {
    CursorLevel& level = index.path.back();
    const std::span<const std::uint8_t> node(level.bytes);
    const std::size_t at = level.position;
    const std::uint8_t type = node[at];
    if (type == kEndMark) {
      if (index.path.size() == 1) return kTreeEnd;  // past the last entry
      index.path.pop_back();
      CursorLevel& parent = index.path.back();
      parent.position += entry_length(parent.bytes, parent.position);
      if (next_mode && index.path.size() == 1 && parent.bytes[parent.position] != kEndMark) {
        const std::span<const std::uint8_t> root(parent.bytes);
        const auto key = entry_key(root, parent.position);
        search_key.length = key.size();
        std::copy(key.begin(), key.end(), search_key.bytes.begin());
        search_data = entry_data(root, parent.position);
        searching = true;
      }
      continue;
    }
    if (type == kDescriptorEntry) {
      level.position += entry_length(node, at);
      continue;
    }
    if (type == kLeafEntry) {
      if (searching && compare_at(node, at, search_key, search_data) < 0) {
        level.position += entry_length(node, at);
        continue;
      }
      return kIndexOk;
    }
    // A branch entry: descend into its child.
    const std::uint16_t child = entry_child(node, at);
    if (++index.walk_nodes >= index_next_block(index)) return kIndexDamaged;
    CursorLevel next;
    int end = 0;
    EntryOffsets entries;
    const PathBlocks blocks = path_blocks(index);
    if (const int rc = read_checked_node(index, child, blocks.view(), index.path.size(), next.bytes, end, entries);
        rc != kIndexOk) {
      return rc;
    }
    next.block = child;
    next.start = kNodeStart;
    if (!searching) {
      next.position = kNodeStart;
    } else if (node_holds_branches(next.bytes, kNodeStart)) {
      next.position = look_up_candidate(next.bytes, kNodeStart, entries, search_key, search_data);
    } else {
      // A leaf: its first entry not before the search entry (the end mark
      // when all are), found by halving as the steps over them would.
      const std::size_t before = entries_before(next.bytes, entries, search_key, search_data, false);
      next.position = before < entries.count ? entries.at[before] : static_cast<std::size_t>(end);
    }
    index.path.push_back(next);
  }
}

}  // namespace

// The search entry of a look-up carries the lowest data word: data words
// compare as signed numbers, and card numbers from 32768 on are negative
// there, so a search with data 0 would pass over the entries of those cards.
constexpr std::uint16_t kLowestData = 0x8000;

std::uint16_t look_up(IndexFile& index, std::string_view key_text) {
  if (abort_flag) return 0;
  EntryKey key;
  if (!make_key(key_text, key)) return 0;
  index.path.clear();
  int end = 0;
  EntryOffsets entries;
  if (!checked_root(index, end, entries)) {
    index.last_error = kIndexDamaged;
    return 0;
  }
  start_budget(index);
  index.walk_nodes = 0;
  CursorLevel root;
  root.block = 0;
  root.start = kRootStart;
  root.bytes = index.header;
  root.position = look_up_candidate(root.bytes, kRootStart, entries, key, kLowestData);
  index.path.push_back(root);
  if (const int rc = settle(index, key, kLowestData, true, false); rc != kIndexOk) {
    if (rc != kTreeEnd) index.last_error = rc;
    index.path.clear();
    return 0;
  }
  const CursorLevel& leaf = index.path.back();
  const auto found = entry_key(leaf.bytes, leaf.position);
  if (found.size() == key.length && std::equal(found.begin(), found.end(), key.bytes.begin())) {
    return entry_data(leaf.bytes, leaf.position);
  }
  return 0;
}

std::uint16_t next_entry(IndexFile& index) {
  if (abort_flag || index.path.empty()) return 0;
  start_budget(index);
  CursorLevel& leaf = index.path.back();
  leaf.position += entry_length(leaf.bytes, leaf.position);
  if (const int rc = settle(index, EntryKey{}, 0, false, true); rc != kIndexOk) {
    if (rc != kTreeEnd) index.last_error = rc;
    index.path.clear();
    return 0;
  }
  const CursorLevel& now = index.path.back();
  return entry_data(now.bytes, now.position);
}

bool has_current(const IndexFile& index) { return !index.path.empty(); }

std::span<const std::uint8_t> current_key(const IndexFile& index) {
  if (index.path.empty()) return {};
  const CursorLevel& leaf = index.path.back();
  return entry_key(leaf.bytes, leaf.position);
}

std::uint16_t current_data(const IndexFile& index) {
  if (index.path.empty()) return 0;
  const CursorLevel& leaf = index.path.back();
  return entry_data(leaf.bytes, leaf.position);
}

// ---------------------------------------------------------------------------
// Insert and delete

namespace {

// A node being changed: its block, 100 bytes of room past it, where its
// entries start and end, and the offsets of its entries as the walk found
// them (they hold until the node is changed). Its bytes are not cleared when
// it is made: every walk fills them.
struct WorkNode {
  WorkNode() {}  // NOLINT: leaves `bytes` and `entries` to the walk that fills them
  std::uint16_t block = 0;
  std::array<std::uint8_t, kIndexBufferSize> bytes;
  EntryOffsets entries;
  std::size_t start = 0;
  std::size_t end = 0;     // offset of the end mark
  std::size_t chosen = 0;  // branch nodes: the entry descended through
  bool changed = false;    // to be written (or split) on the way up
};

// In a branch node: the last entry not after the target (before or the
// same), or the first when all come after.
std::size_t change_candidate(const WorkNode& node, const EntryKey& key, std::uint16_t data) {
  const std::span<const std::uint8_t> bytes(node.bytes);
  const EntryOffsets& entries = node.entries;
  if (entries.count == 0) return kIndexBufferSize;
  const std::size_t not_after = entries_before(bytes, entries, key, data, true);
  return entries.at[not_after > 0 ? not_after - 1 : 0];
}

// Walks from the root to the leaf that takes (or holds) the entry. The path's
// first node is a copy of block 0.
int walk_to_leaf(IndexFile& index, const EntryKey& key, std::uint16_t data, std::vector<WorkNode>& path) {
  int end = 0;
  path.clear();
  path.reserve(8);
  WorkNode& root = path.emplace_back();
  if (!checked_root(index, end, root.entries)) return kIndexDamaged;
  start_budget(index);
  std::copy(index.header.begin(), index.header.end(), root.bytes.begin());
  std::fill(root.bytes.begin() + kIndexBlockSize, root.bytes.end(), std::uint8_t{' '});
  root.start = kRootStart;
  root.end = static_cast<std::size_t>(end);
  // The blocks on the path (a path deeper than the limit is damaged).
  std::array<std::uint16_t, kMaxTreeDepth + 1> on_path{};
  std::size_t depth = 1;
  for (;;) {
    WorkNode& node = path.back();
    const bool is_root = path.size() == 1;
    if (!is_root && !node_holds_branches(node.bytes, node.start)) return kIndexOk;  // the leaf
    node.chosen = change_candidate(node, key, data);
    if (node.chosen >= kIndexBlockSize || node.bytes[node.chosen] != kBranchEntry) return kIndexDamaged;
    const std::uint16_t child = entry_child(node.bytes, node.chosen);
    if (depth >= kMaxTreeDepth) return kIndexDamaged;
    WorkNode& next = path.emplace_back();  // `node` is not used from here on
    std::fill(next.bytes.begin() + kIndexBlockSize, next.bytes.end(), std::uint8_t{' '});
    int child_end = 0;
    const std::span<const std::uint16_t> above(on_path.data(), depth);
    if (const int rc = read_checked_node(index, child, above, depth, next.bytes, child_end, next.entries);
        rc != kIndexOk) {
      return rc;
    }
    next.block = child;
    next.start = kNodeStart;
    next.end = static_cast<std::size_t>(child_end);
    on_path[depth++] = child;
  }
}

// The walk for a change: a path with no node below the root is damaged, and a
// failure is kept in last_error.
int descend(IndexFile& index, const EntryKey& key, std::uint16_t data, std::vector<WorkNode>& path) {
  int rc = walk_to_leaf(index, key, data, path);
  if (rc == kIndexOk && path.size() < 2) rc = kIndexDamaged;
  if (rc != kIndexOk) index.last_error = rc;
  return rc;
}

// Puts an entry into a node at `at`, moving the rest with its end mark up.
void put_entry(WorkNode& node, std::size_t at, std::span<const std::uint8_t> entry) {
  std::memmove(&node.bytes[at + entry.size()], &node.bytes[at], node.end + 1 - at);
  std::copy(entry.begin(), entry.end(), node.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  node.end += entry.size();
}

// Removes the entry at `at`, moving the rest with its end mark down over it;
// the bytes past the new end mark stay as they were.
void remove_entry(WorkNode& node, std::size_t at) {
  const std::size_t length = entry_length(node.bytes, at);
  std::memmove(&node.bytes[at], &node.bytes[at + length], node.end + 1 - (at + length));
  node.end -= length;
}

// Replaces the entry at `at` by `entry`, moving the rest with its end mark.
void replace_entry(WorkNode& node, std::size_t at, std::span<const std::uint8_t> entry) {
  const std::size_t old_length = entry_length(node.bytes, at);
  std::memmove(&node.bytes[at + entry.size()], &node.bytes[at + old_length], node.end + 1 - (at + old_length));
  std::copy(entry.begin(), entry.end(), node.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  node.end = node.end + entry.size() - old_length;
}

// A new node appended to the file: its number, then `entries` (ending with the
// end mark), blanks after. Returns 0 or a code.
int append_node(IndexFile& index, std::span<const std::uint8_t> entries, std::uint16_t& number) {
  const long next = index_next_block(index);
  if (next <= 0) return kIndexNodeWriteSeek;
  if (next > 0xFFFF) return kIndexFull;
  number = static_cast<std::uint16_t>(next);
  IndexBlock block;
  block.fill(' ');
  put16le(block, 0, number);
  std::copy(entries.begin(), entries.end(), block.begin() + kNodeStart);
  const int rc = index_write_node(index, block);
  // A node appended in part is cut off again, so the file stays whole blocks.
  if (rc != kIndexOk && !index.staged.on) {
    index.file.truncate(next * static_cast<long>(kIndexBlockSize));
    index.staged.file_size = -1;
  }
  return rc;
}

// Writes the node at `level` of a path from the root (level 0) to a leaf.
int write_work_node(IndexFile& index, const std::vector<WorkNode>& path, std::size_t level) {
  const int height = static_cast<int>(path.size() - 1 - level);
  return index_write_node(index, std::span<const std::uint8_t>(path[level].bytes.data(), kIndexBlockSize), height);
}

// Writes the changed root as block 0; the header buffer takes it only when
// the write succeeded.
int write_root(IndexFile& index, const WorkNode& root) {
  IndexBlock old = index.header;
  std::copy(root.bytes.begin(), root.bytes.begin() + kIndexBlockSize, index.header.begin());
  if (const int rc = index_write_header(index); rc != kIndexOk) {
    index.header = old;
    return rc;
  }
  return kIndexOk;
}

// The root push-down: when the root's free room is 60 bytes or less, all its
// entries move into a new block and the root keeps only its first entry,
// pointing there.
int push_down_root(IndexFile& index) {
  WorkNode root;
  root.bytes.fill(' ');
  std::copy(index.header.begin(), index.header.end(), root.bytes.begin());
  int end = 0;
  if (!header_root_ok(index, end)) return kIndexDamaged;
  root.end = static_cast<std::size_t>(end);
  if (kIndexBlockSize - 1 - root.end > kRootPushDownRoom) return kIndexOk;
  std::uint16_t number = 0;
  const std::span<const std::uint8_t> entries(&root.bytes[kRootStart], root.end + 1 - kRootStart);
  if (const int rc = append_node(index, entries, number); rc != kIndexOk) return rc;
  put16le(root.bytes, kHeaderBlockCount, static_cast<std::uint16_t>(number + 1));
  const std::size_t first_length = entry_length(root.bytes, kRootStart);
  put16le(root.bytes, kRootStart + kEntryChild, number);
  const std::size_t mark = kRootStart + first_length;
  root.bytes[mark] = kEndMark;
  for (std::size_t i = mark + 1; i <= root.end; ++i) root.bytes[i] = ' ';
  return write_root(index, root);
}

bool is_sentinel(const EntryKey& key, std::uint16_t data) {
  return data == 0 && key.length == 2 &&
         ((key.bytes[0] == ' ' && key.bytes[1] == ' ') || (key.bytes[0] == '}' && key.bytes[1] == '}'));
}

}  // namespace

namespace {

namespace {

using Entry = std::array<std::uint8_t, kMaxEntryLength>;

// A branch node whose entries all come after the new one was entered through
// its first entry: that entry takes the new entry's key and data, so that it
// stays a lower bound of its child (the child's entries would otherwise
// start below it, and a later split there would put the node's entries out
// of order). In a tree where every branch entry bounds its child this
// happens only below a first child that was emptied; the node may have to
// split for the longer key.
void lower_branch_entries(std::vector<WorkNode>& path, const Entry& entry, std::size_t length, const EntryKey& key,
                          std::uint16_t data) {
  for (std::size_t level = 0; level + 1 < path.size(); ++level) {
    WorkNode& node = path[level];
    if (compare_at(node.bytes, node.chosen, key, data) <= 0) continue;
    Entry lowered = entry;
    lowered[kEntryType] = kBranchEntry;
    put16le(lowered, kEntryChild, entry_child(node.bytes, node.chosen));
    replace_entry(node, node.chosen, std::span<const std::uint8_t>(lowered.data(), length));
    node.changed = true;
  }
}

// Splits the node at `level` that no longer fits: its upper half goes to a
// new block, the parent takes a branch entry for it, and the node is cut to
// its lower half (written later: `shortened`).
int split_node(IndexFile& index, std::vector<WorkNode>& path, std::size_t level, std::vector<std::size_t>& shortened) {
  WorkNode& node = path[level];
  std::size_t split = node.start;
  while (split < kSplitOffset) split += entry_length(node.bytes, split);
  std::uint16_t number = 0;
  const int rc = append_node(index, std::span<const std::uint8_t>(&node.bytes[split], node.end + 1 - split), number);
  if (rc != kIndexOk) return rc;
  Entry branch{};
  const std::size_t branch_length = entry_length(node.bytes, split);
  std::copy(node.bytes.begin() + static_cast<std::ptrdiff_t>(split),
            node.bytes.begin() + static_cast<std::ptrdiff_t>(split + branch_length), branch.begin());
  branch[kEntryType] = kBranchEntry;
  put16le(branch, kEntryChild, number);
  node.bytes[split] = kEndMark;
  std::fill(node.bytes.begin() + static_cast<std::ptrdiff_t>(split + 1), node.bytes.end(), ' ');
  node.end = split;
  shortened.push_back(level);
  WorkNode& parent = path[level - 1];
  const std::size_t after = parent.chosen + entry_length(parent.bytes, parent.chosen);
  put_entry(parent, after, std::span<const std::uint8_t>(branch.data(), branch_length));
  parent.changed = true;
  return kIndexOk;
}

// Upwards from the leaf: writes a changed node that fits, or splits it and
// gives its parent a branch entry for the new block. Above the first node
// that fits nothing changes, unless an entry was lowered there. A split
// node's shortened half is written last, after the levels above took the
// branch entry to its new half, so that an interruption leaves entries
// twice, never entries that no branch leads to.
int write_upwards(IndexFile& index, std::vector<WorkNode>& path) {
  std::vector<std::size_t> shortened;
  const auto write_shortened = [&index, &shortened](const std::vector<WorkNode>& nodes) {
    for (auto at = shortened.rbegin(); at != shortened.rend(); ++at) {
      if (const int r = write_work_node(index, nodes, *at); r != kIndexOk) return r;
    }
    return kIndexOk;
  };
  for (std::size_t level = path.size() - 1; level >= 1; --level) {
    WorkNode& node = path[level];
    if (!node.changed) continue;
    const int rc = node.end < kIndexBlockSize ? write_work_node(index, path, level) : split_node(index, path, level, shortened);
    if (rc != kIndexOk) return rc;
  }
  if (!path[0].changed) return write_shortened(path);
  // The root received a new entry or a lowered one.
  if (path[0].end >= kIndexBlockSize) return kIndexDamaged;
  int rc = write_root(index, path[0]);
  if (rc == kIndexOk) rc = write_shortened(path);
  if (rc == kIndexOk) rc = push_down_root(index);
  return rc;
}

}  // namespace

int insert_into_tree(IndexFile& index, const EntryKey& key, std::uint16_t data) {
  Entry entry{};
  const std::size_t length = kEntryHeaderSize + key.length;
  entry[kEntryType] = kLeafEntry;
  entry[kEntryLength] = static_cast<std::uint8_t>(length);
  put16le(entry, kEntryChild, 0);
  put16le(entry, kEntryData, data);
  std::copy(key.bytes.begin(), key.bytes.begin() + static_cast<std::ptrdiff_t>(key.length),
            entry.begin() + kEntryKey);

  // The path's room is kept from one change to the next (a change never
  // starts another while it runs).
  static std::vector<WorkNode> room;
  std::vector<WorkNode>& path = room;
  int rc = descend(index, key, data, path);
  if (rc != kIndexOk) return rc;
  lower_branch_entries(path, entry, length, key, data);
  // The root cannot split, and nothing may be written below it unless it can
  // still take the branch entry of a split (a sound root pushes down long
  // before; only a key below the low sentinel lowers the root's entry).
  if (path[0].changed && path[0].end + kMaxEntryLength >= kIndexBlockSize) {
    index.last_error = kIndexDamaged;
    return kIndexDamaged;
  }
  // In the leaf: before the first entry that comes after the new one.
  WorkNode& leaf = path.back();
  const EntryOffsets& entries = leaf.entries;
  const std::size_t not_after = entries_before(leaf.bytes, entries, key, data, true);
  const std::size_t at = not_after < entries.count ? entries.at[not_after] : leaf.end;
  put_entry(leaf, at, std::span<const std::uint8_t>(entry.data(), length));
  leaf.changed = true;
  rc = write_upwards(index, path);
  if (rc != kIndexOk) index.last_error = rc;
  return rc;
}

int delete_from_tree(IndexFile& index, const EntryKey& key, std::uint16_t data, bool& removed) {
  removed = false;
  static std::vector<WorkNode> room;  // as in insert_into_tree
  std::vector<WorkNode>& path = room;
  int rc = descend(index, key, data, path);
  if (rc != kIndexOk) return rc;
  WorkNode& leaf = path.back();
  const EntryOffsets& entries = leaf.entries;
  const std::size_t before = entries_before(leaf.bytes, entries, key, data, false);
  if (before == entries.count || compare_at(leaf.bytes, entries.at[before], key, data) != 0) return kIndexOk;
  const std::size_t at = entries.at[before];
  removed = true;
  remove_entry(leaf, at);
  for (std::size_t level = path.size() - 1; level >= 1; --level) {
    WorkNode& node = path[level];
    if (node.bytes[node.start] != kEndMark) {
      rc = write_work_node(index, path, level);
      if (rc != kIndexOk) index.last_error = rc;
      return rc;
    }
    // An emptied node is left unused; its branch entry goes.
    remove_entry(path[level - 1], path[level - 1].chosen);
  }
  rc = write_root(index, path[0]);
  if (rc != kIndexOk) index.last_error = rc;
  return rc;
}

// The data word of the entry (key, old_data) set to new_data in its leaf,
// where that is what deleting the entry and inserting (key, new_data) would
// leave: the entry is a leaf entry with a neighbour in its leaf (a delete
// that empties the leaf takes its branch entry away), the entries beside it
// bracket the new one (so the insert would put it back where it stood), and
// every branch node on the way chose the entry the insert's walk would
// choose without lowering it. Then the bytes are those the two changes would
// write, the leaf's child word made 0 as an insert makes it, in one write.
// `done` is false, with nothing changed, where that is not so.
int replace_in_leaf(IndexFile& index, const EntryKey& key, std::uint16_t old_data, std::uint16_t new_data,
                    bool& done) {
  done = false;
  static std::vector<WorkNode> room;  // as in insert_into_tree
  std::vector<WorkNode>& path = room;
  int rc = descend(index, key, old_data, path);
  if (rc != kIndexOk) return rc;
  for (std::size_t level = 0; level + 1 < path.size(); ++level) {
    const WorkNode& node = path[level];
    if (compare_at(node.bytes, node.chosen, key, new_data) > 0) return kIndexOk;
    if (change_candidate(node, key, new_data) != node.chosen) return kIndexOk;
  }
  WorkNode& leaf = path.back();
  const EntryOffsets& entries = leaf.entries;
  const std::size_t before = entries_before(leaf.bytes, entries, key, old_data, false);
  if (before == entries.count || entries.count < 2) return kIndexOk;
  const std::size_t at = entries.at[before];
  if (compare_at(leaf.bytes, at, key, old_data) != 0 || entry_type(leaf.bytes, at) != kLeafEntry) return kIndexOk;
  if (before > 0 && compare_at(leaf.bytes, entries.at[before - 1], key, new_data) > 0) return kIndexOk;
  if (before + 1 < entries.count && compare_at(leaf.bytes, entries.at[before + 1], key, new_data) <= 0) {
    return kIndexOk;
  }
  put16le(leaf.bytes, at + kEntryChild, 0);
  put16le(leaf.bytes, at + kEntryData, new_data);
  done = true;
  rc = write_work_node(index, path, path.size() - 1);
  if (rc != kIndexOk) index.last_error = rc;
  return rc;
}

}  // namespace

int replace_entry_data(IndexFile& index, std::string_view key_text, std::uint16_t old_data, std::uint16_t new_data,
                       bool& done) {
  done = false;
  if (abort_flag) return kIndexAborted;
  EntryKey key;
  if (!make_key(key_text, key) || is_sentinel(key, old_data)) return kIndexOk;
  const int rc = replace_in_leaf(index, key, old_data, new_data, done);
  if (done) tell_watcher(index, IndexChange::replace, key, new_data, rc, false, old_data);
  return rc;
}

int insert_entry(IndexFile& index, std::string_view key_text, std::uint16_t data) {
  if (abort_flag) return kIndexAborted;
  EntryKey key;
  if (!make_key(key_text, key)) return kIndexOk;
  const int rc = insert_into_tree(index, key, data);
  tell_watcher(index, IndexChange::insert, key, data, rc, false);
  return rc;
}

int delete_entry(IndexFile& index, std::string_view key_text, std::uint16_t data) {
  if (abort_flag) return kIndexAborted;
  EntryKey key;
  if (!make_key(key_text, key)) return kIndexOk;
  if (is_sentinel(key, data)) return kIndexOk;
  bool removed = false;
  const int rc = delete_from_tree(index, key, data, removed);
  tell_watcher(index, IndexChange::remove, key, data, rc, removed);
  return rc;
}

// ---------------------------------------------------------------------------
// Key lists

bool KeyList::add(std::string_view key) {
  const std::size_t nul = key.find('\0');
  if (nul != std::string_view::npos) key = key.substr(0, nul);
  if (key.empty()) return false;
  const std::size_t used = size == 0 ? 0 : size - 1;  // the final empty key is rewritten
  if (used + key.size() + 2 > bytes.size()) return false;
  std::copy(key.begin(), key.end(), bytes.begin() + static_cast<std::ptrdiff_t>(used));
  bytes[used + key.size()] = '\0';
  bytes[used + key.size() + 1] = '\0';
  size = used + key.size() + 2;
  return true;
}

std::vector<std::string_view> KeyList::keys() const {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < size && bytes[at] != '\0') {
    std::size_t end = at;
    while (end < size && bytes[end] != '\0') ++end;
    out.emplace_back(&bytes[at], end - at);
    at = end + 1;
  }
  return out;
}

namespace {

// Calls `change` with each key of the list (as keys() gives them) that does
// not start with a blank, until one fails; returns its code.
template <typename Change>
int for_each_key(const KeyList& keys, Change change) {
  std::size_t at = 0;
  while (at < keys.size && keys.bytes[at] != '\0') {
    std::size_t end = at;
    while (end < keys.size && keys.bytes[end] != '\0') ++end;
    const std::string_view key(&keys.bytes[at], end - at);
    at = end + 1;
    if (key[0] == ' ') continue;
    if (const int rc = change(key); rc != kIndexOk) return rc;
  }
  return kIndexOk;
}

}  // namespace

int insert_key_list(IndexFile& index, const KeyList& keys, std::uint16_t data) {
  return for_each_key(keys, [&index, data](std::string_view key) { return insert_entry(index, key, data); });
}

int delete_key_list(IndexFile& index, const KeyList& keys, std::uint16_t data) {
  return for_each_key(keys, [&index, data](std::string_view key) { return delete_entry(index, key, data); });
}

}  // namespace box
