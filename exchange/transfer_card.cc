/*
 * Turns the raw bytes of a transfer record into a card image: the strict entry point vets the
 * colour word, then hands over to the lenient one, which walks the lines with one running offset.
 */
#include "exchange/transfer_card.h"

#include <algorithm>
#include <string_view>

namespace exchange {

bool card_from_transfer_record(std::span<const std::uint8_t> record, box::CardImage& card,
                               std::vector<std::string>& warnings, std::string& error) {
  // A record too short for a colour word falls through to the length check in
  // lines_from_transfer_record.
  if (record.size() >= box::kLine0Offset) {
    // Low byte first: 02 00 is 2, but 02 01 is 258 and refused.
    const unsigned colour = record[2] | record[3] << 8;
    if (colour < box::kBlue || colour > box::kYellow) {
      error = "colour code " + std::to_string(colour) + ", 1 to 8 allowed";
      return false;
    }
  }
  return lines_from_transfer_record(record, card, warnings, error);
}

bool lines_from_transfer_record(std::span<const std::uint8_t> record, box::CardImage& card,
                                std::vector<std::string>& warnings, std::string& error) {
  if (record.size() < box::kLine0Offset + box::kCardLines) {
    error = "a record of " + std::to_string(record.size()) + " bytes";
    return false;
  }
  const unsigned colour = record[2] | record[3] << 8;
  // From here on a failure leaves the card partly filled.
  card = box::CardImage();
  card.colour = static_cast<std::uint16_t>(colour);
  std::size_t at = box::kLine0Offset;
  for (int n = 0; n < box::kCardLines; ++n) {
    const auto nul = std::find(record.begin() + static_cast<long>(at), record.end(), std::uint8_t{0});
    if (nul == record.end()) {
      error = "card line " + std::to_string(n) + " has no NUL: the record ends inside it";
      return false;
    }
    const std::size_t length = static_cast<std::size_t>(nul - record.begin()) - at;
    const std::string_view line(reinterpret_cast<const char*>(record.data() + at), length);
    // 51 characters ending in a blank pass silently; ending in a letter, they warn.
    if (length > static_cast<std::size_t>(box::kLineWidth) &&
        line.find_first_not_of(' ', box::kLineWidth) != std::string_view::npos) {
      warnings.push_back("card line " + std::to_string(n) + " has " + std::to_string(length) +
                         " characters, cut at 50");
    }
    card.set_line(n, line);
    // Steps over the NUL too: 50 characters at offset 4 put the next line at 55.
    at += length + 1;
  }
  if (at != record.size()) {
    error = std::to_string(record.size() - at) + " bytes after the NUL of card line 23";
    return false;
  }
  return true;
}

}  // namespace exchange
