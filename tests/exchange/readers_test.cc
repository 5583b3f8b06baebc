// The csv and JSON Lines readers on the line ends and quoting that other
// programs write: which records come out, on which line each starts, and
// which are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/card_text.h"
#include "exchange/csv.h"
#include "exchange/jsonl.h"

namespace {

// Input written in the test goes through a reader and is compared in a form that is easy to read
// in a failure: csv records are flattened into one string each, JSON objects are checked by their
// lines or by a part of the error text, and code page 437 bytes are sent to UTF-8 and back. The
// spans made here only view the caller's string, which must outlive the reading.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each record as "LINE:field|field" or "LINE:!" when malformed.
std::vector<std::string> csv_records(const std::string& text) {
  exchange::TextInput input;
  exchange::start_input(input, bytes_of(text));
  // This has to come before the first read, or the three mark bytes would become part of the first
  // field.
  exchange::skip_byte_order_mark(input);
  exchange::CsvRecord record;
  std::vector<std::string> out;
  // Only the end stops the loop. A malformed record is noted and reading goes on, which shows
  // where the reader picks up again.
  for (int rc; (rc = exchange::read_csv_record(input, record)) != exchange::kCsvEnd;) {
    std::string r = std::to_string(record.line) + ":";
    if (rc == exchange::kCsvMalformed) {
      r += "!";
    } else {
      // The separator makes empty fields visible: a line with just a comma gives "1:|", two empty
      // fields.
      for (std::size_t i = 0; i < record.fields.size(); ++i) r += (i ? "|" : "") + record.fields[i];
    }
    out.push_back(r);
  }
  return out;
}

TEST(CsvReader, LineEndsQuotesAndLineNumbers) {
  struct Case {
    std::string text;
    std::vector<std::string> records;
  };
  const std::vector<Case> cases = {
      {"a,b\r\nc,d\r\n", {"1:a|b", "2:c|d"}},
      {"a,b\nc,d", {"1:a|b", "2:c|d"}},
      {"a\rb\r\rc", {"1:a", "2:b", "4:c"}},
      {"\xEF\xBB\xBFx,\"y\"\r\n", {"1:x|y"}},
      {"\"two\r\nlines\",z\r\nnext\r\n", {"1:two\r\nlines|z", "3:next"}},
      {"\"say \"\"hi\"\"\",,\"\"\n", {"1:say \"hi\"||"}},
      {"\n\r\n  \nx\n", {"3:  ", "4:x"}},
      {"a\"b,c\nok\n", {"1:!", "2:ok"}},
      {"\"a\"b,c\rok\n", {"1:!", "2:ok"}},
      {"ok\n\"open,\nnever\nclosed", {"1:ok", "2:!"}},
      {",\n", {"1:|"}},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_records(c.text), c.records) << c.text;
}

TEST(JsonlReader, ObjectsAndTheirFaults) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  const std::string lines = R"("lines":["a","\u263A\"\\\/",""])";
  // Unknown keys are accepted, yet their values must still be valid JSON and not nested too deep.
  // Columns count from 1: in the case with [01], the 0 is the 26th character.
  const std::vector<Case> cases = {
      {R"({"colour":"red",)" + lines + "}", ""},
      {R"( { "number" : -1.5e3 , "colour" : "red" , "x" : [ {"y": [true, false, null]} ], )" + lines + " } ", ""},
      {R"({"number":null,"colour":"red",)" + lines + "}", ""},
      {R"({"colour":"red"})", "no \"lines\""},
      {R"({"colour":"red","colour":"blue",)" + lines + "}", "a second \"colour\""},
      {R"({"colour":3,)" + lines + "}", "\"colour\" must be a string"},
      {R"({"colour":"red",)" + lines + "} x", "text after the object"},
      {R"({"colour":"red","lines":["\ud800"]})", "a lone surrogate"},
      {R"({"colour":"red","lines":["a	b"]})", "a control character inside a string"},
      {R"({"colour":"red","lines":["\q"]})", "a bad escape"},
      {R"({"colour":"red","lines":[01]})", "\"lines\" must hold strings only at column 26"},
      {R"({"colour":"red","x":01,)" + lines + "}", "',' or '}' expected"},
      {std::string(100, '[') , "an object expected"},
      {R"({"colour":"red","x":)" + std::string(100, '[') + std::string(100, ']') + "}", "values nested too deep"},
  };
  for (const Case& c : cases) {
    exchange::JsonCard card;
    std::string error;
    const bool ok = exchange::parse_json_card(c.text, card, error);
    EXPECT_EQ(ok, c.error.empty()) << c.text << ": " << error;
    if (!ok) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    } else {
      EXPECT_EQ(card.lines, (std::vector<std::string>{"a", "\u263A\"\\/", ""})) << c.text;
    }
  }
}

TEST(CodePage437Text, EveryCardByteHasItsOwnCharacter) {
  std::string all;
  // The loop starts at 1, so NUL is left out of the round trip.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string text;
  exchange::append_utf8_of_cp437(text, all);
  std::string back;
  exchange::TextFault fault;
  ASSERT_EQ(exchange::utf8_to_cp437(text, back, fault), exchange::kTextOk);
  // If two bytes shared a character, one of them would come back as the other and this would fail.
  EXPECT_EQ(back, all);
  EXPECT_EQ(exchange::cp437_utf8_table()[0xFF].view(), "\u00A0");
  EXPECT_EQ(exchange::cp437_utf8_table()[0x7F].view(), "\u2302");
  EXPECT_EQ(exchange::cp437_utf8_table()[0x0A].view(), "\u25D9");
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "ab\xE2\x98"}) {
    EXPECT_EQ(exchange::utf8_to_cp437(bad, back, fault), exchange::kTextBadUtf8) << bad;
  }
  EXPECT_EQ(exchange::utf8_to_cp437("ab\xE2\x98", back, fault), exchange::kTextBadUtf8);
  // The column counts from 1 and points at the start of the broken sequence, after a and b.
  EXPECT_EQ(fault.column, 3u);
  // Spaces around a name are ignored, and an unknown name gives 0.
  EXPECT_EQ(exchange::colour_of_name(" yellow "), 8);
  EXPECT_EQ(exchange::colour_of_name("TEAL"), 0);
}

}  // namespace
