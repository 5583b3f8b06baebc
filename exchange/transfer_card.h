// A card from a transfer record, for reading a transfer file into a box: the
// record is checked whole before anything of it is used, as the csv and jsonl
// readers check their records.
//
// After the number copy and the colour word, a record holds 24 lines, each
// ended by a NUL. The writers that start from a card image give line 0 all
// its 50 characters; box salvage writes every line as it found it, line 0
// too (shorter, or up to 51 characters). Both read the same way: 24 lines
// from offset 4, each up to its NUL. A record is taken when its colour word
// is 1-8 (high byte 0) and it holds its 24 lines with nothing after the last
// NUL. A line of more than 50 characters is cut at 50, with a warning when
// the cut drops more than blanks. Anything else is a damaged record: `error`
// says what ("card line 7 has no NUL: the record ends inside it"), and the
// card is not to be stored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "box/card_data.h"

namespace exchange {

bool card_from_transfer_record(std::span<const std::uint8_t> record, box::CardImage& card,
                               std::vector<std::string>& warnings, std::string& error);

// The same without the colour check: the colour word is taken as it stands
// (an export shows a code outside 1-8 as no colour).
bool lines_from_transfer_record(std::span<const std::uint8_t> record, box::CardImage& card,
                                std::vector<std::string>& warnings, std::string& error);

}  // namespace exchange
