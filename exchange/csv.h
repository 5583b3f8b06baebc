// Cards as comma-separated values: a header row "number,colour,line0,...,
// line23", then one row per card. Fields are quoted where they hold a comma,
// a quote, a CR or an LF or begin with a blank, quotes inside doubled; rows
// end with CR LF. Text is UTF-8 (card bytes through code page 437).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "box/card_data.h"
#include "exchange/text_input.h"

namespace exchange {

inline constexpr std::size_t kCardFields = 26;  // number, colour, 24 lines

// Appends the header row.
void append_csv_header(std::string& out);
// Appends one field (no separator).
void append_csv_field(std::string& out, std::string_view text);
// Appends a card's row: its number, its colour's name (empty outside 1-8) and
// its 24 lines without trailing blanks.
void append_csv_card(std::string& out, std::uint32_t number, const box::CardImage& card);

// read_csv_record results.
inline constexpr int kCsvRecord = 0;
inline constexpr int kCsvEnd = 1;        // no more records
inline constexpr int kCsvMalformed = 2;  // `error` says why; the reader stands at the next line
inline constexpr int kCsvReadError = 3;

struct CsvRecord {
  std::vector<std::string> fields;
  long line = 0;  // the line the record starts on
  std::string error;
};

// Reads the next record, its fields separated by `delimiter` (a comma,
// semicolon or tab). Lines end with CR LF, LF or a lone CR; empty lines
// hold no record. A quoted field may hold line ends. A quote inside an
// unquoted field, anything but a separator or a line end after a closing
// quote, and a quoted field that runs to the end of the input are malformed,
// as is a record of more than kMaxRecordBytes.
int read_csv_record(TextInput& input, CsvRecord& record, char delimiter = ',');

// The delimiter of a file's rows, from its first line (which the input must
// hold in its buffer, as a header row does): of comma, semicolon and tab the
// one that stands there most often outside quotes; a comma when none does.
char guess_csv_delimiter(TextInput& input);

// The column a header field names, any case, blanks around it ignored:
// "line0" to "line23" give 0-23; "number", "colour" (or "color") the codes
// below; anything else kNoColumn.
inline constexpr int kNumberColumn = 100;
inline constexpr int kColourColumn = 101;
inline constexpr int kNoColumn = -1;
int csv_column(std::string_view name);

// True when the record is the header row the writer makes.
bool is_csv_header(const CsvRecord& record);

}  // namespace exchange
