/*
 * Advances a block's walk by one place per call, keeping its state in the caller's RecoveryWalk.
 */
#include "recover/recovery_walk.h"

#include "box/byte_order.h"

namespace recover {

bool next_recovered(box::CardBlock block, std::uint32_t block_index, RecoveryWalk& walk, RecoveryStep& step) {
  if (walk.over || walk.position > box::kLastRecordOffset || walk.slot > box::kRecordsPerBlock) {
    walk.over = true;
    return false;
  }
  std::size_t place = walk.position;
  box::RecordCheck result = box::record_check(block, place, block_index);
  if (box::is_rejection(result)) {
    for (int k = 1; k <= kResyncPlaces; ++k) {
      // Offsets count from the rejected place: a rejection at 100 tries 101 to 105 and takes the
      // first valid one.
      if (box::record_check(block, walk.position + static_cast<std::size_t>(k), block_index) == box::RecordCheck::valid) {
        place = walk.position + static_cast<std::size_t>(k);
        result = box::RecordCheck::valid;
        break;
      }
    }
  }
  // Only the first check can give end here, as a later place is taken only when valid.
  if (result == box::RecordCheck::end) {
    walk.over = true;
    return false;
  }
  const std::size_t length = box::get16le(block, place + box::kRecordLengthOffset);
  step = RecoveryStep{result, place, length};
  ++walk.slot;
  walk.position = place + length;
  // Length 0 would check the same place forever; this step is still returned.
  if (length == 0) walk.over = true;
  return true;
}

}  // namespace recover
