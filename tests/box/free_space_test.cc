/*
 * Drives a FreeSpaceMap through 4000 random inserts and removes and checks that its tree picks the
 * same block as a plain walk over its entries. A list beside the map mirrors what it holds, so
 * each remove names an entry that is there. Four random questions follow each step, and a fixed
 * set follows a final rebuild.
 */
#include "box/free_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using box::EntryKey;
using box::FreeSpaceMap;

EntryKey key_of(const std::string& text) {
  EntryKey k;
  box::make_key(text, k);
  return k;
}

// The tree's choice against the walk over the entries, through random
// inserts and deletes of free-space entries (duplicates, the padded key form,
// data read as negative) mixed with other keys that start with "R".
TEST(FreeSpaceMap, FirstWithRoomIsTheWalksChoice) {
  // The fixed seed repeats the same sequence on each run, so the step in a failure message can be
  // reached again.
  std::mt19937 rng(16);
  FreeSpaceMap map;
  map.valid = true;
  map.rebuild_room();
  std::vector<std::pair<EntryKey, std::uint16_t>> present;
  const auto random_key = [&]() -> std::string {
    // Kinds 5 to 9 fall through to the plain key, about half of the draws.
    const int kind = static_cast<int>(rng() % 10);
    const unsigned block = rng() % 300;
    if (kind == 0) return "RED";
    if (kind == 1) return "R0001X";
    if (kind == 2) return box::free_space_key(block) + " ";
    if (kind == 3) return box::free_space_key(block) + "\x01";
    if (kind == 4) return box::free_space_key(70000 + block);
    return box::free_space_key(block);
  };
  const auto random_data = [&]() -> std::uint16_t {
    // One value in eight has its top bit set: 0xFFFF, for example, reads as -1.
    if (rng() % 8 == 0) return static_cast<std::uint16_t>(0x8000 + rng() % 0x8000);
    return static_cast<std::uint16_t>(rng() % 2100);
  };
  for (int step = 0; step < 4000; ++step) {
    // Inserting two times in three lets the map grow; the empty test also keeps the modulo below
    // from dividing by zero.
    if (present.empty() || rng() % 3 != 0) {
      const EntryKey k = key_of(random_key());
      const std::uint16_t d = random_data();
      map.insert(k, d);
      present.emplace_back(k, d);
    } else {
      const std::size_t i = rng() % present.size();
      ASSERT_TRUE(map.remove(present[i].first, present[i].second));
      present.erase(present.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (int probe = 0; probe < 4; ++probe) {
      const long blocks = static_cast<long>(rng() % 320);
      // 8 to 2107, reaching past 2099, the largest non-negative data.
      const int needed = 8 + static_cast<int>(rng() % 2100);
      std::uint32_t walked = 0;
      std::uint32_t chosen = 0;
      const bool by_walk = box::first_block_with_room(map.entries, blocks, needed, walked);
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
      const bool by_walk = box::first_block_with_room(map.entries, blocks, needed, walked);
      EXPECT_EQ(map.first_with_room(blocks, needed, chosen), by_walk);
      if (by_walk) {
        EXPECT_EQ(chosen, walked);
      }
    }
  }
}

}  // namespace
