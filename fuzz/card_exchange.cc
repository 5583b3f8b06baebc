// The csv and JSON Lines readers over arbitrary bytes: no record is kept past
// its limit, line numbers only grow, and whatever a reader accepts comes back
// the same when it is written out and read again: fields through the csv
// writer, cards through the csv and jsonl writers, and card bytes through
// UTF-8 and back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/card_text.h"
#include "exchange/csv.h"
#include "exchange/jsonl.h"
#include "exchange/transfer_card.h"
#include "fuzz/fuzz_require.h"

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A card accepted from fields is written by both writers and read back to
// the same card, without warnings.
void check_card(const box::CardImage& card) {
  std::string csv;
  exchange::append_csv_card(csv, 1, card);
  exchange::TextInput input;
  exchange::start_input(input, bytes_of(csv));
  exchange::CsvRecord record;
  REQUIRE(exchange::read_csv_record(input, record) == exchange::kCsvRecord);
  REQUIRE(record.fields.size() == exchange::kCardFields);
  box::CardImage again;
  std::vector<std::string> warnings;
  std::string error;
  REQUIRE(exchange::card_from_fields({record.fields[1], std::span<const std::string>(record.fields).subspan(2)},
                                     again, warnings, error));
  REQUIRE(warnings.empty() && again == card);

  std::string jsonl;
  exchange::append_jsonl_card(jsonl, 1, card);
  exchange::JsonCard parsed;
  REQUIRE(jsonl.back() == '\n');
  jsonl.pop_back();
  REQUIRE(exchange::parse_json_card(jsonl, parsed, error));
  REQUIRE(exchange::card_from_fields({parsed.colour, parsed.lines}, again, warnings, error));
  REQUIRE(warnings.empty() && again == card);
}

void csv_reader(std::span<const std::uint8_t> data) {
  exchange::TextInput input;
  exchange::start_input(input, data);
  exchange::skip_byte_order_mark(input);
  exchange::CsvRecord record;
  long last_line = 0;
  for (int n = 0; n < 10000; ++n) {
    const int rc = exchange::read_csv_record(input, record);
    if (rc == exchange::kCsvEnd) break;
    REQUIRE(rc == exchange::kCsvRecord || rc == exchange::kCsvMalformed);
    REQUIRE(record.line > last_line && record.line <= input.line);
    last_line = record.line;
    if (rc != exchange::kCsvRecord) continue;
    std::size_t kept = 0;
    for (const std::string& f : record.fields) kept += f.size() + 1;
    REQUIRE(kept <= exchange::kMaxRecordBytes + 1);
    // The fields written out read back the same.
    std::string text;
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      if (i > 0) text += ',';
      exchange::append_csv_field(text, record.fields[i]);
    }
    text += "\r\n";
    exchange::TextInput again;
    exchange::start_input(again, bytes_of(text));
    exchange::CsvRecord copy;
    // A record of one empty field is an empty line, which holds no record.
    if (record.fields.size() == 1 && record.fields[0].empty()) continue;
    REQUIRE(exchange::read_csv_record(again, copy) == exchange::kCsvRecord);
    REQUIRE(copy.fields == record.fields);
    if (record.fields.size() == exchange::kCardFields) {
      box::CardImage card;
      std::vector<std::string> warnings;
      std::string error;
      if (exchange::card_from_fields({record.fields[1], std::span<const std::string>(record.fields).subspan(2)}, card,
                                     warnings, error)) {
        check_card(card);
      }
    }
  }
}

// Rows read by the delimiter of their first line, and its fields taken as
// column names: records stay within their limit, column names in range.
void csv_layout(std::span<const std::uint8_t> data) {
  exchange::TextInput input;
  exchange::start_input(input, data);
  const char delimiter = exchange::guess_csv_delimiter(input);
  REQUIRE(delimiter == ',' || delimiter == ';' || delimiter == '\t');
  exchange::CsvRecord record;
  for (int n = 0; n < 10000; ++n) {
    const int rc = exchange::read_csv_record(input, record, delimiter);
    if (rc == exchange::kCsvEnd) break;
    REQUIRE(rc == exchange::kCsvRecord || rc == exchange::kCsvMalformed);
    for (const std::string& f : record.fields) {
      const int column = exchange::csv_column(f);
      REQUIRE(column == exchange::kNoColumn || column == exchange::kNumberColumn ||
              column == exchange::kColourColumn || (column >= 0 && column < box::kCardLines));
    }
  }
}

void jsonl_reader(std::span<const std::uint8_t> data) {
  exchange::TextInput input;
  exchange::start_input(input, data);
  std::string text;
  exchange::JsonCard parsed;
  long last_line = 0;
  for (int n = 0; n < 10000; ++n) {
    long line = 0;
    const int rc = exchange::read_jsonl_line(input, text, line);
    if (rc == exchange::kJsonEnd) break;
    REQUIRE(rc == exchange::kJsonLine || rc == exchange::kJsonTooLong);
    REQUIRE(line > last_line);
    last_line = line;
    REQUIRE(text.size() <= exchange::kMaxRecordBytes);
    std::string error;
    if (rc != exchange::kJsonLine || !exchange::parse_json_card(text, parsed, error)) continue;
    box::CardImage card;
    std::vector<std::string> warnings;
    if (exchange::card_from_fields({parsed.colour, parsed.lines}, card, warnings, error)) check_card(card);
  }
}

// Card bytes (0 never stands in a line) go to UTF-8 and come back.
void code_page(std::span<const std::uint8_t> data) {
  std::string bytes;
  for (std::uint8_t b : data) {
    if (b != 0) bytes += static_cast<char>(b);
  }
  std::string text;
  exchange::append_utf8_of_cp437(text, bytes);
  std::string back;
  exchange::TextFault fault;
  REQUIRE(exchange::utf8_to_cp437(text, back, fault) == exchange::kTextOk);
  REQUIRE(back == bytes);
}

// Transfer records (the input's lines): a card taken from one packs into card
// data that unpacks to the same card.
void transfer_records(std::span<const std::uint8_t> data) {
  std::size_t start = 0;
  for (std::size_t at = 0; at <= data.size(); ++at) {
    if (at < data.size() && data[at] != '\n') continue;
    box::CardImage card;
    std::vector<std::string> warnings;
    std::string error;
    if (exchange::card_from_transfer_record(data.subspan(start, at - start), card, warnings, error)) {
      REQUIRE(card.colour >= 1 && card.colour <= 8 && error.empty());
      std::array<std::uint8_t, box::kMaxCardData> packed{};
      const std::size_t length = box::pack_card_data(card, 0, packed);
      box::CardImage again;
      REQUIRE(box::unpack_card_data(std::span<const std::uint8_t>(packed).first(length), again) == box::kUnpackOk);
      REQUIRE(again == card);
    } else {
      REQUIRE(!error.empty());
    }
    start = at + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  csv_reader(bytes);
  csv_layout(bytes);
  jsonl_reader(bytes);
  code_page(bytes);
  transfer_records(bytes);
  return 0;
}
