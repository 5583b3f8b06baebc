// The delimited text file: the text line of a card, the field reader, the
// colour match and the line rules of text made into transfer records.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "box/card_data.h"
#include "convert/colour_names.h"
#include "convert/delimited_text.h"
#include "platform/byte_scan.h"
#include "transfer/transfer_reader.h"

namespace {

box::CardImage card_with(std::uint16_t colour, std::vector<std::pair<int, std::string>> lines) {
  box::CardImage c;
  c.colour = colour;
  for (const auto& [n, text] : lines) c.set_line(n, text);
  return c;
}

std::string text_line(const box::CardImage& card) {
  convert::TextLine out{};
  const std::size_t n = convert::encode_text_line(card, out);
  return std::string(reinterpret_cast<const char*>(out.data()), n);
}

std::string pad(std::string s, std::size_t n = 50) {
  s.resize(n, ' ');
  return s;
}

TEST(TextLine, FieldsAndCommasAsTheCardHasThem) {
  struct Case {
    const char* what;
    box::CardImage card;
    std::string expected;
  };
  std::string all23 = "\"RED\",\"" + pad("top") + "\"";
  for (int k = 1; k <= 23; ++k) all23 += k == 23 ? ",\"last\"" : ",\"\"";
  const Case cases[] = {
      {"blank lines 1-23", card_with(1, {{0, "Title"}}), "\"BLUE\",\"" + pad("Title") + "\",\r\n"},
      {"blank lines inside, trailing blanks dropped", card_with(3, {{0, "T  "}, {2, "  two  "}}),
       "\"GREEN\",\"" + pad("T") + "\",\"\",\"  two\",\r\n"},
      {"text on line 23: all 25 fields, no final comma", card_with(6, {{0, "top"}, {23, "last"}}), all23 + "\r\n"},
      {"colour 0", card_with(0, {{1, "a,\"b\""}}), "\"\",\"" + pad("") + "\",\"a,\"b\"\",\r\n"},
      {"colour 9", card_with(9, {}), "\"\",\"" + pad("") + "\",\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_line(c.card), c.expected) << c.what;
}

// A record's text line, made in one pass over the record, is the text line
// of the card unpacking the record gives, over records near good order:
// blanks, quotes, commas and control bytes in the lines, lines of 50 and 51
// characters, a NUL in line 0, records cut short or with bytes after line 23.
// Each record lies at the very end of its own allocation and its line is
// written into one of exactly the longest line's size, so a sanitizer build
// sees any read or write past either.
TEST(TextLine, RecordInOnePassAsTheUnpackedCard) {
  std::mt19937 rng(2718);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::uint8_t alphabet[] = {' ', ' ', 'a', 'Z', ',', '"', 0x01, 0xE9, '0'};
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::uint8_t> bytes = {0, 0, static_cast<std::uint8_t>(pick(11)),
                                       static_cast<std::uint8_t>(pick(8) == 0 ? 1 : 0)};
    for (std::size_t i = 0; i < box::kLineWidth; ++i) bytes.push_back(alphabet[pick(sizeof alphabet)]);
    if (pick(20) == 0) bytes[box::kLine0Offset + static_cast<std::size_t>(pick(50))] = 0;
    bytes.push_back(0);
    const int full = pick(4);  // how long the lines run: 0 short ... 3 up to 51
    for (int k = 1; k < box::kCardLines; ++k) {
      const int length = pick(4) == 0 ? 0 : pick(full == 3 ? 52 : 17 * full + 8);
      for (int i = 0; i < length; ++i) bytes.push_back(alphabet[pick(sizeof alphabet)]);
      if (pick(3) == 0) bytes.insert(bytes.end(), static_cast<std::size_t>(pick(4)), ' ');
      bytes.push_back(0);
    }
    if (pick(10) == 0) bytes.resize(static_cast<std::size_t>(pick(static_cast<int>(bytes.size()) + 1)));
    if (pick(10) == 0) bytes.insert(bytes.end(), static_cast<std::size_t>(pick(40)), 'x');
    const std::vector<std::uint8_t> record(bytes);  // exactly its size
    box::CardImage card;
    transfer::unpack_record(record, card);
    const std::string expected = text_line(card);
    // Each way of looking at the record the processor has: 32 bytes at a time
    // and 16 (that one in every fourth round where both run).
    const bool both = platform::set_wide_scan(true);
    for (const bool wide : {true, false}) {
      if (wide ? !both : both && round % 4 != 0) continue;
      const bool on = platform::set_wide_scan(wide);
      std::vector<std::uint8_t> out(convert::kMaxTextLine);
      const std::size_t n = convert::encode_record_text(record, out.data());
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), expected)
          << "round " << round << (on ? " (wide)" : "");
    }
    platform::set_wide_scan(true);
  }
}

// The same over every line length of 0-51 with none, some or only
// trailing blanks, in records ending at every distance from the last line
// (the line's 64 bytes read in the record or in a copy near its end), also
// cut short by a few bytes or about 64; each record at the end of its own
// allocation.
TEST(TextLine, RecordInOnePassAtEveryLengthNearTheEnd) {
  for (std::size_t length = 0; length <= box::kLineWidth + 1; ++length) {
    for (const std::size_t blanks : {std::size_t{0}, std::size_t{1}, length / 2, length}) {
      if (blanks > length) continue;
      std::string line(length - blanks, 'q');
      line.append(blanks, ' ');
      if (!line.empty()) line[0] = ',';
      for (int last = 1; last < box::kCardLines; last += 21) {  // lines 1-23 all, or line 1 only and the rest empty
        std::vector<std::uint8_t> bytes = {0, 0, 4, 0};
        bytes.insert(bytes.end(), box::kLineWidth, 'T');
        bytes.push_back(0);
        for (int k = 1; k < box::kCardLines; ++k) {
          if (k <= last) bytes.insert(bytes.end(), line.begin(), line.end());
          bytes.push_back(0);
        }
        for (std::size_t extra = 0; extra <= 70; ++extra) {
          for (const std::size_t cut : {0, 1, 2, 3, 40, 63, 64, 65}) {
            if (cut != 0 && (extra != 0 || bytes.size() < box::kMinCardData + cut)) break;
            std::vector<std::uint8_t> made(bytes);
            made.insert(made.end(), extra, 'x');
            made.resize(made.size() - cut);
            const std::vector<std::uint8_t> record(made);  // exactly its size
            box::CardImage card;
            transfer::unpack_record(record, card);
            const std::string expected = text_line(card);
            for (const bool wide : {true, false}) {
              const bool on = platform::set_wide_scan(wide);
              if (on != wide) continue;  // no wide scans on this processor or build
              std::vector<std::uint8_t> out(convert::kMaxTextLine);
              const std::size_t n = convert::encode_record_text(record, out.data());
              ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), expected)
                  << "length " << length << " blanks " << blanks << " last " << last << " extra " << extra
                  << " cut " << cut << (on ? " (wide)" : "");
            }
            platform::set_wide_scan(true);
          }
        }
      }
    }
  }
}

// Builds the records of a whole text, with no keyboard in between.
std::vector<std::string> records_of(std::string_view text, int default_colour = 7) {
  convert::TextInput in;
  convert::start_text(in, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  convert::Field scratch;
  convert::CardStart start;
  transfer::RecordBuffer record{};
  std::vector<std::string> out;
  while (convert::start_card(in, scratch, start)) {
    const std::size_t n = convert::finish_card(in, scratch, start, default_colour, record);
    out.emplace_back(reinterpret_cast<const char*>(record.data()), n);
  }
  return out;
}

// Text lines read in one pass where they are usual give the records the
// field reader gives, over lines made of quoted and unquoted fields, colour
// names, blanks, long fields, stray quotes, CR, NUL, SUB and lines without
// their LF.
TEST(TextRecord, OnePassAsTheFieldReader) {
  std::mt19937 rng(31415);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* const words[] = {"GREEN", "green ", " Red", "YELLOW", "REDX", "word", "alpha beta", "  ", ",", "\"",
                               "\r", "\0", "\x1a", "\t", "\xe9", "x"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int lines = pick(5) + 1;
    for (int l = 0; l < lines; ++l) {
      const int fields = pick(4) == 0 ? pick(40) : pick(26);
      for (int f = 0; f < fields; ++f) {
        const bool quoted = pick(12) != 0;
        std::string field;
        const int pieces = pick(6) == 0 ? pick(40) : pick(5);
        for (int i = 0; i < pieces; ++i) {
          const int w = pick(20) == 0 ? pick(16) : pick(7);
          field += std::string(words[w], words[w] == std::string_view("\0") ? 1 : std::strlen(words[w]));
        }
        text += quoted ? "\"" + field + "\"" : field;
        if (f + 1 < fields || pick(2) == 0) text += ',';
      }
      if (l + 1 < lines || pick(4) != 0) text += pick(5) == 0 ? "\n" : "\r\n";
    }
    const std::vector<std::string> expected = records_of(text, 3);
    convert::TextInput in;
    convert::start_text(in, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    convert::Field scratch;
    convert::CardStart start;
    transfer::RecordBuffer record{};
    std::vector<std::string> got;
    for (;;) {
      std::size_t n = convert::plain_card(in, 3, record);
      if (n == 0) {
        if (!convert::start_card(in, scratch, start)) break;
        n = convert::finish_card(in, scratch, start, 3, record);
      }
      got.emplace_back(reinterpret_cast<const char*>(record.data()), n);
    }
    ASSERT_EQ(got, expected) << "round " << round;
  }
}

// The records of a whole text read as the conversion reads it: each line
// in one pass where it can be, else by the field reader. The text is held
// in an allocation of exactly its size, so a sanitizer build sees any read
// past it. `one_pass` counts the lines read in one pass.
std::vector<std::string> one_pass_records(std::string_view text, int default_colour, int& one_pass) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  convert::TextInput in;
  convert::start_text(in, bytes);
  convert::Field scratch;
  convert::CardStart start;
  transfer::RecordBuffer record{};
  std::vector<std::string> got;
  one_pass = 0;
  for (;;) {
    std::size_t n = convert::plain_card(in, default_colour, record);
    if (n != 0) {
      ++one_pass;
    } else {
      if (!convert::start_card(in, scratch, start)) break;
      n = convert::finish_card(in, scratch, start, default_colour, record);
    }
    got.emplace_back(reinterpret_cast<const char*>(record.data()), n);
  }
  return got;
}

// The one-pass reading looks at a line 64 bytes at a time and copies each
// field in whole pieces: every byte that matters (a quote, comma, CR, LF,
// SUB, NUL, blank, other control bytes) at every position of usual lines
// (fields quoted or not) whose ends fall all about the 64-byte blocks;
// fields of every length from 0 to past 64 at all places, long back lines
// wrapping with their blank anywhere; and lines held to the input's very end
// or followed by just about the bytes read beyond the line.
TEST(TextRecord, OnePassAtEveryPlaceAndEnd) {
  // Each way of looking at the line the processor has: 32 bytes at a time and 16.
  const auto check = [](const std::string& text, const char* what, std::size_t at) {
    const std::vector<std::string> expected = records_of(text, 4);
    for (const bool wide : {true, false}) {
      const bool on = platform::set_wide_scan(wide);
      int one_pass = 0;
      ASSERT_EQ(one_pass_records(text, 4, one_pass), expected) << what << " at " << at << (on ? " (wide)" : "") << ": " << text;
    }
    platform::set_wide_scan(true);
  };
  const char specials[] = {'"', ',', '\r', '\n', '\x1a', '\0', ' ', '\t', '\x1f'};
  for (std::size_t k = 0; k <= 70; ++k) {
    std::string middle;
    for (std::size_t i = 0; i < k; ++i) middle += i % 7 == 6 ? ' ' : static_cast<char>('a' + i % 26);
    // Fields quoted, without quotes, and both.
    const std::string lines[] = {
        "\"GREEN\",\"  title  \",\"" + middle + "\",\"x\",\r\n",
        "GREEN,  title  ," + middle + ",x\r\n",
        "\"GREEN\", title ," + middle + ",\"x\",,\"\"\n",
    };
    for (const std::string& line : lines) {
      int one_pass = 0;
      const std::string next = "\"RED\",next\r\n";
      ASSERT_EQ(one_pass_records(line + next, 4, one_pass).size(), 2u);
      EXPECT_EQ(one_pass, 2) << "usual lines are read in one pass: " << line;
      for (std::size_t i = 0; i < line.size(); ++i)
        for (const char c : specials) {
          std::string changed = line;
          changed[i] = c;
          check(changed + next, "special", i);
          check(changed, "special at the end", i);
        }
    }
  }
  // Fields of every length at every place of lines 1-23, line 0 and the
  // colour field; back lines of 40 to 130 characters with one blank anywhere.
  for (const std::string quote : {"\"", ""}) {
    // The first field (a colour, line 0 or cut at 50 by the field reader).
    for (std::size_t length = 0; length <= 70; ++length)
      for (const std::string edge : {"", " ", "  "}) {
        std::string first = edge + std::string(length, 'w') + edge;
        if (length > 3) first.replace(length / 2, 3, length % 2 == 0 ? "RED" : " r ");
        check(quote + first + quote + ",\"a\",b\r\n", "first field", length);
      }
    for (std::size_t length = 0; length <= 70; ++length)
      for (std::size_t field = 0; field <= 25; ++field) {
        std::string text = quote + "BLUE" + quote;
        for (std::size_t f = 0; f <= 25; ++f) text += "," + quote + (f == field ? std::string(length, 'q') : "f") + quote;
        check(text + "\r\n", "field length", length * 100 + field);
      }
    for (std::size_t length = 40; length <= 130; ++length)
      for (std::size_t blank = 0; blank <= length; ++blank) {
        std::string back(length, 'z');
        if (blank < length) back[blank] = ' ';
        std::string text = "\"PINK\",\"top\"";
        for (int f = 1; f <= 20; ++f)
          text += "," + quote + (f == 21 - static_cast<int>(length % 4) * 3 ? back : "b") + quote;
        check(text + ",\r\n", "back line", length * 1000 + blank);
      }
  }
  // A line followed by 0 to 64 bytes and by about the 1280 the one-pass
  // reading looks at; and each cut short at every length.
  const std::string usual = "\"YELLOW\",\"t\",\"one\",\"two\",\r\n";
  for (std::size_t after = 0; after <= 1300; after = after == 64 ? 1200 : after + 1) {
    std::string filler(after, 'y');
    if (after >= 2) filler[after - 1] = '\n';
    check(usual + filler, "bytes after", after);
  }
  for (std::size_t cut = 0; cut <= usual.size(); ++cut) check(usual.substr(0, cut), "cut", cut);
}

// A record as the writer makes it: head, line 0 padded, lines 1-23 as given.
std::string record(int colour, std::string line0, std::vector<std::string> lines = {}) {
  std::string r("\0\0", 2);
  r += static_cast<char>(colour);
  r += '\0';
  r += pad(line0);
  r += '\0';
  for (int k = 1; k <= 23; ++k) {
    if (static_cast<std::size_t>(k - 1) < lines.size()) r += lines[static_cast<std::size_t>(k - 1)];
    r += '\0';
  }
  return r + "\r\n";
}

TEST(TextReader, FieldsQuotesLineEnds) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"quoted fields, comma inside quotes", "\"GREEN\",\"title\",\"a, b\",\"c\"\n",
       {record(3, "title", {"a, b", "c"})}},
      {"CR dropped, SUB ends the input", "\"RED\",\"t\",\"x\r\"\r\n\"BLUE\",\"u\"\x1A\"PINK\",\"v\"\n",
       {record(6, "t", {"x"}), record(1, "u")}},
      {"last line without LF and two fields", "\"BLUE\",\"a\"\n\"RED\",\"b\"", {record(1, "a"), record(6, "b")}},
      {"last line of one field without LF gives no card", "\"BLUE\",\"a\"\nlonely", {record(1, "a")}},
      {"one field with LF: line 0, default colour", "lonely\n", {record(5, "lonely")}},
      {"one field naming a colour: blank line 0", "red\n", {record(6, "")}},
      {"no colour field: the first field is line 0", "first,second\n", {record(5, "first", {"second"})}},
      {"empty first field: default colour, blank line 0", ",x\n", {record(5, "", {"x"})}},
      {"quotes inside a field stay; outer blanks and quotes go", "  \" x\"y\" \" , \" z \"\n",
       {record(5, "x\"y\"", {"z"})}},
      {"four quotes lose the outer two; a lone quote is an empty line", "\"\"\"\",\"\n", {record(5, "\"\"")}},
      {"fields past line 23 are ignored",
       "BLUE" + [] { std::string s; for (int i = 0; i < 30; ++i) s += ",f" + std::to_string(i); return s; }() + "\nnext\n",
       {record(1, "f0", [] { std::vector<std::string> v; for (int i = 1; i <= 23; ++i) v.push_back("f" + std::to_string(i)); return v; }()),
        record(5, "next")}},
      {"a NUL in the text becomes a blank", std::string("a\0b,c\0\n", 7), {record(5, "a b", {"c"})}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(records_of(c.text, 5), c.expected) << c.what;
}

TEST(TextReader, LineRules) {
  const std::string sixty_words = "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff gggggggg";  // 68
  const std::string sixty_solid(60, 'x');
  // Front line 1 of 60 characters is cut; line 0 of 60 characters is cut.
  EXPECT_EQ(records_of(sixty_solid + "," + sixty_solid + "\n"), (std::vector{record(7, std::string(50, 'x'), {std::string(50, 'x')})}));

  // Back lines: line 12 is the 12th field after line 0 (the first field here is line 0).
  auto back = [](const std::vector<std::string>& backs) {
    std::string t = "q";
    for (int k = 1; k <= 11; ++k) t += ",";
    for (const auto& b : backs) t += "," + b;
    return t + "\n";
  };
  std::vector<std::string> front_empty(11, "");
  auto with_back = [&](std::vector<std::string> b) {
    std::vector<std::string> v = front_empty;
    v.insert(v.end(), b.begin(), b.end());
    return record(7, "q", v);
  };
  // Wrapped at the last blank within the first 51 characters.
  EXPECT_EQ(records_of(back({sixty_words, "next"})),
            (std::vector{with_back({"aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee", "fffffffff gggggggg", "next"})}));
  // No blank: 50 characters, then the other 10.
  EXPECT_EQ(records_of(back({sixty_solid})), (std::vector{with_back({std::string(50, 'x'), std::string(10, 'x')})}));
  // A blank at position 50 exactly: 50 characters and the rest after it.
  EXPECT_EQ(records_of(back({std::string(50, 'y') + " zz"})), (std::vector{with_back({std::string(50, 'y'), "zz"})}));
  // Line 23 keeps only the first part; a wrapped line pushes later fields off the card.
  std::vector<std::string> eleven(11, "b");
  eleven.push_back(sixty_solid);
  eleven.push_back("dropped");
  std::vector<std::string> expect_back(11, "b");
  expect_back.push_back(std::string(50, 'x'));
  EXPECT_EQ(records_of(back(eleven)), (std::vector{with_back(expect_back)}));
}

TEST(TextReader, AFieldLongerThanTheBufferIsCutNotOverrun) {
  const std::string huge(5000, 'q');
  const auto records = records_of("q" + std::string(12, ',') + huge + ",after\n");
  ASSERT_EQ(records.size(), 1u);
  // 1300 characters wrap over lines 12-23 (12 lines of 50); "after" finds no line.
  std::vector<std::string> lines(11, "");
  for (int k = 12; k <= 23; ++k) lines.push_back(std::string(50, 'q'));
  EXPECT_EQ(records[0], record(7, "q", lines));
  box::CardImage card;
  const std::string& r = records[0];
  EXPECT_EQ(transfer::unpack_record(std::span(reinterpret_cast<const std::uint8_t*>(r.data()), r.size() - 2), card),
            box::kUnpackOk);
}

TEST(ColourMatch, NamesAndPatterns) {
  struct Case {
    std::string_view candidate;
    int code;  // the first colour matched, 0 none
  };
  const Case cases[] = {
      {"BLUE", 1},       {"LIGHT BLUE", 0}, {"E", 1},       {"RE", 3},       {"", 0},
      {"YELLOW", 8},     {"PURPLE", 5},     {"OW", 2},      {"ELLO", 8},     {"BLUEX", 0},
      // ? is any one character; at the very end it may match nothing.
      {"B?UE", 1},       {"P?NK", 4},       {"YELLOW?", 8}, {"YELLOW??", 8}, {"?RE", 3},
      // Runs must leave something for the rest; a run at the very end never matches.
      {"L*", 0},         {"YEL*O", 8},      {"YEL+O", 8},   {"YEL*OW", 8},   {"YE+L", 8},
      {"B*LUE", 1},      {"BX*LUE", 1},     {"P+INK", 4},   {"PX+INK", 0},   {"*K", 4},
      {"+ED", 6},        {"G?*N", 3},       {"W?+E", 7},    {"*", 0},        {"?*", 0},
      // A backslash makes the next character an ordinary one.
      {"\\E", 1},        {"\\?", 0},        {"B\\*", 0},    {"\\", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(convert::match_colour(c.candidate), c.code) << c.candidate;
}

// A first field longer than any colour name names one only as a pattern.
TEST(ColourMatch, LongFirstFields) {
  const std::string text = "\\ \\B\\L\\U\\E,a\nPINKPINKPINK,b\n\"YELLOW YELLOW\",c\n";
  const std::vector<std::string> expected = {record(1, "a"), record(5, "PINKPINKPINK", {"b"}), record(5, "YELLOW YELLOW", {"c"})};
  EXPECT_EQ(records_of(text, 5), expected);
  int one_pass = 0;
  EXPECT_EQ(one_pass_records(text, 5, one_pass), expected);
  EXPECT_EQ(one_pass, 3);
}

TEST(ColourMatch, FirstFieldCandidate) {
  // Quotes become blanks, lower case is upper-cased, outer blanks go.
  const auto records = records_of("\"blue\",a\n  \" RED \" ,b\nlight blue,c\nE,d\nre,e\n");
  ASSERT_EQ(records.size(), 5u);
  const int expected[] = {1, 6, 7, 1, 3};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(records[i][2], expected[i]) << i;
  EXPECT_EQ(records[2].substr(4, 10), "light blue");
}

}  // namespace
