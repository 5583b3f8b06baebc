/*
 * Writes a card as a JSON object on a line of its own and reads such lines back without building a
 * tree of values. read_jsonl_line cuts the input into lines; parse_json_card walks through one
 * line with a Parser, keeps the colour and the line texts and merely checks everything else. The
 * Parser's methods share one position, which they move forward, and one error text. Each reports
 * failure as false, which callers hand up at once, since the position is then no longer fit for
 * parsing.
 */
#include "exchange/jsonl.h"

#include "exchange/card_text.h"
#include "platform/cp437.h"

namespace exchange {
namespace {

// value calls itself for each level of nesting, so this bounds the stack it uses. A member of the
// outer object starts at depth 1, and a value at depth 65 is refused.
constexpr int kMaxDepth = 64;

struct Parser {
  std::string_view text;
  std::size_t at = 0;
  std::string error;

  bool fail(const std::string& why) {
    // The first message stands: when a caller adds its own after an inner failure, the inner one,
    // nearest to the fault, is kept. The column counts bytes, not characters.
    if (error.empty()) error = why + " at column " + std::to_string(at + 1);
    return false;
  }
  void skip_space() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  }
  // When c is not next, only blanks have been passed, so the caller can go on to try another
  // character.
  bool take(char c) {
    skip_space();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // Does not move the position. Gives -1 for a wrong digit or when fewer than four characters are
  // left.
  int hex4(std::size_t from) const {
    if (text.size() < from + 4) return -1;
    int v = 0;
    for (std::size_t k = from; k < from + 4; ++k) {
      const char c = text[k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return -1;
    }
    return v;
  }

  // A string literal, decoded to UTF-8; raw bytes must be valid UTF-8.
  bool string(std::string& out) {
    out.clear();
    skip_space();
    if (at >= text.size() || text[at] != '"') return fail("a string expected");
    ++at;
    // Ordinary bytes are not copied singly: raw_start marks where a run begins, and flush_raw
    // checks and appends it at the next quote or backslash. Both are ASCII, so the cut cannot fall
    // inside a valid UTF-8 character.
    std::size_t raw_start = at;
    auto flush_raw = [&](std::size_t end) {
      const std::string_view raw = text.substr(raw_start, end - raw_start);
      if (const std::size_t bad = utf8_fault_offset(raw); bad != std::string_view::npos) {
        // Moved back to the faulty byte, so that the message gives its column.
        at = raw_start + bad;
        return fail("invalid UTF-8");
      }
      out += raw;
      return true;
    };
    while (at < text.size()) {
      const auto c = static_cast<std::uint8_t>(text[at]);
      if (c == '"') {
        if (!flush_raw(at)) return false;
        ++at;
        return true;
      }
      if (c < 0x20) return fail("a control character inside a string");
      if (c != '\\') {
        ++at;
        continue;
      }
      if (!flush_raw(at)) return false;
      // A backslash as the last byte leaves the loop and is reported as a missing closing quote.
      if (++at >= text.size()) break;
      const char e = text[at++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          int v = hex4(at);
          if (v < 0) return fail("a bad \\u escape");
          at += 4;
          char32_t cp = static_cast<char32_t>(v);
          if (v >= 0xD800 && v <= 0xDBFF) {
            const int low = at + 1 < text.size() && text[at] == '\\' && text[at + 1] == 'u' ? hex4(at + 2) : -1;
            if (low < 0xDC00 || low > 0xDFFF) return fail("a lone surrogate in a \\u escape");
            at += 6;
            // The escapes D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((static_cast<char32_t>(v) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
          } else if (v >= 0xDC00 && v <= 0xDFFF) {
            return fail("a lone surrogate in a \\u escape");
          }
          platform::append_utf8(out, cp);
          break;
        }
        default:
          // Back onto the escape letter, so that the column points at it.
          --at;
          return fail("a bad escape");
      }
      // The next run starts behind the escape; otherwise the escape's own characters would be
      // copied too.
      raw_start = at;
    }
    return fail("a string without its closing quote");
  }

  // Checks the form only; the value is not kept. After a leading 0 no digits are taken, so in 01
  // the 1 is left over and the caller refuses it.
  bool number() {
    skip_space();
    const std::size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    auto digits = [&] {
      const std::size_t from = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      return at - from;
    };
    if (at < text.size() && text[at] == '0') {
      ++at;
    } else if (digits() == 0) {
      // A lone minus sign is reported at the sign, not behind it.
      at = start;
      return fail("a value expected");
    }
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (digits() == 0) return fail("a bad number");
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      if (digits() == 0) return fail("a bad number");
    }
    return true;
  }

  bool word(std::string_view w) {
    // What follows the word is not looked at here: in "nullx" the x fails at the caller's next
    // take.
    if (text.substr(at, w.size()) != w) return fail("a value expected");
    at += w.size();
    return true;
  }

  // Any value, checked and passed over.
  bool value(int depth) {
    if (depth > kMaxDepth) return fail("values nested too deep");
    skip_space();
    if (at >= text.size()) return fail("a value expected");
    const char c = text[at];
    if (c == '"') {
      // The text is thrown away, but decoding it is what checks its escapes and its UTF-8.
      std::string ignored;
      return string(ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++at;
      // The empty form is settled before the loop, which wants a value after every comma. So []
      // passes and [1,] is refused.
      if (take(close)) return true;
      do {
        if (c == '{') {
          std::string key;
          if (!string(key)) return false;
          if (!take(':')) return fail("':' expected");
        }
        if (!value(depth + 1)) return false;
      } while (take(','));
      if (!take(close)) return fail(c == '{' ? "',' or '}' expected" : "',' or ']' expected");
      return true;
    }
    if (c == 't') return word("true");
    if (c == 'f') return word("false");
    if (c == 'n') return word("null");
    return number();
  }
};

}  // namespace

void append_jsonl_card(std::string& out, std::uint32_t number, const box::CardImage& card) {
  const auto& table = cp437_utf8_table();
  out += "{\"number\":";
  out += std::to_string(number);
  out += ",\"colour\":\"";
  out += box::colour_name(card.colour);
  out += "\",\"lines\":[";
  for (int n = 0; n < box::kCardLines; ++n) {
    if (n > 0) out += ',';
    out += '"';
    // The UTF-8 forms of card bytes are never control characters; only the
    // quote and the backslash need escapes.
    for (char c : trimmed_line(card, n)) {
      if (c == '"' || c == '\\') out += '\\';
      out += table[static_cast<std::uint8_t>(c)].view();
    }
    out += '"';
  }
  out += "]}\n";
}

// The card is cleared first and may be partly filled on failure. Members may come in any order.
// The number of lines is not held to 24 here; card_from_fields tests that.
bool parse_json_card(std::string_view text, JsonCard& card, std::string& error) {
  Parser p;
  p.text = text;
  card.colour.clear();
  card.lines.clear();
  bool has_colour = false;
  bool has_lines = false;
  bool has_number = false;
  auto done = [&](bool ok) {
    if (!ok) error = p.error;
    return ok;
  };
  if (!p.take('{')) return done(p.fail("an object expected"));
  if (!p.take('}')) {
    do {
      std::string key;
      if (!p.string(key)) return done(false);
      if (!p.take(':')) return done(p.fail("':' expected"));
      // Other keys have no flag: their values are checked by value(), and they may occur more than
      // once.
      bool* seen = key == "colour" ? &has_colour : key == "lines" ? &has_lines : key == "number" ? &has_number : nullptr;
      if (seen != nullptr) {
        if (*seen) return done(p.fail("a second \"" + key + "\""));
        *seen = true;
      }
      if (key == "colour") {
        p.skip_space();
        // Tested ahead of string() so that the message can name the member.
        if (p.at >= text.size() || text[p.at] != '"') return done(p.fail("\"colour\" must be a string"));
        if (!p.string(card.colour)) return done(false);
      } else if (key == "lines") {
        if (!p.take('[')) return done(p.fail("\"lines\" must be an array of strings"));
        if (!p.take(']')) {
          do {
            // Tested before storing, so a line can hold up to 1000 strings and the next one is
            // refused.
            if (card.lines.size() >= 1000) return done(p.fail("too many lines"));
            card.lines.emplace_back();
            p.skip_space();
            if (p.at >= text.size() || text[p.at] != '"') return done(p.fail("\"lines\" must hold strings only"));
            if (!p.string(card.lines.back())) return done(false);
          } while (p.take(','));
          if (!p.take(']')) return done(p.fail("',' or ']' expected"));
        }
      } else if (key == "number") {
        p.skip_space();
        // null is accepted for a card without a number; no other value can start with n.
        if (p.at < text.size() && text[p.at] == 'n') {
          if (!p.word("null")) return done(false);
        } else if (!p.number()) {
          return done(p.fail("\"number\" must be a number"));
        }
      } else if (!p.value(1)) {
        return done(false);
      }
    } while (p.take(','));
    if (!p.take('}')) return done(p.fail("',' or '}' expected"));
  }
  p.skip_space();
  // Only blanks may follow the object, so two objects on a line are refused.
  if (p.at != text.size()) return done(p.fail("text after the object"));
  if (!has_colour) return done(p.fail("no \"colour\""));
  if (!has_lines) return done(p.fail("no \"lines\""));
  return true;
}

// Skips blank lines. Only LF ends a line here, unlike in the csv reader, and a last line without
// an LF still counts.
int read_jsonl_line(TextInput& input, std::string& text, long& line) {
  for (;;) {
    text.clear();
    line = input.line;
    bool too_long = false;
    int b = take_byte(input);
    if (b < 0) return input.read_failed ? kJsonReadError : kJsonEnd;
    while (b >= 0 && b != '\n') {
      // Past the limit bytes are read but not stored, so memory stays bounded and the next call
      // starts at the following line.
      if (text.size() < kMaxRecordBytes)
        text += static_cast<char>(b);
      else
        too_long = true;
      b = take_byte(input);
    }
    if (b < 0 && input.read_failed) return kJsonReadError;
    if (too_long) return kJsonTooLong;
    // Takes off the CR that a CR LF line end leaves behind.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find_first_not_of(" \t\r") != std::string::npos) return kJsonLine;
  }
}

}  // namespace exchange
