// The copy of every valid record of the card file into the transfer file.
#pragma once

#include <cstdint>
#include <span>

#include "box/card_file.h"
#include "recover/recovery_walk.h"
#include "transfer/transfer_format.h"

namespace recover {

// The transfer file's first line, the signature and its LF.
inline constexpr std::size_t kSignatureLength = transfer::kSignature.size() + 1;

// Writes the signature over the transfer file's first kSignatureLength bytes
// (all it holds), then walks every whole block of the card file and writes
// each valid record, counting the rejections; a shorter last piece of the
// file is not examined.
// ESC and F10 between cards end the program (the cards written stay).
void copy_cards();

// The walk of one block as copy_cards does it, for any consumer: calls
// on_valid(record bytes) for each valid record and on_rejected(result) for each
// rejection; stops early when on_valid returns false.
template <typename OnValid, typename OnRejected>
bool walk_for_recovery(box::CardBlock block, std::uint32_t block_index, OnValid&& on_valid, OnRejected&& on_rejected) {
  RecoveryWalk walk;
  RecoveryStep step;
  while (next_recovered(block, block_index, walk, step)) {
    if (step.result == box::RecordCheck::valid) {
      if (!on_valid(block.subspan(step.offset, step.length))) return false;
    } else {
      on_rejected(step.result);
    }
  }
  return true;
}

}  // namespace recover
