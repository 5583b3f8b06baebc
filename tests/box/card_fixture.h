// Builders of card records, card blocks and card files for tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "box/byte_order.h"
#include "box/card_data.h"
#include "box/card_format.h"

namespace card_fixture {

using Bytes = std::vector<std::uint8_t>;

// A card of a colour with the given texts on lines 0, 1, 2 ...
inline box::CardImage card(std::uint16_t colour, std::initializer_list<std::string_view> lines) {
  box::CardImage image;
  image.colour = colour;
  int n = 0;
  for (std::string_view text : lines) image.set_line(n++, text);
  return image;
}

// A packed card record: number, length, card data with its number copy.
inline Bytes record(std::uint16_t number, const box::CardImage& image) {
  Bytes out(4 + box::kMaxCardData);
  const std::size_t data = box::pack_card_data(image, number, std::span(out).subspan(4));
  out.resize(4 + data);
  box::put16le(out, 0, number);
  box::put16le(out, 2, static_cast<std::uint16_t>(out.size()));
  return out;
}

// A record of the shortest length the record check accepts (74): 42 text
// bytes and the 24 zero bytes, tagged so each is told apart.
inline Bytes short_record(std::uint16_t number, std::uint16_t colour, char tag = 'm') {
  Bytes out(box::kMinCheckedRecord, 0);
  box::put16le(out, 0, number);
  box::put16le(out, 2, box::kMinCheckedRecord);
  box::put16le(out, 4, number);
  box::put16le(out, 6, colour);
  for (std::size_t i = 8; i < 50; ++i) out[i] = static_cast<std::uint8_t>(tag);
  return out;
}

// A block: its number, the records one after the other, the end-of-records
// marker and zeros. Bytes past 2048 are cut.
inline Bytes block(std::uint16_t number, const std::vector<Bytes>& records) {
  Bytes out(box::kBlockSize, 0);
  box::put16le(out, 0, number);
  std::size_t at = box::kFirstRecordOffset;
  for (const Bytes& r : records)
    for (std::uint8_t b : r)
      if (at < out.size()) out[at++] = b;
  return out;
}

inline Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The card data of a record (from its offset 4) as a transfer record: number
// copy 0, then the writer's line end.
inline Bytes transfer_record(const Bytes& card_record, std::string_view line_end) {
  Bytes out(card_record.begin() + 4, card_record.end());
  out[0] = 0;
  out[1] = 0;
  out.insert(out.end(), line_end.begin(), line_end.end());
  return out;
}

}  // namespace card_fixture
