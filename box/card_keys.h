// A card's index keys: colour, date, subject and keywords, computed from its
// 24 lines and colour. Computing them normalises the keyword line (line 11),
// which is how the card is stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "box/card_data.h"
#include "box/index_file.h"

namespace box {

// Keywords are cut to this many characters.
inline constexpr std::size_t kMaxKeywordLength = 18;

// The words of a text by the keyword rule: cut to 18 characters, in
// capitals (a-z and 0xE1-0xFA lowered by 32), sorted by byte value, each once.
std::vector<std::string> keyword_words(std::string_view text);

// The keyword line normalised: its words cut to 18 characters, in capitals
// (a-z and 0xE1-0xFA lowered by 32), sorted by byte value, each once, each
// followed by one blank while there is room. An all-blank line stays as it is.
// Returns the distinct keywords in order.
std::vector<std::string> normalise_keyword_line(CardLine& line);

// The date sort key (8 digits) of a card's title line: columns 38-49 trimmed
// at both ends must be a valid date. False when they are not.
bool card_date_key(const CardImage& card, std::string& sort_key);

// The card's key list: "C" + the colour byte (colour 1-8), "D" + the date sort
// key (a valid date), "S" + the subject (columns 0-34 of line 0 without
// trailing blanks, when not empty), then "K" + each keyword. Normalises line 11.
KeyList card_keys(CardImage& card);

}  // namespace box
