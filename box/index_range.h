// A range walk of the box index: Look up, then Next entry while the key stays
// in range, with each entry's data word (a card number) collected. It reads
// only the nodes on its way, so its cost grows with the entries in range,
// not with the index.
//
// A walk through a damaged index must not give a wrong list. Every node the
// walk enters is checked once before its entries are used: its entries in
// entry order, inside the bounds its parent's branch entries set (each
// branch entry is the lowest entry of its child, the next one the highest),
// and a branch node's children all different; the entries the walk passes
// must never go back in order, and a walk that leaves the tree must have
// passed the high sentinel, its last entry. Any of these
// failing ends the walk with kIndexDamaged, as do the walk's own node checks
// (index_file.h). Damage in nodes the walk never enters is found only by the
// integrity check, which reads the whole index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "box/index_file.h"

namespace box {

// Where an entry's key stands against the range: before it (passed over),
// in it (taken), or after it (the walk ends).
enum class RangePlace : std::uint8_t { before, in, after };

// Walks from the first entry not before `from` (any text; its key form is
// looked up) while `place` does not say after, adding the data word of every
// entry in range to `data`. `from` must lie below the high sentinel. `place` is called with the entry's key as
// stored; it must say after for no key before one it says in. Returns
// kIndexOk, or the code of the index failure (`data` then holds no answer).
template <typename Place>
int walk_key_range(IndexFile& index, std::string_view from, Place&& place, std::vector<std::uint16_t>& data);

// The checks of one walk: which nodes are checked, and the last entry passed.
struct RangeCheck {
  std::vector<std::uint16_t> checked;  // blocks checked, by their place in the path
  std::array<std::uint8_t, kMaxKeyLength> last_key{};
  std::size_t last_length = 0;
  std::uint16_t last_data = 0;
  bool has_last = false;
};

// Starts a walk: the look-up of `from` with the cursor's nodes checked.
// kIndexOk (the cursor may be empty: the tree has no entry from there), or a code.
int start_range(IndexFile& index, std::string_view from, RangeCheck& check);
// Checks the cursor's current entry and any node of its path not yet
// checked; kIndexOk or kIndexDamaged.
int check_current(const IndexFile& index, RangeCheck& check);
// Steps to the next entry and checks it as check_current does.
int step_range(IndexFile& index, RangeCheck& check);

template <typename Place>
int walk_key_range(IndexFile& index, std::string_view from, Place&& place, std::vector<std::uint16_t>& data) {
  RangeCheck check;
  int rc = start_range(index, from, check);
  while (rc == kIndexOk && has_current(index)) {
    const RangePlace where = place(current_key(index));
    if (where == RangePlace::after) break;
    if (where == RangePlace::in) data.push_back(current_data(index));
    rc = step_range(index, check);
  }
  return rc;
}

}  // namespace box
