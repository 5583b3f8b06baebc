// The walk of a damaged card block for recovery, built on the card format's
// record check (box/card_file.h): every place is checked, a rejected place is
// resynchronised by trying the five places after it, and the walk advances by
// the length word of the place taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "box/card_file.h"

namespace recover {

// Places tried after a rejected one when resynchronising a damaged block.
inline constexpr int kResyncPlaces = 5;

// Where the walk of one block stands.
struct RecoveryWalk {
  std::size_t position = box::kFirstRecordOffset;
  int slot = 1;
  bool over = false;
};

// One result of the recovery walk.
struct RecoveryStep {
  box::RecordCheck result = box::RecordCheck::end;  // valid or a rejection (never end)
  std::size_t offset = 0;  // the place the result belongs to
  std::size_t length = 0;  // its length word (valid: the record's length)
};

// Gives the next result of the walk of one block; false when the walk of the
// block is over. A later place replaces a rejected one only when it is valid;
// otherwise the first rejection stands and the walk advances by its own length
// word, read unsigned so the walk never goes backwards (0 ends the block). The
// walk goes on while the position is at most box::kLastRecordOffset and fewer
// than 26 places were taken. REQUIRES: block.size() == kBlockSize.
bool next_recovered(box::CardBlock block, std::uint32_t block_index, RecoveryWalk& walk, RecoveryStep& step);

}  // namespace recover
