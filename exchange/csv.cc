/*
 * Writes cards as CSV rows and reads CSV records back from a byte input. The writers append to a
 * string and put quotes only around fields that need them. The reader takes one byte at a time
 * with one byte of lookahead, which is enough to tell a doubled quote from a closing one and CR LF
 * from a lone CR. guess_csv_delimiter looks at buffered bytes without taking them, so it belongs
 * before the first read_csv_record; csv_column and is_csv_header then interpret the header record.
 */
#include "exchange/csv.h"

#include <array>

#include "exchange/card_text.h"

namespace exchange {
namespace {

// A text needs quotes when it holds a separator, a quote or a line end, or
// begins with a blank (which some readers drop).
bool needs_quotes(std::string_view text) {
  if (!text.empty() && text.front() == ' ') return true;
  for (const char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// The bytes that stand for themselves in a field: printable ASCII but the
// quote (which is doubled).
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x7F; ++b) plain[static_cast<std::size_t>(b)] = b != '"';
  return plain;
}();

// Card bytes as a field; the UTF-8 forms of card bytes hold no quote, comma
// or line end except for the bytes ',' and '"' themselves. Runs of bytes
// that stand for themselves are copied whole.
void append_card_field(std::string& out, std::string_view bytes, const std::array<Utf8Char, 256>& table) {
  const bool quoted = needs_quotes(bytes);
  if (quoted) out += '"';
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = at;
    while (end < bytes.size() && kPlainBytes[static_cast<std::uint8_t>(bytes[end])]) ++end;
    out.append(bytes.data() + at, end - at);
    if (end == bytes.size()) break;
    const char c = bytes[end];
    // The card bytes A"B come out as "A""B": the run A is copied, this adds one quote, the table
    // gives the second, and B follows as a new run.
    if (c == '"') out += '"';
    out += table[static_cast<std::uint8_t>(c)].view();
    at = end + 1;
  }
  if (quoted) out += '"';
}

// Ends a line at CR LF, LF or CR just read as `b`; true when b is one.
bool line_end(TextInput& input, int b) {
  if (b == '\n') return true;
  if (b != '\r') return false;
  // The LF of a CR LF is taken here, or it would look like an empty line of its own.
  if (peek_byte(input) == '\n')
    take_byte(input);
  else
    ++input.line;  // a lone CR ends a line as well
  return true;
}

void skip_rest_of_line(TextInput& input) {
  // The byte that caused the fault is already taken, and it is not a line end. Quotes mean nothing
  // here, so a line end inside a later quoted field stops the skip as well.
  for (int b = take_byte(input); b >= 0 && !line_end(input, b); b = take_byte(input)) {
  }
}

}  // namespace

void append_csv_header(std::string& out) {
  out += "number,colour";
  for (int n = 0; n < box::kCardLines; ++n) out += ",line" + std::to_string(n);
  out += "\r\n";
}

void append_csv_field(std::string& out, std::string_view text) {
  if (!needs_quotes(text)) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_card(std::string& out, std::uint32_t number, const box::CardImage& card) {
  // The largest 32-bit number has 10 digits. They are produced last first, 307 as 7, 0, 3, and
  // written out backwards; the do loop gives 0 its one digit.
  std::array<char, 12> digits{};
  int used = 0;
  do {
    digits[static_cast<std::size_t>(used++)] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (used > 0) out += digits[static_cast<std::size_t>(--used)];
  out += ',';
  out += box::colour_name(card.colour);
  const auto& table = cp437_utf8_table();
  for (int n = 0; n < box::kCardLines; ++n) {
    out += ',';
    append_card_field(out, trimmed_line(card, n), table);
  }
  out += "\r\n";
}

// On kCsvMalformed the fields read before the fault may still be in the record, so only the result
// tells whether they can be used.
int read_csv_record(TextInput& input, CsvRecord& record, char delimiter) {
  record.fields.clear();
  record.error.clear();
  // Empty lines hold no record.
  for (;;) {
    const int b = peek_byte(input);
    if (b < 0) return input.read_failed ? kCsvReadError : kCsvEnd;
    if (b != '\n' && b != '\r') break;
    line_end(input, take_byte(input));
  }
  record.line = input.line;
  std::size_t kept = 0;  // bytes and fields kept of this record
  bool too_long = false;
  auto keep = [&](std::string& field, int b) {
    // kept never goes down, so once the limit is passed, further bytes are dropped while the
    // reading goes on to the record's end.
    if (++kept > kMaxRecordBytes) {
      too_long = true;
      return;
    }
    field += static_cast<char>(b);
  };
  auto malformed = [&](const char* why) {
    record.error = why;
    skip_rest_of_line(input);
    return kCsvMalformed;
  };
  // Each turn reads one field and its delimiter. A delimiter always opens another field, so "a,"
  // gives two fields, the second empty.
  for (;;) {
    if (!too_long) record.fields.emplace_back();
    std::string scratch;
    std::string& field = too_long ? scratch : record.fields.back();
    // A field costs one as well, so a record of nothing but delimiters also meets the limit.
    if (++kept > kMaxRecordBytes) too_long = true;
    int b = take_byte(input);
    if (b == '"') {
      // A quoted field may run over many lines; the message names the line where it was opened.
      const long opened = input.line;
      for (;;) {
        b = take_byte(input);
        if (b < 0) {
          if (input.read_failed) return kCsvReadError;
          record.error = "a quoted field opened on line " + std::to_string(opened) + " has no closing quote";
          return kCsvMalformed;
        }
        if (b == '"') {
          // Of a doubled quote one is taken here and the other kept below: "a""b" reads as a"b.
          if (peek_byte(input) != '"') break;
          take_byte(input);
        }
        // Line ends inside quotes are kept byte for byte, with CR LF staying two bytes. Only a
        // lone CR has to be counted here.
        if (b == '\r' && peek_byte(input) != '\n') ++input.line;
        keep(field, b);
      }
      b = take_byte(input);
      // line_end stands last because it may take a byte: it is asked only when b is neither the
      // delimiter nor the end of the input.
      if (b != delimiter && b >= 0 && !line_end(input, b)) return malformed("a character after a closing quote");
    } else {
      while (b >= 0 && b != delimiter && b != '\n' && b != '\r') {
        if (b == '"') return malformed("a quote inside an unquoted field");
        keep(field, b);
        b = take_byte(input);
      }
      if (b >= 0 && b != delimiter) line_end(input, b);
    }
    // A read failure also gives a negative byte. Without this test a record cut off by it would
    // pass for a complete one.
    if (b < 0 && input.read_failed) return kCsvReadError;
    if (b != delimiter) break;
  }
  if (too_long) {
    record.error = "a record of more than " + std::to_string(kMaxRecordBytes) + " bytes";
    return kCsvMalformed;
  }
  return kCsvRecord;
}

char guess_csv_delimiter(TextInput& input) {
  if (peek_byte(input) < 0) return ',';
  const std::span<const std::uint8_t> bytes =
      input.file != nullptr ? std::span<const std::uint8_t>(input.buffer).subspan(input.at, input.filled - input.at)
                            : input.memory.subspan(input.at);
  std::array<long, 3> counts{};
  constexpr std::array<char, 3> kDelimiters = {',', ';', '\t'};
  bool quoted = false;
  for (const std::uint8_t b : bytes) {
    // A doubled quote switches the state twice and so leaves it as it was.
    if (b == '"') quoted = !quoted;
    if (quoted) continue;
    if (b == '\n' || b == '\r') break;
    for (std::size_t k = 0; k < kDelimiters.size(); ++k) counts[k] += b == kDelimiters[k];
  }
  std::size_t best = 0;
  for (std::size_t k = 1; k < kDelimiters.size(); ++k) {
    // Only a higher count wins, so a tie goes to the earlier of comma, semicolon and tab.
    // "number;colour;line0" has two semicolons and no comma, which gives the semicolon.
    if (counts[k] > counts[best]) best = k;
  }
  return kDelimiters[best];
}

int csv_column(std::string_view name) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  std::string lower;
  for (char c : name) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  if (lower == "number") return kNumberColumn;
  if (lower == "colour" || lower == "color") return kColourColumn;
  if (lower.size() < 5 || lower.size() > 6 || lower.compare(0, 4, "line") != 0) return kNoColumn;
  const std::string digits = lower.substr(4);
  // "line7" and "line23" pass, while "line07" is refused, so each column has one spelling. At most
  // two digits reach stoi, which therefore cannot overflow; "line24" fails the range test after
  // it.
  if (digits.find_first_not_of("0123456789") != std::string::npos || (digits.size() == 2 && digits[0] == '0'))
    return kNoColumn;
  const int n = std::stoi(digits);
  return n < box::kCardLines ? n : kNoColumn;
}

// Stricter than csv_column: names must match in case and order, without blanks around them. The
// field count is tested first because the loop indexes by it.
bool is_csv_header(const CsvRecord& record) {
  if (record.fields.size() != kCardFields || record.fields[0] != "number" || record.fields[1] != "colour")
    return false;
  for (int n = 0; n < box::kCardLines; ++n) {
    if (record.fields[static_cast<std::size_t>(n) + 2] != "line" + std::to_string(n)) return false;
  }
  return true;
}

}  // namespace exchange
