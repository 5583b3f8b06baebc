// The box index: block access to the index file, the key form, the entry
// order, and the tree operations (look up, next entry, insert, delete) with the
// one cursor the engine keeps. Layout in index_format.h.
//
// Every node read from the file is checked before it is used (entry types,
// lengths, entries inside the block, the block's own number, children below the
// block count and not already on the path, a depth limit, a budget of node
// reads per operation and one per walk from a look-up on), so a damaged index
// gives kIndexDamaged, never a hang or a read past a block.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "box/index_format.h"
#include "box/journal.h"
#include "platform/files.h"

namespace box {

// Process-wide: set by a storage failure on a card write; while it is set every
// walk, search and card number choice returns at once without a result.
extern bool abort_flag;

// Result codes of index file access and the tree operations (0 = success).
inline constexpr int kIndexOk = 0;
inline constexpr int kIndexOpenFailed = 1;
inline constexpr int kIndexHeaderSeek = 2;   // also: seek before the header write
inline constexpr int kIndexHeaderRead = 3;
inline constexpr int kIndexHeaderWrite = 5;
inline constexpr int kIndexCloseFailed = 6;
inline constexpr int kIndexNodeReadSeek = 7;
inline constexpr int kIndexNodeRead = 8;
inline constexpr int kIndexNodeWriteSeek = 9;
inline constexpr int kIndexNodeWrite = 10;
inline constexpr int kIndexBadRequest = 11;
inline constexpr int kIndexDamaged = 12;     // an impossible node, entry or tree shape
inline constexpr int kIndexAborted = 13;     // the abort flag was set
inline constexpr int kIndexFull = 14;        // no 16-bit block number left for a new node

using IndexBlock = std::array<std::uint8_t, kIndexBlockSize>;

// A key in entry form: 2-40 bytes, even length, at most one trailing blank.
struct EntryKey {
  std::array<std::uint8_t, kMaxKeyLength> bytes{};
  std::size_t length = 0;
  std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
  friend bool operator==(const EntryKey& a, const EntryKey& b) { return std::ranges::equal(a.view(), b.view()); }
};

// The key form: the text up to its NUL, at most 40 bytes, padded with blanks
// to 40, then pairs of trailing blanks dropped. False when the text is empty or
// all blanks (such a key makes no entry).
bool make_key(std::string_view text, EntryKey& key);

// Entry order: key bytes unsigned over the shorter length, then the shorter key
// first, then the data words as signed 16-bit numbers. Returns -1 (before),
// 0 (same) or 1 (after): the order of a relative to b.
int compare_entries(std::span<const std::uint8_t> key_a, std::uint16_t data_a, std::span<const std::uint8_t> key_b,
                    std::uint16_t data_b);

// The end mark's offset of a node whose entries start at `start`, after
// checking every entry (type B, L or D, length 7-46 or 64 for a descriptor
// where allow_descriptor64, each ending inside the block); -1 when damaged.
int node_end_mark(std::span<const std::uint8_t> node, std::size_t start, bool allow_descriptor64);

// One level of the cursor's path: a copy of the node as it was read and the
// offset of the entry in use.
struct CursorLevel {
  std::uint16_t block = 0;
  std::size_t start = 0;
  std::size_t position = 0;
  IndexBlock bytes{};
};

// File-layer operation counts, for the benchmarks.
struct IndexCounts {
  long node_reads = 0;  // reads that went to the file
  long cached_reads = 0;
  long node_writes = 0;
  long header_writes = 0;
};

// What the index tells its watcher: an insert or a delete of an entry (with
// its result, and for a delete whether an entry went), an entry's data word
// changed in place from old_data to data (replace), or that it was opened or
// closed (reset). A watcher keeps a mirror of some entries in step
// (free_space.h); the index itself gives no kind of key a meaning.
enum class IndexChange : std::uint8_t { reset, insert, remove, replace };
using IndexWatcher = void (*)(void* context, IndexChange change, const EntryKey& key, std::uint16_t data, int rc,
                              bool removed, std::uint16_t old_data);

// The open index file with its header buffer (block 0, the only copy of the
// root that changes) and the cursor.
struct IndexFile {
  platform::File file;
  IndexBlock header{};
  std::vector<CursorLevel> path;  // root copy first, the current leaf last; empty: no cursor
  int last_error = kIndexOk;      // of the last operation that failed
  IndexCounts counts;
  long node_budget = 0;           // node reads left to the running operation
  // Nodes entered since the last look-up. A walk through a sound tree enters
  // no block twice, so one that enters more nodes than the file holds is
  // going round nodes that share a child, and stops as damaged.
  long walk_nodes = 0;
  IndexWatcher watcher = nullptr;  // told of every change (may be none)
  void* watcher_context = nullptr;
  // Nodes as last read or written, so that a walk down the tree costs no file
  // read for a block it already knows. Every write still goes to the file,
  // in the same order; only reads are saved. Cleared at open and close.
  // With each node the offset of its end mark once a walk has checked it
  // (-2 until then, -1 when it is damaged), and then the offsets of its
  // entries, descriptors left out, so that a walk finds its place among
  // them by halving without stepping through the node.
  struct CachedNode {
    IndexBlock bytes{};
    int end = -2;
    std::uint16_t count = 0;
    std::array<std::uint16_t, kIndexBlockSize / kMinEntryLength + 1> entries;
  };
  // The cached nodes by block number. Clearing keeps the nodes' room for
  // the next ones; releasing gives it back.
  struct NodeCache {
    CachedNode* find(std::uint16_t block) const { return block < slots.size() ? slots[block] : nullptr; }
    // The block's node; a new one (not checked) when the cache has none.
    CachedNode& at(std::uint16_t block);
    void erase(std::uint16_t block) {
      if (block < slots.size()) slots[block] = nullptr;
    }
    // Nodes made since the last clear (an erased one still counts).
    std::size_t size() const { return used; }
    void clear() {
      slots.clear();
      used = 0;
    }
    void release() {
      clear();
      slots.shrink_to_fit();
      pool.clear();
      pool.shrink_to_fit();
    }
    std::vector<CachedNode*> slots;
    std::deque<CachedNode> pool;  // the first `used` hold nodes
    std::size_t used = 0;
  };
  NodeCache node_cache;
  // The root as a walk last checked it (block 0's bytes then, the end mark,
  // the entries' offsets): a walk whose header buffer holds the same bytes
  // takes the answer without checking the root again.
  struct CheckedRoot {
    IndexBlock bytes{};
    int end = -1;  // -1: none checked
    std::uint16_t count = 0;
    std::array<std::uint16_t, kIndexBlockSize / kMinEntryLength + 1> entries;
  };
  CheckedRoot checked_root;
  long block_count = -1;  // the file's blocks, known while >= 0
  // An operation's writes held back for the journal (see journal.h).
  StagedFile staged;
};

// Index file access. Each returns 0 or its code.
int index_open(IndexFile& index, std::string_view name);  // read/write; reads block 0
int index_write_header(IndexFile& index);
// Reads block 0 into the header buffer again (after a rollback).
int index_read_header(IndexFile& index);
int index_close(IndexFile& index);
int index_read_node(IndexFile& index, std::uint16_t block, std::span<std::uint8_t> node);
// Writes a node to the block named by its first word; `height` is the
// node's height in the tree (0 for a leaf), which orders the writes held
// for an operation (journal.h).
int index_write_node(IndexFile& index, std::span<const std::uint8_t> node, int height = 0);
// The number of the next new block (file size / 512); 0 when the end cannot be found.
long index_next_block(IndexFile& index);

// The index of an empty box: block 0 with the root's one branch entry and
// block 1 with the two sentinels. `path` fills the header's path field and
// `stamp` (11 characters) its creation stamp.
void empty_index(std::string_view path, std::string_view stamp, IndexBlock& block0, IndexBlock& block1);

// Look up: positions the cursor on the first entry with the key or, when
// there is none, the next greater entry; returns its data when its key equals
// the given key in entry form, else 0. (The search entry carries the lowest
// signed data word, so cards numbered 32768 and above are found too.)
std::uint16_t look_up(IndexFile& index, std::string_view key);
// Moves the cursor to the following leaf entry and returns its data; 0 when
// there is no cursor, the tree ends or the abort flag is set. A walk from a
// look-up that has entered as many nodes as the file has blocks ends there
// with kIndexDamaged in last_error (nodes that share a child would otherwise
// be walked once for every path to them).
std::uint16_t next_entry(IndexFile& index);
// The current entry, if the cursor has one.
bool has_current(const IndexFile& index);
std::span<const std::uint8_t> current_key(const IndexFile& index);
std::uint16_t current_data(const IndexFile& index);

// Adds the entry after any equal ones. 0 or a code; an empty key does nothing.
int insert_entry(IndexFile& index, std::string_view key, std::uint16_t data);
// Removes the first entry equal in key and data; nothing (and no write) when
// there is none. The sentinels are never removed.
int delete_entry(IndexFile& index, std::string_view key, std::uint16_t data);

// Changes the data word of the first entry equal to (key, old_data) to
// new_data in place, where the file's bytes come out as deleting it and
// inserting (key, new_data) would leave them (see index_file.cc); `done`
// tells whether it did. When it did not, nothing was written and the caller
// deletes and inserts. 0 or a code (a failed write leaves `done` true).
int replace_entry_data(IndexFile& index, std::string_view key, std::uint16_t old_data, std::uint16_t new_data,
                       bool& done);

// A key list: NUL-terminated keys one after another, ended by an empty key.
inline constexpr std::size_t kKeyListSize = 140;
struct KeyList {
  std::array<char, kKeyListSize> bytes{};
  std::size_t size = 0;  // bytes used, the final empty key included
  // Appends a key; false (nothing added) when it would not fit.
  bool add(std::string_view key);
  // The keys in order.
  std::vector<std::string_view> keys() const;
};

// Each key of the list with the data word; keys starting with a blank are
// skipped. Stops at the first failure and returns its code.
int insert_key_list(IndexFile& index, const KeyList& keys, std::uint16_t data);
int delete_key_list(IndexFile& index, const KeyList& keys, std::uint16_t data);

}  // namespace box
