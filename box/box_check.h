// The integrity check of a box: walks the whole index tree and the card file
// and reports every violation found, one text each (the first 1,000, then
// one with the count of the rest).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace box {

inline constexpr std::size_t kMaxViolations = 1000;

// Checks the box at `box_path` (without extension): node block numbers, entry
// types and lengths, entry order along the in-order walk, each node's branch
// entries in order, key ranges (each child's entries not before its own
// branch entry and not after the next branch entry of its node), both
// sentinels, only branch entries in the root, no block reached twice, one
// free-space entry per card block with its free bytes, and every card's keys
// present with its number and no key for a card that is gone. Empty when the
// box is sound.
//
// The first form locks the box's card file shared for the check (engine.h):
// while another program has the box open for writing it is not checked and
// the result is kBoxInUse (else kBoxOpened). The second takes no lock, for a
// program that has the box open itself.
// A journal beside the box is examined first (journal.h): one waiting to put
// the box back, or one not made for it, is the first finding (`shown` names
// the box in it; the path when empty).
int check_box(std::string_view box_path, std::vector<std::string>& problems, std::string_view shown = {});
std::vector<std::string> check_box(std::string_view box_path);

// The tree alone (every check above that does not involve the card file), for
// an index that holds entries of no card.
std::vector<std::string> check_index(std::string_view box_path);

}  // namespace box
