// The delimited text reader with the colour match over arbitrary bytes:
// every record it yields is a valid transfer record (78-1228 bytes and its
// CR LF, colour 1-8, 24 NULs, no LF, CR or SUB, lines of at most 50
// characters, so it unpacks); and a card whose lines carry no quote and no
// leading blank comes back unchanged through its own text line; and the
// fields are those of the plain byte-by-byte reading; and the one-pass
// reading of the usual line gives the records the field reader gives (with
// the line looked at 32 bytes at a time and 16).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "box/card_data.h"
#include "convert/delimited_text.h"
#include "platform/byte_scan.h"
#include "fuzz/fuzz_require.h"
#include "transfer/transfer_reader.h"

namespace {

bool plain_lines(const box::CardImage& card) {
  for (int k = 0; k < box::kCardLines; ++k) {
    const std::string_view line = card.line(k);
    if (line.find('"') != std::string_view::npos) return false;
    if (line.front() == ' ' && line.find_first_not_of(' ') != std::string_view::npos) return false;
  }
  return true;
}

// Reads every card of the text and checks each record it makes.
void read_all(std::span<const std::uint8_t> bytes, int default_colour, bool round_trip) {
  convert::TextInput in;
  convert::start_text(in, bytes);
  convert::Field scratch;
  convert::CardStart start;
  transfer::RecordBuffer record{};
  for (int n = 0; n < 100000 && convert::start_card(in, scratch, start); ++n) {
    const std::size_t length = convert::finish_card(in, scratch, start, default_colour, record);
    REQUIRE(length >= box::kMinCardData + 2 && length <= box::kMaxCardData + 2);
    REQUIRE(record[length - 2] == 0x0D && record[length - 1] == 0x0A);
    const auto body = std::span(record).first(length - 2);
    REQUIRE(body[0] == 0 && body[1] == 0 && body[3] == 0 && body[2] >= 1 && body[2] <= 8);
    REQUIRE(std::count(body.begin(), body.end(), 0) == 24 + 3);
    REQUIRE(std::none_of(body.begin(), body.end(), [](std::uint8_t b) { return b == 0x0A || b == 0x0D || b == 0x1A; }));
    box::CardImage card;
    REQUIRE(transfer::unpack_record(body, card) == box::kUnpackOk);
    // The round trip of a few cards of each input is enough (it is the slow part).
    if (!round_trip || n >= 8 || !plain_lines(card)) continue;
    convert::TextLine text{};
    const std::size_t text_length = convert::encode_text_line(card, text);
    convert::TextInput again;
    convert::start_text(again, std::span(text).first(text_length));
    convert::CardStart again_start;
    REQUIRE(convert::start_card(again, scratch, again_start));
    transfer::RecordBuffer again_record{};
    const std::size_t again_length = convert::finish_card(again, scratch, again_start, 7, again_record);
    box::CardImage back;
    REQUIRE(transfer::unpack_record(std::span(again_record).first(again_length - 2), back) == box::kUnpackOk);
    REQUIRE(back == card);
  }
}

// The fields as the plain byte-by-byte reading gives them: CR dropped, SUB
// ends, a comma outside quotes or an LF ends a field, NUL read as a blank, at
// most 1300 bytes kept. read_field must give the same fields and ends.
void compare_fields(std::span<const std::uint8_t> bytes) {
  convert::TextInput in;
  convert::start_text(in, bytes);
  convert::Field field;
  std::string expected;
  bool quoted = false;
  std::size_t at = 0;
  for (int n = 0; n < 100000; ++n) {
    expected.clear();
    quoted = false;
    convert::FieldEnd end = convert::FieldEnd::input;
    for (; at < bytes.size(); ++at) {
      const std::uint8_t c = bytes[at];
      if (c == 0x0D) continue;
      if (c == 0x1A) {
        at = bytes.size();
        break;
      }
      if (c == 0x0A) {
        end = convert::FieldEnd::line;
        ++at;
        break;
      }
      if (c == ',' && !quoted) {
        end = convert::FieldEnd::comma;
        ++at;
        break;
      }
      if (c == '"') quoted = !quoted;
      if (expected.size() < convert::kFieldBuffer) expected += c == 0 ? ' ' : static_cast<char>(c);
    }
    REQUIRE(convert::read_field(in, field) == end);
    REQUIRE(std::string_view(field.text.data(), field.length) == expected);
    if (end == convert::FieldEnd::input) break;
  }
}

// The records of the whole text read card by card with the field reader,
// and read as the conversion reads it (each line in one pass where it can
// be), must be the same.
void compare_one_pass(std::span<const std::uint8_t> bytes, int default_colour) {
  convert::TextInput slow, fast;
  convert::start_text(slow, bytes);
  convert::start_text(fast, bytes);
  convert::Field scratch;
  convert::CardStart start;
  transfer::RecordBuffer a{}, b{};
  for (int n = 0; n < 100000; ++n) {
    const bool slow_card = convert::start_card(slow, scratch, start);
    const std::size_t la = slow_card ? convert::finish_card(slow, scratch, start, default_colour, a) : 0;
    std::size_t lb = convert::plain_card(fast, default_colour, b);
    const bool fast_card = lb != 0 || convert::start_card(fast, scratch, start);
    REQUIRE(slow_card == fast_card);
    if (!slow_card) break;
    if (lb == 0) lb = convert::finish_card(fast, scratch, start, default_colour, b);
    REQUIRE(la == lb && std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(la), b.begin()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int default_colour = size > 0 ? data[0] % 8 + 1 : 1;
  read_all(std::span(data, size), default_colour, true);
  compare_fields(std::span(data, size));
  // The one-pass reading each way the processor has of looking at a line.
  for (const bool wide : {true, false}) {
    platform::set_wide_scan(wide);
    compare_one_pass(std::span(data, size), default_colour);
  }
  platform::set_wide_scan(true);
  return 0;
}
