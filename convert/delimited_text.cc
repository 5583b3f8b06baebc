#include "convert/delimited_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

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

std::size_t encode_record_text(std::span<const std::uint8_t> record, std::uint8_t* const out) {
  // A record in good order is written from where it lies: line 0 without a
  // NUL, lines 1-23 of at most 50 characters each ended by its NUL.
  std::array<std::string_view, box::kCardLines> lines{};
  bool good = record.size() >= box::kMinCardData;
  const char* bytes = reinterpret_cast<const char*>(record.data());
  if (good) {
    lines[0] = std::string_view(bytes + box::kLine0Offset, box::kLineWidth);
    good = lines[0].find('\0') == std::string_view::npos;
  }
  // The NULs ending lines 1-23, found 16 bytes at a time.
  std::size_t start = box::kLinesOffset;
  int k = 1;
  std::size_t at = start;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (good && k < box::kCardLines && record.size() - at >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    while (mask != 0 && k < box::kCardLines) {
      const std::size_t nul = at + static_cast<std::size_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      if (nul - start > box::kLineWidth) break;
      const std::string_view line(bytes + start, nul - start);
      lines[static_cast<std::size_t>(k++)] = line.substr(0, last_non_blank(line));
      start = nul + 1;
    }
    if (at + 16 - start > box::kLineWidth + 1 && k < box::kCardLines) good = false;  // a line too long
    at += 16;
  }
  at = start;
#endif
  for (; good && k < box::kCardLines; ++k) {
    const std::size_t left = std::min<std::size_t>(record.size() - at, box::kLineWidth + 1);
    const void* nul = std::memchr(bytes + at, 0, left);
    if (nul == nullptr) {
      good = false;
      break;
    }
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(nul) - (bytes + at));
    lines[static_cast<std::size_t>(k)] = std::string_view(bytes + at, last_non_blank(std::string_view(bytes + at, length)));
    at += length + 1;
  }
  if (!good) {
    box::CardImage card;
    transfer::unpack_record(record, card);
    return encode_text_line(card, out);
  }
  std::uint8_t* p = out;
  p = put_field(p, colour_field(record[2] | (record[3] << 8)));
  *p++ = kComma;
  p = put_field(p, lines[0]);
  *p++ = kComma;
  int last = box::kCardLines - 1;
  while (last > 0 && lines[static_cast<std::size_t>(last)].empty()) --last;
  for (int k = 1; k <= last; ++k) {
    p = put_field(p, lines[static_cast<std::size_t>(k)]);
    if (k != box::kCardLines - 1) *p++ = kComma;
  }
  *p++ = transfer::kCarriageReturn;
  *p++ = transfer::kLineFeed;
  return static_cast<std::size_t>(p - out);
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

int first_field_colour(const CardStart& card) {
  std::array<char, box::kLineWidth> candidate{};
  for (std::size_t i = 0; i < card.first_length; ++i) {
    char c = card.first[i];
    if (c == '"') c = ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    candidate[i] = c;
  }
  return match_colour(trim_blanks(std::string_view(candidate.data(), card.first_length)));
}

std::size_t finish_card(TextInput& in, Field& scratch, const CardStart& card, int default_colour,
                        transfer::RecordBuffer& out) {
  const int named = first_field_colour(card);
  const bool first_is_line0 = named == 0;
  const int colour = first_is_line0 ? default_colour : named;
  out[0] = 0;
  out[1] = 0;
  out[2] = static_cast<std::uint8_t>(colour);
  out[3] = 0;
  std::size_t at = 4;
  bool line_ended = card.line_ended;
  std::array<char, box::kLineWidth> line0{};
  std::string_view rest;  // the part of a wrapped back line still to write
  bool have_rest = false;

  for (int j = 0; j < box::kCardLines; ++j) {
    std::string_view text;
    if (have_rest) {
      text = rest;
      have_rest = false;
    } else {
      if (j == 0 && first_is_line0) {
        std::copy_n(card.first.begin(), card.first_length, line0.begin());
        text = clean_line(line0.data(), card.first_length);
      } else if (!line_ended) {
        line_ended = read_field(in, scratch) != FieldEnd::comma;
        text = clean_line(scratch.text.data(), scratch.length);
      }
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
  if (!line_ended) skip_line(in);
  out[at++] = transfer::kCarriageReturn;
  out[at++] = transfer::kLineFeed;
  return at;
}

}  // namespace convert
