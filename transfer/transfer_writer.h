// Writing transfer files. Every record goes out with its line end in one
// write, so a failure is seen at the card it belongs to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "box/card_data.h"
#include "transfer/transfer_format.h"

namespace transfer {

// Room for the longest record and a CR LF.
inline constexpr std::size_t kMaxEncodedRecord = kMaxRecord + 2;
using RecordBuffer = std::array<std::uint8_t, kMaxEncodedRecord>;

// The line end's bytes into out; returns their count. REQUIRES: out.size() >= 2.
std::size_t put_line_end(std::span<std::uint8_t> out, LineEnd end);

// The signature and its line end into out; returns the count (10 or 11).
// REQUIRES: out.size() >= 11.
std::size_t encode_signature(std::span<std::uint8_t> out, LineEnd end);

// A card image as a record (number copy 0) with its line end; returns the count.
std::size_t encode_record(const box::CardImage& card, LineEnd end, RecordBuffer& out);

// Card data taken from a card record, as a transfer record with its line end:
// the number copy becomes 0 and any LF, CR or SUB in the text becomes a blank
// (no reader could carry them). Returns the count.
// REQUIRES: card_data.size() >= 4, out.size() >= card_data.size() + 2.
std::size_t encode_card_data(std::span<const std::uint8_t> card_data, LineEnd end,
                             std::span<std::uint8_t> out);


}  // namespace transfer
