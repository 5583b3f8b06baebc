#include "box/free_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using box::EntryKey;
using box::FreeSpaceMap;

// The walk the tree's choice must equal: the first block whose free-space
// entry, in entry order from R00000, shows at least `needed` bytes; entries
// that name no block of the card file (blocks long) are passed over.
bool first_block_with_room(const std::vector<box::FreeSpaceEntry>& entries, long blocks, int needed, std::uint32_t& block) {
  box::FreeSpaceEntry first;
  box::make_key(box::free_space_key(0), first.key);
  for (const box::FreeSpaceEntry& entry : entries) {
    if (entry < first) continue;
    if (static_cast<std::int16_t>(entry.data) < needed) continue;
    std::uint32_t b = 0;
    if (!box::free_space_block(entry.key, b) || static_cast<long>(b) >= blocks) continue;
    block = b;
    return true;
  }
  return false;
}

EntryKey key_of(const std::string& text) {
  EntryKey k;
  box::make_key(text, k);
  return k;
}

// The tree's choice against the walk over the entries, through random
// inserts, deletes and changed data words of free-space entries (duplicates,
// the padded key form, data read as negative) mixed with other keys that
// start with "R".
TEST(FreeSpaceMap, FirstWithRoomIsTheWalksChoice) {
  std::mt19937 rng(16);
  FreeSpaceMap map;
  map.valid = true;
  map.rebuild_room();
  std::vector<std::pair<EntryKey, std::uint16_t>> present;
  std::mt19937 replaces(61);
  int replaced = 0;
  const auto random_key = [&]() -> EntryKey {
    const int kind = static_cast<int>(rng() % 10);
    const unsigned block = rng() % 300;
    if (kind == 0) return key_of("RED");
    if (kind == 1) return key_of("R0001X");
    if (kind == 2) {
      // The padded form as an index may hold it: seven bytes, the blank last.
      EntryKey padded = key_of(box::free_space_key(block));
      padded.bytes[6] = ' ';
      padded.length = 7;
      return padded;
    }
    if (kind == 3) return key_of(box::free_space_key(block) + "\x01");
    if (kind == 4) return key_of(box::free_space_key(70000 + block));
    return key_of(box::free_space_key(block));
  };
  const auto random_data = [&]() -> std::uint16_t {
    if (rng() % 8 == 0) return static_cast<std::uint16_t>(0x8000 + rng() % 0x8000);
    return static_cast<std::uint16_t>(rng() % 2100);
  };
  for (int step = 0; step < 4000; ++step) {
    if (present.empty() || rng() % 3 != 0) {
      const EntryKey k = random_key();
      const std::uint16_t d = random_data();
      map.insert(k, d);
      present.emplace_back(k, d);
    } else {
      const std::size_t i = rng() % present.size();
      ASSERT_TRUE(map.remove(present[i].first, present[i].second));
      present.erase(present.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // An entry's data changed in place (kept in order or moved), beside
    // entries of its block, padded and foreign keys that start alike.
    if (!present.empty() && replaces() % 3 == 0) {
      ++replaced;
      auto& [k, d] = present[replaces() % present.size()];
      const std::uint16_t now = random_data();
      ASSERT_TRUE(map.replace(k, d, now)) << "step " << step;
      d = now;
      // Each block's room as a tree rebuilt from the entries has it.
      if (replaced % 8 == 0) {
        FreeSpaceMap rebuilt = map;
        rebuilt.rebuild_room();
        for (std::size_t b = 0; b < rebuilt.leaves && b < map.leaves; ++b) {
          ASSERT_EQ(map.room[map.leaves + b], rebuilt.room[rebuilt.leaves + b]) << "step " << step << " block " << b;
        }
      }
    }
    for (int probe = 0; probe < 4; ++probe) {
      const long blocks = static_cast<long>(rng() % 320);
      const int needed = 8 + static_cast<int>(rng() % 2100);
      std::uint32_t walked = 0;
      std::uint32_t chosen = 0;
      const bool by_walk = first_block_with_room(map.entries, blocks, needed, walked);
      const bool by_tree = map.first_with_room(blocks, needed, chosen);
      ASSERT_EQ(by_tree, by_walk) << "step " << step << " blocks " << blocks << " needed " << needed;
      if (by_walk) {
        ASSERT_EQ(chosen, walked) << "step " << step;
      }
    }
  }
  // A tree rebuilt from the entries chooses alike.
  map.rebuild_room();
  for (long blocks : {0L, 1L, 150L, 300L, 100000L}) {
    for (int needed : {8, 100, 1000, 2040}) {
      std::uint32_t walked = 0;
      std::uint32_t chosen = 0;
      const bool by_walk = first_block_with_room(map.entries, blocks, needed, walked);
      EXPECT_EQ(map.first_with_room(blocks, needed, chosen), by_walk);
      if (by_walk) {
        EXPECT_EQ(chosen, walked);
      }
    }
  }
}

}  // namespace

#include "tests/box/engine_fixture.h"

namespace {

// A free-space rewrite leaves the index bytes a delete of the old entry and an
// insert of the new one leave (it rewrites the entry in place only where they
// would), and the mirror in step with the index: two indexes take the same
// changes, one by rewrite_free_space, the other by look-up, delete and
// insert, through splits, emptied leaves, duplicate free-space entries,
// other keys among them and data read as negative.
TEST(FreeSpaceRewrite, LeavesTheBytesOfADeleteAndAnInsert) {
  box_test::InScratch scratch;
  box::failure_panels_wait = false;
  ASSERT_EQ(box::create_box("NEW"), 0);
  ASSERT_EQ(box::create_box("OLD"), 0);
  box::IndexFile now;
  box::IndexFile before;
  ASSERT_EQ(box::index_open(now, "NEW.idx"), 0);
  ASSERT_EQ(box::index_open(before, "OLD.idx"), 0);
  FreeSpaceMap map;
  box::watch_free_space(now, map);
  std::mt19937 rng(27);
  const auto old_rewrite = [&before](std::uint16_t block, std::uint16_t free) {
    const std::string key = box::free_space_key(block);
    EntryKey wanted = key_of(key);
    box::look_up(before, key);
    if (box::has_current(before) && std::ranges::equal(box::current_key(before), wanted.view())) {
      ASSERT_EQ(box::delete_entry(before, key, box::current_data(before)), 0);
    }
    ASSERT_EQ(box::insert_entry(before, key, free), 0);
  };
  const auto random_free = [&rng]() -> std::uint16_t {
    if (rng() % 10 == 0) return static_cast<std::uint16_t>(0x8000 + rng() % 0x8000);
    return static_cast<std::uint16_t>(rng() % 2100);
  };
  // The header names its own file: the rest must agree.
  const auto without_name = [](std::string bytes) {
    return bytes.replace(box::kHeaderPath, box::kHeaderPathSize, box::kHeaderPathSize, ' ');
  };
  std::vector<std::pair<std::string, std::uint16_t>> others;
  for (int step = 0; step < 6100; ++step) {
    // Rewrites with the mirror (made at every 500th step) and without it
    // (dropped at the 250th after that).
    if (step % 500 == 0) {
      ASSERT_TRUE(box::ensure_free_map(now, map));
    } else if (step % 500 == 250) {
      map.clear();
    }
    const unsigned kind = rng() % 10;
    if (kind < 6) {
      const auto block = static_cast<std::uint16_t>(rng() % 400);
      const std::uint16_t free = random_free();
      ASSERT_EQ(box::rewrite_free_space(now, block, free), 0) << "step " << step;
      old_rewrite(block, free);
    } else if (kind < 8 || others.empty()) {
      // Another key: a card key, a key that sorts among the free-space
      // entries, or a second entry of a block's own key.
      const unsigned pick = rng() % 4;
      const std::string key = pick == 0   ? "RED" + std::to_string(rng() % 50)
                              : pick == 1 ? box::free_space_key(rng() % 400)
                                          : "S subject " + std::to_string(rng() % 3000);
      const std::uint16_t data = random_free();
      ASSERT_EQ(box::insert_entry(now, key, data), 0);
      ASSERT_EQ(box::insert_entry(before, key, data), 0);
      others.emplace_back(key, data);
    } else {
      const std::size_t at = rng() % others.size();
      ASSERT_EQ(box::delete_entry(now, others[at].first, others[at].second), 0);
      ASSERT_EQ(box::delete_entry(before, others[at].first, others[at].second), 0);
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (step % 50 == 0 || step == 6099) {
      ASSERT_EQ(without_name(scratch.folder().read("NEW.idx")), without_name(scratch.folder().read("OLD.idx")))
          << "step " << step;
    }
  }
  // The mirror, kept in step all along, holds what a walk of the index finds.
  ASSERT_TRUE(map.valid);
  FreeSpaceMap walked;
  ASSERT_TRUE(box::ensure_free_map(before, walked));
  ASSERT_EQ(map.entries.size(), walked.entries.size());
  for (std::size_t i = 0; i < map.entries.size(); ++i) {
    EXPECT_TRUE(map.entries[i] == walked.entries[i]) << i;
    EXPECT_EQ(map.entries[i].data, walked.entries[i].data) << i;
  }
  box::index_close(now);
  box::index_close(before);
}

}  // namespace
