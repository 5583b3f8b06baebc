#include "box/free_space.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "box/index_format.h"

namespace box {

namespace {

bool is_free_space_kind(const EntryKey& key) { return key.length > 0 && key.bytes[0] == kFreeSpaceKind; }

void mirror_change(void* context, IndexChange change, const EntryKey& key, std::uint16_t data, int rc, bool removed,
                   std::uint16_t old_data) {
  FreeSpaceMap& map = *static_cast<FreeSpaceMap*>(context);
  switch (change) {
    case IndexChange::reset:
      map.clear();
      return;
    case IndexChange::insert:
      if (!is_free_space_kind(key)) return;
      if (rc == kIndexOk)
        map.insert(key, data);
      else
        map.clear();
      return;
    case IndexChange::remove:
      if (!is_free_space_kind(key)) return;
      // A removal the map cannot mirror means the two differ: rebuild later.
      if (rc != kIndexOk || (removed && !map.remove(key, data)) || (!removed && map.valid && map.remove(key, data))) {
        map.clear();
      }
      return;
    case IndexChange::replace:
      if (!is_free_space_kind(key)) return;
      if (rc != kIndexOk || !map.replace(key, old_data, data)) map.clear();
      return;
  }
}

}  // namespace

std::string free_space_key(std::uint32_t block) {
  std::string key(1 + kFreeSpaceDigits, 'R');
  // Digits are filled from the right, so 42 gives R00042. The remainder keeps the number to five
  // digits: 100042 would give the same key.
  std::uint32_t value = block % 100000;
  for (std::size_t i = kFreeSpaceDigits; i >= 1; --i) {
    key[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return key;
}

bool free_space_block(const EntryKey& key, std::uint32_t& block) {
  if (key.length != 1 + kFreeSpaceDigits + 1 && key.length != 1 + kFreeSpaceDigits) return false;
  if (key.bytes[0] != kFreeSpaceKind) return false;
  // The key form pads "R00012" (6 bytes) as is; an odd length gets one blank.
  if (key.length == 1 + kFreeSpaceDigits + 1 && key.bytes[1 + kFreeSpaceDigits] != ' ') return false;
  std::uint32_t value = 0;
  for (std::size_t i = 1; i <= kFreeSpaceDigits; ++i) {
    const std::uint8_t c = key.bytes[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  block = value;
  return true;
}

namespace {

constexpr std::int16_t kNoRoom = INT16_MIN;

// The most free bytes an entry of the block shows, from the sorted entries:
// "R" and the five digits, alone or with the padding blank (they sort next
// to each other; anything else between them names no block).
std::int16_t best_room(const std::vector<FreeSpaceEntry>& entries, std::uint32_t block) {
  FreeSpaceEntry from;
  make_key(free_space_key(block), from.key);
  // Data words sort as signed numbers, so the lowest one makes lower_bound land on the block's
  // first entry, whatever its data.
  from.data = static_cast<std::uint16_t>(kNoRoom);
  const std::size_t prefix = from.key.length;
  std::int16_t best = kNoRoom;
  for (auto at = std::lower_bound(entries.begin(), entries.end(), from); at != entries.end(); ++at) {
    if (at->key.length < prefix || !std::equal(from.key.bytes.begin(), from.key.bytes.begin() + prefix,
                                               at->key.bytes.begin())) {
      break;
    }
    std::uint32_t b = 0;
    if (free_space_block(at->key, b) && b == block) best = std::max(best, static_cast<std::int16_t>(at->data));
  }
  return best;
}

}  // namespace

void FreeSpaceMap::rebuild_room() {
  std::uint32_t highest = 0;
  for (const FreeSpaceEntry& entry : entries) {
    std::uint32_t b = 0;
    if (free_space_block(entry.key, b)) highest = std::max(highest, b);
  }
  // The leaf count is a power of two above the highest block: for highest 5 it is 8, room has 16
  // slots and block 5 sits at room[13]. Slot 1 is the root and slot 0 is unused.
  leaves = 1;
  while (leaves <= highest) leaves *= 2;
  room.assign(2 * leaves, kNoRoom);
  for (const FreeSpaceEntry& entry : entries) {
    std::uint32_t b = 0;
    if (!free_space_block(entry.key, b)) continue;
    std::int16_t& leaf = room[leaves + b];
    leaf = std::max(leaf, static_cast<std::int16_t>(entry.data));
  }
  for (std::size_t i = leaves - 1; i > 0; --i) room[i] = std::max(room[2 * i], room[2 * i + 1]);
}

void FreeSpaceMap::refresh_room(std::uint32_t block) {
  // A block beyond the tree needs a larger one. The rebuild reads the entries, so they must
  // already hold the change.
  if (block >= leaves) {
    rebuild_room();
    return;
  }
  std::size_t i = leaves + block;
  room[i] = best_room(entries, block);
  for (i /= 2; i > 0; i /= 2) room[i] = std::max(room[2 * i], room[2 * i + 1]);
}

bool FreeSpaceMap::first_with_room(long blocks, int needed, std::uint32_t& block) const {
  // Once the root shows enough room, each step down keeps to a node that does: if the left child
  // falls short, the right one holds the parent's maximum. With leaves 10, 300, 0, 500 and 200
  // needed, the path is 1, 2, 5, which is block 1.
  if (leaves == 0 || blocks <= 0 || room[1] < needed) return false;
  const std::size_t limit = std::min(static_cast<std::size_t>(blocks), leaves);
  // Down the tree from the root, to the lowest leaf with room; a leaf at or
  // past the limit means no block of the card file has room.
  std::size_t i = 1;
  while (i < leaves) i = room[2 * i] >= needed ? 2 * i : 2 * i + 1;
  const std::size_t b = i - leaves;
  if (b >= limit) return false;
  block = static_cast<std::uint32_t>(b);
  return true;
}

void FreeSpaceMap::insert(const EntryKey& key, std::uint16_t data) {
  if (!valid) return;
  const FreeSpaceEntry entry{key, data};
  entries.insert(std::upper_bound(entries.begin(), entries.end(), entry), entry);
  std::uint32_t b = 0;
  if (free_space_block(key, b)) refresh_room(b);
}

bool FreeSpaceMap::replace(const EntryKey& key, std::uint16_t old_data, std::uint16_t data) {
  if (!valid) return true;
  const FreeSpaceEntry old{key, old_data};
  const auto at = std::lower_bound(entries.begin(), entries.end(), old);
  if (at == entries.end() || !(*at == old)) return false;
  const FreeSpaceEntry now{key, data};
  // In place while the entries beside it keep it in order, else moved.
  const bool in_order = (at == entries.begin() || !(now < *(at - 1))) && (at + 1 == entries.end() || now < *(at + 1));
  std::uint32_t b = 0;
  if (in_order) {
    at->data = data;
    // The block's entries stand together around this one: its best room
    // from them, without searching the entries again.
    if (free_space_block(key, b) && b < leaves) {
      // (every entry whose key starts with the block's "R" and digits, as
      // best_room walks them: those that name the block count)
      const auto same_start = [&key](const FreeSpaceEntry& e) {
        constexpr std::size_t prefix = 1 + kFreeSpaceDigits;
        return e.key.length >= prefix && std::equal(key.bytes.begin(), key.bytes.begin() + prefix, e.key.bytes.begin());
      };
      std::int16_t best = static_cast<std::int16_t>(data);
      const auto count = [&best, b](const FreeSpaceEntry& e) {
        std::uint32_t other = 0;
        if (free_space_block(e.key, other) && other == b) best = std::max(best, static_cast<std::int16_t>(e.data));
      };
      for (auto e = at; e != entries.begin() && same_start(*(e - 1)); --e) count(*(e - 1));
      for (auto e = at + 1; e != entries.end() && same_start(*e); ++e) count(*e);
      std::size_t i = leaves + b;
      room[i] = best;
      for (i /= 2; i > 0; i /= 2) room[i] = std::max(room[2 * i], room[2 * i + 1]);
      return true;
    }
  } else {
    entries.erase(at);
    entries.insert(std::upper_bound(entries.begin(), entries.end(), now), now);
  }
  if (free_space_block(key, b)) refresh_room(b);
  return true;
}

bool FreeSpaceMap::remove(const EntryKey& key, std::uint16_t data) {
  if (!valid) return true;
  const FreeSpaceEntry entry{key, data};
  const auto at = std::lower_bound(entries.begin(), entries.end(), entry);
  if (at == entries.end() || !(*at == entry)) return false;
  entries.erase(at);
  std::uint32_t b = 0;
  if (free_space_block(key, b)) refresh_room(b);
  return true;
}

void watch_free_space(IndexFile& index, FreeSpaceMap& map) {
  index.watcher = mirror_change;
  index.watcher_context = &map;
}

bool ensure_free_map(IndexFile& index, FreeSpaceMap& map) {
  if (map.valid) return true;
  map.entries.clear();
  const std::string first = free_space_key(0);
  // The walk reports its failures through last_error, so that is reset first. An earlier code is
  // put back on success, while a new one stays for the caller.
  const int error_before = index.last_error;
  index.last_error = kIndexOk;
  // The look-up stops at the first entry not before R00000, so the walk starts correctly even when
  // block 0 has no entry.
  look_up(index, first);
  while (has_current(index)) {
    const auto key = current_key(index);
    if (key.empty() || key[0] != kFreeSpaceKind) break;
    FreeSpaceEntry entry;
    entry.key.length = std::min(key.size(), kMaxKeyLength);
    std::copy(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(entry.key.length), entry.key.bytes.begin());
    entry.data = current_data(index);
    map.entries.push_back(entry);
    next_entry(index);
  }
  const bool complete = index.last_error == kIndexOk && !abort_flag;
  if (index.last_error == kIndexOk) index.last_error = error_before;
  map.valid = complete;
  if (complete) map.rebuild_room();
  return complete;
}

FreeSpaceMap after_rewrite(const FreeSpaceMap& map, std::uint16_t block, std::uint16_t free_bytes) {
  FreeSpaceMap after = map;
  after.valid = true;
  FreeSpaceEntry old;
  make_key(free_space_key(block), old.key);
  // With data 0 the search entry stands at or before every entry of this key whose signed data is
  // not negative.
  const auto at = std::lower_bound(after.entries.begin(), after.entries.end(), old);
  if (at != after.entries.end() && at->key == old.key) after.entries.erase(at);
  after.insert(old.key, free_bytes);  // brings the block's room in step too
  return after;
}

int rewrite_free_space(IndexFile& index, std::uint16_t block, std::uint16_t free) {
  if (abort_flag) return kIndexAborted;
  const std::string key = free_space_key(block);
  EntryKey wanted;
  make_key(key, wanted);
  const int error_before = index.last_error;
  index.last_error = kIndexOk;
  // The block's first entry in entry order (the one a look-up finds): from
  // the mirror while it is in step with the index, else by the look-up.
  bool found = false;
  std::uint16_t old = 0;
  const auto* map = index.watcher == mirror_change ? static_cast<const FreeSpaceMap*>(index.watcher_context) : nullptr;
  if (map != nullptr && map->valid) {
    const FreeSpaceEntry from{wanted, static_cast<std::uint16_t>(kNoRoom)};
    const auto at = std::lower_bound(map->entries.begin(), map->entries.end(), from);
    found = at != map->entries.end() && at->key == wanted;
    if (found) old = at->data;
  } else {
    look_up(index, key);
    found = index.last_error == kIndexOk && has_current(index) && std::ranges::equal(current_key(index), wanted.view());
    if (found) old = current_data(index);
  }
  int rc = index.last_error;
  bool done = false;
  // Rewritten in place where that leaves the bytes a delete and an insert would.
  if (rc == kIndexOk && found) rc = replace_entry_data(index, key, old, free, done);
  if (rc == kIndexOk && found && !done) rc = delete_entry(index, key, old);
  if (rc == kIndexOk && !done) rc = insert_entry(index, key, free);
  if (rc == kIndexOk) index.last_error = error_before;
  return rc;
}

}  // namespace box
