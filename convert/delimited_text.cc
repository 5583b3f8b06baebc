#include "convert/delimited_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include "convert/colour_names.h"
#include "platform/byte_scan.h"
#include "transfer/transfer_format.h"
#include "transfer/transfer_reader.h"

namespace convert {

namespace {

constexpr std::uint8_t kQuote = '"';
constexpr std::uint8_t kComma = ',';

// The field reader stops at control bytes (among them CR, LF, SUB and NUL),
// quotes and commas; every other byte is plain field text.
inline bool stops_field(std::uint8_t b) { return b < 0x20 || b == kQuote || b == kComma; }

// The first byte of [p, end) that stops the field reader, or end.
inline const std::uint8_t* plain_run_end(const std::uint8_t* p, const std::uint8_t* end) {
  while (end - p >= 16) {
    const unsigned mask = platform::within_16(p, 0, 0x1F) | platform::equal_16<kQuote, kComma>(p);
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
  while (p < end && !stops_field(*p)) ++p;
  return p;
}

// Makes bytes available; false at the end of the input or on an error.
bool refill(TextInput& in) {
  if (in.ended || in.file == nullptr) {
    in.ended = true;
    return false;
  }
  const long n = in.file->read(in.buffer.data(), in.buffer.size());
  if (n <= 0) {
    if (n < 0) in.read_failed = true;
    in.ended = true;
    return false;
  }
  in.at = in.buffer.data();
  in.end = in.at + n;
  return true;
}

// Skips to the end of the text line (past its LF) or of the input.
void skip_line(TextInput& in) {
  for (;;) {
    if (in.at == in.end && !refill(in)) return;
    const std::size_t left = static_cast<std::size_t>(in.end - in.at);
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(in.at, transfer::kLineFeed, left));
    const std::uint8_t* stop = lf != nullptr ? lf : in.end;
    if (std::memchr(in.at, transfer::kEndOfFile, static_cast<std::size_t>(stop - in.at)) != nullptr) {
      in.ended = true;
      in.at = in.end;
      return;
    }
    if (lf != nullptr) {
      in.at = lf + 1;
      return;
    }
    in.at = in.end;
  }
}

std::string_view trim_blanks(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

// Outer blanks removed; a text quoted at both ends loses the two quotes
// (taken as blanks) and the blanks again. Quotes inside stay. The text is
// changed in place in `storage`.
std::string_view clean_line(char* storage, std::size_t length) {
  std::string_view t = trim_blanks(std::string_view(storage, length));
  if (!t.empty() && t.front() == '"' && t.back() == '"') {
    // One quote alone stands at both ends: it goes as well.
    t = t.size() == 1 ? std::string_view{} : trim_blanks(t.substr(1, t.size() - 2));
  }
  return t;
}

// The first control byte or quote of [p, end), or end: the end of a quoted
// field's text when no control byte comes first.
inline const std::uint8_t* quoted_run_end(const std::uint8_t* p, const std::uint8_t* end) {
  while (end - p >= 16) {
    const unsigned mask = platform::within_16(p, 0, 0x1F) | platform::equal_16<kQuote>(p);
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
  while (p < end && *p >= 0x20 && *p != kQuote) ++p;
  return p;
}

void add_to_field(Field& field, const std::uint8_t* from, std::size_t n) {
  const std::size_t room = field.text.size() - field.length;
  if (n > room) n = room;
  if (n > 0) std::memcpy(field.text.data() + field.length, from, n);
  field.length += n;
}

}  // namespace


void start_text(TextInput& in, platform::File& file) {
  in = TextInput{};
  in.file = &file;
  in.buffer.resize(kTextReadBuffer);
  in.at = in.end = in.buffer.data();
}

void start_text(TextInput& in, std::span<const std::uint8_t> bytes) {
  in = TextInput{};
  in.memory = bytes;
  in.at = bytes.data();
  in.end = bytes.data() + bytes.size();
}

FieldEnd read_field(TextInput& in, Field& field) {
  field.length = 0;
  bool quoted = false;
  // The usual field, a quoted text of plain bytes followed by a comma, in one step.
  if (in.end - in.at >= 2 && *in.at == kQuote) {
    const std::uint8_t* close = quoted_run_end(in.at + 1, in.end);
    if (in.end - close >= 2 && close[0] == kQuote && close[1] == kComma) {
      add_to_field(field, in.at, static_cast<std::size_t>(close + 1 - in.at));
      in.at = close + 2;
      return FieldEnd::comma;
    }
  }
  for (;;) {
    if (in.at == in.end && !refill(in)) return FieldEnd::input;
    // The plain bytes up to the next one that matters go in one piece.
    const std::uint8_t* p = plain_run_end(in.at, in.end);
    add_to_field(field, in.at, static_cast<std::size_t>(p - in.at));
    in.at = p;
    if (p == in.end) continue;
    const std::uint8_t c = *in.at++;
    if (c == kQuote) {
      quoted = !quoted;
    } else if (c == kComma) {
      if (!quoted) return FieldEnd::comma;
    } else if (c == transfer::kLineFeed) {
      return FieldEnd::line;
    } else if (c == transfer::kCarriageReturn) {
      continue;
    } else if (c == transfer::kEndOfFile) {
      in.ended = true;
      in.at = in.end;
      return FieldEnd::input;
    }
    if (field.length < field.text.size()) field.text[field.length++] = c == 0 ? ' ' : static_cast<char>(c);
  }
}

bool start_card(TextInput& in, Field& scratch, CardStart& card) {
  const FieldEnd end = read_field(in, scratch);
  if (end == FieldEnd::input) return false;
  card.first_length = std::min(scratch.length, card.first.size());
  std::copy_n(scratch.text.begin(), card.first_length, card.first.begin());
  card.line_ended = end == FieldEnd::line;
  return true;
}

int first_field_colour(const CardStart& card) {
  std::array<char, box::kLineWidth> candidate{};
  for (std::size_t i = 0; i < card.first_length; ++i) {
    char c = card.first[i];
    if (c == '"') c = ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    candidate[i] = c;
  }
  return named_colour(trim_blanks(std::string_view(candidate.data(), card.first_length)));
}

namespace {

// The transfer record of one card with its CR LF from the texts of its lines
// in order, `next_text` giving each (cleaned; empty once the text line has
// no more fields): line 0 filled to 50, front lines cut at 50, back lines
// wrapped at their last blank within 51 characters (or cut at 50) onto the
// following lines, text past line 23 left unasked. Returns the length.
template <typename NextText>
std::size_t build_record(int colour, NextText&& next_text, transfer::RecordBuffer& out) {
  out[0] = 0;
  out[1] = 0;
  out[2] = static_cast<std::uint8_t>(colour);
  out[3] = 0;
  std::size_t at = 4;
  std::string_view rest;  // the part of a wrapped back line still to write
  bool have_rest = false;

  for (int j = 0; j < box::kCardLines; ++j) {
    std::string_view text;
    if (have_rest) {
      text = rest;
      have_rest = false;
    } else {
      text = next_text();
      if (j < box::kFrontLines && text.size() > box::kLineWidth) text = text.substr(0, box::kLineWidth);
    }
    if (j == 0) {
      // Line 0 is always 50 characters.
      if (!text.empty()) std::memmove(out.data() + at, text.data(), text.size());
      std::memset(out.data() + at + text.size(), ' ', box::kLineWidth - text.size());
      at += box::kLineWidth;
      out[at++] = 0;
      continue;
    }
    if (text.size() > box::kLineWidth) {
      // Wrapped at the last blank among the first 51 characters, else cut at 50.
      const std::string_view head = text.substr(0, box::kLineWidth + 1);
      const std::size_t blank = head.rfind(' ');
      if (blank != std::string_view::npos) {
        rest = text.substr(blank + 1);
        text = text.substr(0, blank);
      } else {
        rest = text.substr(box::kLineWidth);
        text = text.substr(0, box::kLineWidth);
      }
      have_rest = true;
    }
    if (!text.empty()) std::memcpy(out.data() + at, text.data(), text.size());
    at += text.size();
    out[at++] = 0;
  }
  out[at++] = transfer::kCarriageReturn;
  out[at++] = transfer::kLineFeed;
  return at;
}

}  // namespace

std::size_t finish_card(TextInput& in, Field& scratch, const CardStart& card, int default_colour,
                        transfer::RecordBuffer& out) {
  const int named = first_field_colour(card);
  const bool first_is_line0 = named == 0;
  bool line_ended = card.line_ended;
  std::array<char, box::kLineWidth> line0{};
  bool first = true;
  const std::size_t length = build_record(first_is_line0 ? default_colour : named, [&]() -> std::string_view {
    if (std::exchange(first, false) && first_is_line0) {
      std::copy_n(card.first.begin(), card.first_length, line0.begin());
      return clean_line(line0.data(), card.first_length);
    }
    if (line_ended) return {};
    line_ended = read_field(in, scratch) != FieldEnd::comma;
    return clean_line(scratch.text.data(), scratch.length);
  }, out);
  if (!line_ended) skip_line(in);
  return length;
}

}  // namespace convert
