// Cards as text for other programs: card bytes as UTF-8 through the whole
// code page 437 table, and back; colour names; a card built from its colour
// and line fields as the csv and jsonl readers give them.
//
// Every byte a card line may hold (1-255) has its own character: 0x20-0x7E
// themselves, 0x01-0x1F the PC's glyphs, 0x7F U+2302, 0x80-0xFE the code
// page's letters and box drawing, 0xFF U+00A0 (no-break space). So text made
// from a card reads back to the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "box/card_data.h"

namespace exchange {

// The UTF-8 form of each byte (1-3 bytes of text; 0x00 as a blank).
struct Utf8Char {
  std::uint8_t size = 0;
  std::array<char, 3> bytes{};
  std::string_view view() const { return {bytes.data(), size}; }
};
const std::array<Utf8Char, 256>& cp437_utf8_table();
// Appends the UTF-8 form of card bytes.
void append_utf8_of_cp437(std::string& out, std::string_view bytes);

// The code page 437 byte of a character: 1-255, or -1 when it has none
// (controls, U+0000, and everything outside the table).
int cp437_of_unicode(char32_t code_point);

// utf8_to_cp437 results.
inline constexpr int kTextOk = 0;
inline constexpr int kTextBadUtf8 = 1;  // at `column`
inline constexpr int kTextNoCp437 = 2;  // the character `code_point` at `column`

struct TextFault {
  std::size_t column = 0;  // 1-based, in characters
  char32_t code_point = 0;
};

// Decodes the character at `at` and steps past it; false (at unchanged) when
// the bytes there are not UTF-8.
bool decode_utf8(std::string_view text, std::size_t& at, char32_t& c);
// The offset of the first byte that is not UTF-8, or npos.
std::size_t utf8_fault_offset(std::string_view text);

// Turns UTF-8 text into code page 437 bytes. Strict UTF-8: no overlong
// forms, no surrogates, nothing above U+10FFFF.
int utf8_to_cp437(std::string_view text, std::string& out, TextFault& fault);

// The colour code of a name, any case, blanks around it ignored: 1-8, or 0.
int colour_of_name(std::string_view name);

// A card from its fields. `lines` holds the 24 line texts in UTF-8 (fewer are
// refused by the readers before this). On failure `error` says what and where
// ("card line 3, column 7: ...") and the card is not to be stored; lines
// longer than 50 characters are cut, each with a warning, when the cut drops
// more than blanks.
struct CardFields {
  std::string_view colour;
  std::span<const std::string> lines;
};
bool card_from_fields(const CardFields& fields, box::CardImage& card, std::vector<std::string>& warnings,
                      std::string& error);

// A line of a card without its trailing blanks.
std::string_view trimmed_line(const box::CardImage& card, int n);

}  // namespace exchange
