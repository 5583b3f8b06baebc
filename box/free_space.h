// The card file's free-space entries in the box index: one entry a card
// block, key "R" and the block number in five digits, data the block's free
// bytes. Their key form, the walk that reads them, the rewrite of one, the
// choice of the first block with room, and the in-memory mirror that spares
// the number choice a walk on disk.
//
// The mirror holds every entry whose key starts with "R" (card keys that
// start with "R" too, such as a keyword "RED", for they sort among them) in
// entry order. The index tells it of every insert and delete through its
// watcher (index_file.h); watch_free_space sets that up. It is valid only
// while every change of those entries succeeded; otherwise the next number
// choice rebuilds it by the walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "box/index_file.h"

namespace box {

inline constexpr std::size_t kFreeSpaceDigits = 5;

// The free-space entry key of a block: "R" and five digits.
std::string free_space_key(std::uint32_t block);
// The block a free-space entry names ("R" and exactly five digits, with the
// key form's one padding blank or none); false for any other key.
bool free_space_block(const EntryKey& key, std::uint32_t& block);

// One entry of the mirror; ordered and compared in entry order (key, then data).
struct FreeSpaceEntry {
  EntryKey key;
  std::uint16_t data = 0;
  friend bool operator<(const FreeSpaceEntry& a, const FreeSpaceEntry& b) {
    return compare_entries(a.key.view(), a.data, b.key.view(), b.data) < 0;
  }
  friend bool operator==(const FreeSpaceEntry& a, const FreeSpaceEntry& b) {
    return compare_entries(a.key.view(), a.data, b.key.view(), b.data) == 0;
  }
};

struct FreeSpaceMap {
  bool valid = false;
  std::vector<FreeSpaceEntry> entries;
  // For each block, the most free bytes any of its entries shows (-32768 for
  // none), in a tree of maxima over the blocks: leaf b at room[leaves + b].
  // The entries of valid free-space keys stand in block order, so the first
  // such entry with room names the lowest block whose best entry has room.
  std::vector<std::int16_t> room;
  std::size_t leaves = 0;
  void clear() {
    valid = false;
    entries.clear();
    room.clear();
    leaves = 0;
  }
  // Mirrors an insert (after equal entries) and a delete (of one equal
  // entry; false when there was none to delete). No-ops while not valid.
  void insert(const EntryKey& key, std::uint16_t data);
  bool remove(const EntryKey& key, std::uint16_t data);
  // Mirrors an entry's data word changed in place (a delete of the old entry
  // and an insert of the new one); false when there was no old entry.
  bool replace(const EntryKey& key, std::uint16_t old_data, std::uint16_t data);
  // Rebuilds the tree from the entries (after they were changed directly).
  void rebuild_room();
  // Brings the block's leaf in step with its entries.
  void refresh_room(std::uint32_t block);
  // The first block whose free-space entry, in entry order from R00000,
  // shows at least `needed` bytes (false when none does; entries that name no
  // block of the card file, blocks long, are passed over), without walking
  // the entries.
  // REQUIRES: valid.
  bool first_with_room(long blocks, int needed, std::uint32_t& block) const;
};

// Keeps the map in step with every change the index makes from now on, and
// clears it whenever the index is opened or closed. The map must stay where
// it is (the index keeps its address) while the index is in use.
void watch_free_space(IndexFile& index, FreeSpaceMap& map);

// Makes the map valid by walking the entries from R00000, as the number choice
// would. False when the walk could not be completed (the map stays not valid).
bool ensure_free_map(IndexFile& index, FreeSpaceMap& map);

// The map as rewriting the block's entry to `free_bytes` will leave it.
// REQUIRES: map.valid.
FreeSpaceMap after_rewrite(const FreeSpaceMap& map, std::uint16_t block, std::uint16_t free_bytes);

// Sets the block's free-space entry to `free_bytes` (the old one, if any, is
// deleted first). 0 or the index code; kIndexAborted while the abort flag is set.
int rewrite_free_space(IndexFile& index, std::uint16_t block, std::uint16_t free_bytes);

}  // namespace box
