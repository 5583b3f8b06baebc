// Cards as JSON Lines: one object a line,
//   {"number":N,"colour":"GREEN","lines":["...", ... 24 strings]}
// in UTF-8 (card bytes through code page 437), every control character,
// quote and backslash escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "box/card_data.h"
#include "exchange/text_input.h"

namespace exchange {

// Appends a card's line, ended by LF; the colour is "" outside 1-8.
void append_jsonl_card(std::string& out, std::uint32_t number, const box::CardImage& card);

// One object of a line: "colour" (a string) and "lines" (an array of
// strings) must be there; "number" may be (a number or null, not used);
// other members are read and left alone.
struct JsonCard {
  std::string colour;
  std::vector<std::string> lines;
};

// Parses one line's text as a card object; false with `error` on anything
// that is not well-formed JSON or not that object.
bool parse_json_card(std::string_view text, JsonCard& card, std::string& error);

// read_jsonl_line results.
inline constexpr int kJsonLine = 0;
inline constexpr int kJsonEnd = 1;
inline constexpr int kJsonTooLong = 2;  // more than kMaxRecordBytes; read past
inline constexpr int kJsonReadError = 3;

// The next line that is not empty or all white space, without its line end
// (LF or CR LF); `line` is its line number.
int read_jsonl_line(TextInput& input, std::string& text, long& line);

}  // namespace exchange
