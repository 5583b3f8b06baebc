#include "convert/delimited_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/colour_names.h"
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
#if defined(__SSE2__)
  const __m128i controls = _mm_set1_epi8(0x1F);
  const __m128i quote = _mm_set1_epi8(static_cast<char>(kQuote));
  const __m128i comma = _mm_set1_epi8(static_cast<char>(kComma));
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, controls), v);
    const __m128i hit = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, comma)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && !stops_field(*p)) ++p;
  return p;
}

std::size_t last_non_blank(std::string_view line) {
  std::size_t n = line.size();
  while (n > 0 && line[n - 1] == ' ') --n;
  return n;
}

std::uint8_t* put(std::uint8_t* out, std::string_view text) {
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

std::uint8_t* put_field(std::uint8_t* out, std::string_view text) {
  *out++ = kQuote;
  out = put(out, text);
  *out++ = kQuote;
  return out;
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
#if defined(__SSE2__)
  const __m128i controls = _mm_set1_epi8(0x1F);
  const __m128i quote = _mm_set1_epi8(static_cast<char>(kQuote));
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, controls), v), _mm_cmpeq_epi8(v, quote));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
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

std::size_t encode_text_line(const box::CardImage& card, std::uint8_t* const out) {
  std::uint8_t* p = out;
  p = put_field(p, colour_field(card.colour));
  *p++ = kComma;
  p = put_field(p, card.line(0));
  *p++ = kComma;
  int last = 0;
  for (int k = box::kCardLines - 1; k >= 1; --k) {
    if (last_non_blank(card.line(k)) != 0) {
      last = k;
      break;
    }
  }
  for (int k = 1; k <= last; ++k) {
    const std::string_view line = card.line(k);
    p = put_field(p, line.substr(0, last_non_blank(line)));
    if (k != box::kCardLines - 1) *p++ = kComma;
  }
  *p++ = transfer::kCarriageReturn;
  *p++ = transfer::kLineFeed;
  return static_cast<std::size_t>(p - out);
}

std::size_t encode_text_line(const box::CardImage& card, TextLine& out) { return encode_text_line(card, out.data()); }

namespace {

// The text line of a record in good order (line 0 without a NUL, lines 1-23
// of at most 50 characters each ended by its NUL), made in one pass over the
// record straight at `out`: each line is copied 16 bytes at a time while its
// NUL is looked for, then its trailing blanks are taken back. Returns 0 for a
// record in any other order.
std::size_t encode_good_record(std::span<const std::uint8_t> record, std::uint8_t* const out) {
  const std::uint8_t* const bytes = record.data();
  const std::size_t size = record.size();
  if (size < box::kMinCardData) return 0;
  const std::uint8_t* const line0 = bytes + box::kLine0Offset;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  {
    const __m128i nuls = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(load(line0), zero), _mm_cmpeq_epi8(load(line0 + 16), zero)),
        _mm_or_si128(_mm_cmpeq_epi8(load(line0 + 32), zero), _mm_cmpeq_epi8(load(line0 + box::kLineWidth - 16), zero)));
    if (_mm_movemask_epi8(nuls) != 0) return 0;
  }
#else
  if (std::memchr(line0, 0, box::kLineWidth) != nullptr) return 0;
#endif
  std::uint8_t* p = put_field(out, colour_field(record[2] | (record[3] << 8)));
  *p++ = kComma;
  *p++ = kQuote;
  std::memcpy(p, line0, box::kLineWidth);
  p += box::kLineWidth;
  *p++ = kQuote;
  *p++ = kComma;
  std::uint8_t* const limit = out + kMaxTextLine;
  std::uint8_t* kept = p;  // the end of the fields up to the last line not blank
  std::size_t at = box::kLinesOffset;
  for (int k = 1; k < box::kCardLines; ++k) {
    *p++ = kQuote;
    const std::uint8_t* const from = bytes + at;
    std::uint8_t* const text = p;
    std::size_t length = 0;  // up to the NUL
    std::size_t off = 0;
    bool found = false;
#if defined(__SSE2__)
    // Whole pieces of 16 while they lie inside the record and the room.
    for (;; off += 16) {
      if (off > box::kLineWidth) return 0;
      if (size - at - off < 16 || limit - (text + off) < 16) break;
      const __m128i v = load(from + off);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(text + off), v);
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
      if (mask != 0) {
        length = off + static_cast<std::size_t>(__builtin_ctz(mask));
        found = true;
        break;
      }
    }
#endif
    if (!found) {
      // The rest one byte at a time.
      const std::size_t stop = std::min<std::size_t>(size - at, box::kLineWidth + 1);
      std::size_t i = off;
      while (i < stop && from[i] != 0) {
        text[i] = from[i];
        ++i;
      }
      if (i == stop) return 0;
      length = i;
    }
    if (length > box::kLineWidth) return 0;
    at += length + 1;
    while (length > 0 && from[length - 1] == ' ') --length;
    p = text + length;
    *p++ = kQuote;
    if (k != box::kCardLines - 1) *p++ = kComma;
    if (length != 0) kept = p;
  }
  p = kept;
  *p++ = transfer::kCarriageReturn;
  *p++ = transfer::kLineFeed;
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t encode_record_text(std::span<const std::uint8_t> record, std::uint8_t* const out) {
  if (const std::size_t n = encode_good_record(record, out); n != 0) return n;
  // Any other record: the text line of the card unpacking it gives (the
  // lines before a faulty one stand).
  box::CardImage card;
  transfer::unpack_record(record, card);
  return encode_text_line(card, out);
}

std::size_t encode_record_text(std::span<const std::uint8_t> record, TextLine& out) {
  return encode_record_text(record, out.data());
}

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

namespace {

// The colour a first field's text names when it is exactly a colour's own
// name (the usual case), else that match_colour gives.
int colour_named(std::string_view candidate) {
  struct Own {
    std::string_view name;
    int code;
  };
  static const std::array<Own, kColourCount> own = [] {
    std::array<Own, kColourCount> names{};
    for (int code = 1; code <= kColourCount; ++code)
      names[static_cast<std::size_t>(code - 1)] = {colour_field(code), match_colour(colour_field(code))};
    return names;
  }();
  for (const Own& o : own)
    if (candidate.size() == o.name.size() && candidate == o.name) return o.code;
  return match_colour(candidate);
}

}  // namespace

int first_field_colour(const CardStart& card) {
  std::array<char, box::kLineWidth> candidate{};
  for (std::size_t i = 0; i < card.first_length; ++i) {
    char c = card.first[i];
    if (c == '"') c = ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    candidate[i] = c;
  }
  return colour_named(trim_blanks(std::string_view(candidate.data(), card.first_length)));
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

std::size_t plain_card(TextInput& in, int default_colour, transfer::RecordBuffer& out) {
  const std::size_t held = static_cast<std::size_t>(in.end - in.at);
  if (held == 0) return 0;
  const auto* lf = static_cast<const std::uint8_t*>(std::memchr(in.at, transfer::kLineFeed, held));
  if (lf == nullptr) return 0;
  const std::uint8_t* p = in.at;
  const std::uint8_t* end = lf > p && lf[-1] == transfer::kCarriageReturn ? lf - 1 : lf;
  // A longer line may hold a field the field reader would cut short.
  if (static_cast<std::size_t>(end - p) > box::kLineWidth * box::kCardLines) return 0;
  bool odd = false;
  bool more = true;  // fields are left on the line
  // The next field's text between its quotes; `odd` set for anything but a
  // quoted text of plain bytes followed by a comma or the line end.
  const auto next_field = [&]() -> std::string_view {
    if (!more) return {};
    if (p == end) {  // after a final comma
      more = false;
      return {};
    }
    if (*p != kQuote) {
      odd = true;
      more = false;
      return {};
    }
    const std::uint8_t* close = quoted_run_end(p + 1, end);
    if (close == end || *close != kQuote || (close + 1 != end && close[1] != kComma)) {
      odd = true;
      more = false;
      return {};
    }
    const std::string_view text(reinterpret_cast<const char*>(p + 1), static_cast<std::size_t>(close - p - 1));
    if (close + 1 == end) {
      more = false;
      p = end;
    } else {
      p = close + 2;
    }
    return text;
  };
  const std::string_view first = next_field();
  // A first field cut at 50 by the reader goes the slow way.
  if (odd || first.size() + 2 > box::kLineWidth) return 0;
  const std::string_view first_text = trim_blanks(first);
  std::array<char, box::kLineWidth> candidate{};
  for (std::size_t i = 0; i < first_text.size(); ++i) {
    const char c = first_text[i];
    candidate[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const int named = colour_named(std::string_view(candidate.data(), first_text.size()));
  bool first_pending = named == 0;
  const std::size_t length = build_record(named == 0 ? default_colour : named, [&]() -> std::string_view {
    if (std::exchange(first_pending, false)) return first_text;
    return trim_blanks(next_field());
  }, out);
  if (odd) return 0;
  // Fields past line 23 are passed over, unless a SUB among them ends the input.
  if (more && p != end && std::memchr(p, transfer::kEndOfFile, static_cast<std::size_t>(lf - p)) != nullptr) return 0;
  in.at = lf + 1;
  return length;
}

}  // namespace convert
