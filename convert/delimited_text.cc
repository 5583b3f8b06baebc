#include "convert/delimited_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 where the processor has it, chosen as the program runs.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KARTOS_DELIMITED_AVX2 1
#include <immintrin.h>
#else
#define KARTOS_DELIMITED_AVX2 0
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

// A line of a record is looked at 16 bytes at a time, or 64 when its NUL
// is not among the first 16.
constexpr std::size_t kRecordPiece = 64;
static_assert(kRecordPiece >= box::kLineWidth + 1);

struct LineBits {
  std::uint64_t nuls = 0;    // bit i: byte i is a NUL
  std::uint64_t blanks = 0;  // bit i: byte i is a blank
};

#if defined(__SSE2__)
inline LineBits bits_of(__m128i v) {
  return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))))};
}
#endif

// The bits of the 16 bytes at p.
inline LineBits bits_16(const std::uint8_t* p) {
#if defined(__SSE2__)
  return bits_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
#else
  LineBits m;
  for (std::size_t i = 0; i < 16; ++i) {
    m.nuls |= static_cast<std::uint64_t>(p[i] == 0) << i;
    m.blanks |= static_cast<std::uint64_t>(p[i] == ' ') << i;
  }
  return m;
#endif
}

// The bits of the 64 bytes at p.
inline LineBits bits_64(const std::uint8_t* p) {
  const LineBits a = bits_16(p), b = bits_16(p + 16), c = bits_16(p + 32), d = bits_16(p + 48);
  return {a.nuls | b.nuls << 16 | c.nuls << 32 | d.nuls << 48, a.blanks | b.blanks << 16 | c.blanks << 32 | d.blanks << 48};
}

// One line's field text at `to` from its bytes at `from` (64 to read): the
// line's length up to its NUL (none among the first 51 gives a length past
// 50), and the end of its text without trailing blanks. `Room` says the
// output has 64 bytes at `to`; without it only the text is written.
struct LineText {
  unsigned length = 0;
  std::uint8_t* end = nullptr;
};

template <bool Room>
[[gnu::always_inline]] inline LineText put_record_line(const std::uint8_t* from, std::uint8_t* to) {
  constexpr std::uint64_t kNulPlaces = (std::uint64_t{1} << (box::kLineWidth + 1)) - 1;
  LineBits m = bits_16(from);
  if (m.nuls == 0) {
    m = bits_64(from);
    m.nuls &= kNulPlaces;
    if (m.nuls == 0) return {box::kLineWidth + 1, to};
    if constexpr (Room) std::memcpy(to, from, kRecordPiece);
  } else if constexpr (Room) {
    std::memcpy(to, from, 16);
  }
  const unsigned length = static_cast<unsigned>(__builtin_ctzll(m.nuls));
  const std::uint64_t text = ~m.blanks & ((std::uint64_t{1} << length) - 1);
  const std::size_t shown = text == 0 ? 0 : static_cast<std::size_t>(64 - __builtin_clzll(text));
  if constexpr (!Room) std::memcpy(to, from, shown);
  return {length, to + shown};
}

// Lines 1-22 each have 64 bytes of room for their text: line 22's text starts
// at most after the colour name (of at most 12), line 0 and 21 full lines,
// each quoted with its comma.
constexpr std::size_t kLine22Text = 1 + 12 + 1 + 1 + 52 + 1 + 21 * 53 + 1;
static_assert(kLine22Text + kRecordPiece <= kMaxTextLine);

// The text line of a record in good order (line 0 without a NUL, lines 1-23
// of at most 50 characters each ended by its NUL), made in one pass over the
// record straight at `out`: each line's first 16 bytes, or all 64, give its
// NUL and its blanks as bits, the text is copied in one piece of 16 or 64
// (line 23 byte for byte, as the room may end sooner), and its trailing
// blanks are left out by where the last other byte stands. A line within 64
// bytes of the record's end is read in a copy of the record's last 64 bytes
// followed by bytes that are no NUL. Returns 0 for a record in any other
// order.
std::size_t encode_good_record(std::span<const std::uint8_t> record, std::uint8_t* const out) {
  const std::uint8_t* const bytes = record.data();
  const std::size_t size = record.size();
  if (size < box::kMinCardData) return 0;
  static_assert(box::kMinCardData >= kRecordPiece);
  const std::uint8_t* const line0 = bytes + box::kLine0Offset;
#if defined(__SSE2__)
  {
    const __m128i zero = _mm_setzero_si128();
    const auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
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
  std::uint8_t* kept = p;  // the end of the fields up to the last line not blank
  std::array<std::uint8_t, 2 * kRecordPiece> tail;
  std::memcpy(tail.data(), bytes + size - kRecordPiece, kRecordPiece);
  std::memset(tail.data() + kRecordPiece, 0xFF, kRecordPiece);
  const auto from = [&](std::size_t at) {
    const std::size_t left = size - at;
    return left >= kRecordPiece ? bytes + at : tail.data() + (kRecordPiece - left);
  };
  std::size_t at = box::kLinesOffset;
  int k = 1;
  // Lines 1-22 while 64 bytes of the record are left, then from the copy.
  for (; k < box::kCardLines - 1 && size - at >= kRecordPiece; ++k) {
    *p++ = kQuote;
    const LineText t = put_record_line<true>(bytes + at, p);
    if (t.length > box::kLineWidth) return 0;
    at += t.length + 1;
    const bool shown = t.end != p;
    p = t.end;
    *p++ = kQuote;
    *p++ = kComma;
    kept = shown ? p : kept;
  }
  for (; k < box::kCardLines - 1; ++k) {
    *p++ = kQuote;
    const LineText t = put_record_line<true>(tail.data() + (kRecordPiece - (size - at)), p);
    if (t.length > box::kLineWidth) return 0;
    at += t.length + 1;
    const bool shown = t.end != p;
    p = t.end;
    *p++ = kQuote;
    *p++ = kComma;
    kept = shown ? p : kept;
  }
  *p++ = kQuote;
  const LineText t = put_record_line<false>(from(at), p);
  if (t.length > box::kLineWidth) return 0;
  if (t.end != p) kept = t.end + 1;
  p = t.end;
  *p++ = kQuote;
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

// The longest padded colour name.
std::size_t longest_padded_name() {
  std::size_t n = 0;
  for (int code = 1; code <= kColourCount; ++code) n = std::max(n, padded_colour_name(code).size());
  return n;
}

// The colour a first field's text names when it is exactly a colour's own
// name (the usual case), else that match_colour gives. A text longer than
// any padded name and without pattern characters (a first field that is
// line 0, as a rule) names none.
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
  static const std::size_t longest = longest_padded_name();
  for (const Own& o : own)
    if (candidate.size() == o.name.size() && candidate == o.name) return o.code;
  if (candidate.size() > longest &&
      std::none_of(candidate.begin(), candidate.end(), [](char c) { return c == '?' || c == '*' || c == '+' || c == '\\'; }))
    return 0;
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

namespace {

// ---- The usual text line in one pass ----------------------------------------
//
// The line is looked at 64 bytes at a time, giving a bit for each quote and
// its first CR, LF, SUB or NUL, which must be its CR LF or its LF (a SUB, a
// NUL, a CR inside sends the line to the field reader; other control bytes
// are field text). The fields are then walked from quote to quote (or comma
// to comma, for fields without quotes), and each line's text is copied in
// one fixed piece of 64 bytes of which only its own count.

// The usual line holds at most 24 fields of 50 characters, its CR LF aside.
constexpr std::size_t kPlainLineMax = box::kLineWidth * box::kCardLines;
constexpr std::size_t kBlock = 64;
// The line's first special byte lies in the first kScanBlocks blocks.
constexpr std::size_t kScanBlocks = kPlainLineMax / kBlock + 1;
// The bytes read from the line's start: the blocks, and a piece of 64 from any
// field's text (each starts at most at the line's end).
constexpr std::size_t kPlainReadable = (kScanBlocks + 1) * kBlock;
static_assert(kPlainReadable >= kPlainLineMax + 2 + kBlock);
// A line's text is copied 64 bytes at a time while the record has the room.
constexpr std::size_t kLinePiece = 64;
static_assert(kLinePiece >= box::kLineWidth + 1);

// The bytes that end a line or a field otherwise than its quotes and commas
// do: CR, LF, SUB, NUL. Other control bytes are plain field text.
inline bool special_byte(std::uint8_t b) {
  return b == transfer::kCarriageReturn || b == transfer::kLineFeed || b == transfer::kEndOfFile || b == 0;
}

// Bit i: byte i of the 64 at p is special.
inline std::uint64_t special_bytes(const std::uint8_t* p) {
  std::uint64_t m = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(transfer::kCarriageReturn));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(transfer::kLineFeed));
  const __m128i sub = _mm_set1_epi8(static_cast<char>(transfer::kEndOfFile));
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, sub), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
    m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * i);
  }
#else
  for (std::size_t i = 0; i < kBlock; ++i) m |= static_cast<std::uint64_t>(special_byte(p[i])) << i;
#endif
  return m;
}

struct BlockMasks {
  std::uint64_t quotes = 0;    // bit i: byte i is a double quote
  std::uint64_t specials = 0;  // bit i: byte i is special
};

// A block's masks; its special bytes are looked for one by one only when it
// holds a control byte (the block holding the line's end, as a rule).
inline BlockMasks block_masks(const std::uint8_t* p) {
  BlockMasks m;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8(static_cast<char>(kQuote));
  const __m128i top = _mm_set1_epi8(0x1F);
  __m128i any_control = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    m.quotes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)))) << (16 * i);
    any_control = _mm_or_si128(any_control, _mm_cmpeq_epi8(_mm_min_epu8(v, top), v));
  }
  if (_mm_movemask_epi8(any_control) != 0) m.specials = special_bytes(p);
#else
  for (std::size_t i = 0; i < kBlock; ++i) {
    m.quotes |= static_cast<std::uint64_t>(p[i] == kQuote) << i;
    m.specials |= static_cast<std::uint64_t>(special_byte(p[i])) << i;
  }
#endif
  return m;
}

// The position of the last blank among t[0, 51), or -1; t has 64 bytes to read.
inline int last_blank_in_51(const std::uint8_t* t) {
  std::uint64_t blanks = 0;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * i));
    blanks |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)))) << (16 * i);
  }
#else
  for (std::size_t i = 0; i < kBlock; ++i) blanks |= static_cast<std::uint64_t>(t[i] == ' ') << i;
#endif
  blanks &= (std::uint64_t{1} << (box::kLineWidth + 1)) - 1;
  return blanks == 0 ? -1 : 63 - __builtin_clzll(blanks);
}

// Line 0 at `to`: the text (at most 50 characters, 64 bytes to read) filled
// with blanks to 50 and its NUL; writes 64 bytes.
inline void put_line0(std::uint8_t* to, const std::uint8_t* text, std::size_t n) {
#if defined(__SSE2__)
  const __m128i count = _mm_set1_epi8(static_cast<char>(n));
  const __m128i blanks = _mm_set1_epi8(' ');
  __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * i));
    const __m128i keep = _mm_cmpgt_epi8(count, index);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * i), _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, blanks)));
    index = _mm_add_epi8(index, _mm_set1_epi8(16));
  }
#else
  std::memcpy(to, text, n);
  std::memset(to + n, ' ', box::kLineWidth - n);
#endif
  to[box::kLineWidth] = 0;
}

// One line of text (at most 50 characters, 64 bytes to read) and its NUL at
// `at` of the record: copied in one piece of 64 bytes while the record has
// the room, as it has for lines 1-22.
inline void put_line(transfer::RecordBuffer& out, std::size_t& at, const std::uint8_t* text, std::size_t n) {
  if (out.size() - at >= kLinePiece) {
    std::memcpy(out.data() + at, text, kLinePiece);
  } else {
    std::memcpy(out.data() + at, text, n);
  }
  at += n;
  out[at++] = 0;
}

// Line j starts at most at 55 + 51 (j - 1).
constexpr std::size_t kLineStartMax(int j) { return box::kLinesOffset + static_cast<std::size_t>(j - 1) * (box::kLineWidth + 1); }
static_assert(kLineStartMax(box::kCardLines - 2) + kLinePiece <= transfer::kMaxEncodedRecord);

inline void put_line_with_room(std::uint8_t* to, const std::uint8_t* text) { std::memcpy(to, text, kLinePiece); }

// The colour an exact upper-case colour name names (`t` has 8 bytes to read),
// else that colour_named gives for the upper-cased text.
int plain_colour(const std::uint8_t* t, std::size_t n) {
  if (n == 0) return 0;
  struct Own {
    std::uint64_t key;  // the name's bytes, the first in the low byte
    int code;
  };
  static const std::array<Own, kColourCount> own = [] {
    std::array<Own, kColourCount> names{};
    for (int code = 1; code <= kColourCount; ++code) {
      const std::string_view name = colour_field(code);
      std::uint64_t key = 0;
      for (std::size_t i = 0; i < name.size(); ++i) key |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(name[i])) << (8 * i);
      names[static_cast<std::size_t>(code - 1)] = {key, match_colour(name)};
    }
    return names;
  }();
  if (n <= 8) {
    std::uint64_t v;
    std::memcpy(&v, t, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    if (n < 8) v &= (std::uint64_t{1} << (8 * n)) - 1;
    // The text has no NUL, so equal keys mean equal lengths too.
    int code = 0;
    for (const Own& o : own) code = v == o.key ? o.code : code;
    if (code != 0) return code;
  }
  std::array<char, box::kLineWidth> candidate{};
  for (std::size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(t[i]);
    candidate[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return colour_named(std::string_view(candidate.data(), n));
}

// The quote bits of a line's blocks up to the one holding its first special
// byte: how many blocks that is (0 when none of the first kScanBlocks holds
// one) and where that byte is.
struct LineScan {
  std::size_t blocks = 0;
  std::size_t stop = 0;
};

inline LineScan scan_blocks(const std::uint8_t* base, std::uint64_t* quotes) {
  for (std::size_t b = 0; b < kScanBlocks; ++b) {
    const BlockMasks m = block_masks(base + b * kBlock);
    quotes[b] = m.quotes;
    if (m.specials != 0) return {b + 1, b * kBlock + static_cast<std::size_t>(__builtin_ctzll(m.specials))};
  }
  return {};
}

#if KARTOS_DELIMITED_AVX2
// The same 32 bytes at a time, where the processor has AVX2.
[[gnu::target("avx2")]] LineScan scan_blocks_avx2(const std::uint8_t* base, std::uint64_t* quotes) {
  const __m256i quote = _mm256_set1_epi8(static_cast<char>(kQuote));
  const __m256i top = _mm256_set1_epi8(0x1F);
  for (std::size_t b = 0; b < kScanBlocks; ++b) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + b * kBlock));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + b * kBlock + 32));
    quotes[b] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, quote))) |
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, quote)))) << 32;
    const __m256i control_lo = _mm256_cmpeq_epi8(_mm256_min_epu8(lo, top), lo);
    const __m256i control_hi = _mm256_cmpeq_epi8(_mm256_min_epu8(hi, top), hi);
    const __m256i controls = _mm256_or_si256(control_lo, control_hi);
    if (!_mm256_testz_si256(controls, controls)) {
      const __m256i cr = _mm256_set1_epi8(static_cast<char>(transfer::kCarriageReturn));
      const __m256i lf = _mm256_set1_epi8(static_cast<char>(transfer::kLineFeed));
      const __m256i sub = _mm256_set1_epi8(static_cast<char>(transfer::kEndOfFile));
      const __m256i nul = _mm256_setzero_si256();
      const __m256i special_lo = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(lo, cr), _mm256_cmpeq_epi8(lo, lf)),
                                                 _mm256_or_si256(_mm256_cmpeq_epi8(lo, sub), _mm256_cmpeq_epi8(lo, nul)));
      const __m256i special_hi = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(hi, cr), _mm256_cmpeq_epi8(hi, lf)),
                                                 _mm256_or_si256(_mm256_cmpeq_epi8(hi, sub), _mm256_cmpeq_epi8(hi, nul)));
      const std::uint64_t specials =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(special_lo)) |
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(special_hi))) << 32;
      if (specials != 0)
        return {b + 1, b * kBlock + static_cast<std::size_t>(__builtin_ctzll(specials))};
    }
  }
  return {};
}
#endif

#if KARTOS_DELIMITED_AVX2
bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
bool wide = has_avx2();
#endif

inline LineScan scan_line(const std::uint8_t* base, std::uint64_t* quotes) {
#if KARTOS_DELIMITED_AVX2
  if (wide) return scan_blocks_avx2(base, quotes);
#endif
  return scan_blocks(base, quotes);
}

}  // namespace

bool set_wide_scan(bool on) {
#if KARTOS_DELIMITED_AVX2
  wide = on && has_avx2();
  return wide;
#else
  (void)on;
  return false;
#endif
}

namespace {

// Some of the quote bits of the line from position p on: bit i for p + i,
// at least the 57 first (quotes has a zero word after the line's last block).
inline std::uint64_t quotes_from(const std::uint64_t* quotes, std::size_t p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(quotes) + p / 8, sizeof w);
    return w >> (p % 8);
  } else {
    const std::size_t b = p / kBlock;
    const unsigned off = static_cast<unsigned>(p % kBlock);
    return (quotes[b] >> off) | ((quotes[b + 1] << 1) << (63 - off));
  }
}

// The first quote at p or after, for a field longer than 55 characters, or
// SIZE_MAX when the line has none.
[[gnu::noinline]] std::size_t far_quote(const std::uint64_t* quotes, std::size_t blocks, std::size_t p) {
  std::size_t b = p / kBlock;
  std::uint64_t bits = quotes[b] & (~std::uint64_t{0} << (p % kBlock));
  while (bits == 0) {
    if (++b == blocks) return SIZE_MAX;
    bits = quotes[b];
  }
  return b * kBlock + static_cast<std::size_t>(__builtin_ctzll(bits));
}

enum class Next : std::uint8_t { field, none, odd };

// The walk over a line's fields: quotes holds its quote bits (none at its
// end or after), `end` is where its text ends (at its CR or LF).
struct PlainLine {
  const std::uint8_t* base = nullptr;
  const std::uint64_t* quotes = nullptr;
  std::size_t blocks = 0;
  std::size_t end = 0;
};

// The comma bits of a line's blocks and a bit at its end, made at its first
// field without quotes.
struct CommaBits {
  std::uint64_t* bits = nullptr;
  bool made = false;
};

// The comma bits of the line's blocks, none past its end but a bit at it,
// and a zero word after them.
void find_commas(const std::uint8_t* base, std::size_t blocks, std::size_t end, std::uint64_t* commas) {
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::uint8_t* p = base + b * kBlock;
    std::uint64_t m = 0;
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(static_cast<char>(kComma));
    for (int i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)))) << (16 * i);
    }
#else
    for (std::size_t i = 0; i < kBlock; ++i) m |= static_cast<std::uint64_t>(p[i] == kComma) << i;
#endif
    commas[b] = m;
  }
  const std::uint64_t end_bit = std::uint64_t{1} << (end % kBlock);
  commas[blocks - 1] = (commas[blocks - 1] & (end_bit - 1)) | end_bit;
  commas[blocks] = 0;
}

// The first comma or quote at `at` or after, or the line's end (a special
// byte) when none comes first; the line has 64 bytes to read past its end.
inline std::size_t unquoted_end(const std::uint8_t* base, std::size_t at) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8(static_cast<char>(kQuote));
  const __m128i comma = _mm_set1_epi8(static_cast<char>(kComma));
  const __m128i top = _mm_set1_epi8(0x1F);
  for (;; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, comma)));
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
      // Control bytes other than the special ones are field text.
      const std::size_t p = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (base[p] >= 0x20 || special_byte(base[p])) [[likely]]
        return p;
    }
  }
#else
  while (base[at] != kQuote && base[at] != kComma && !special_byte(base[at])) ++at;
  return at;
#endif
}

// The field starting at `at`: its text [from, to) (between its quotes when
// it is quoted), and `at` moved past its comma. `none` at the line's end,
// `odd` for anything but a quoted text followed by a comma or the end, or a
// text without quotes.
inline Next plain_field(const PlainLine& l, CommaBits& commas, std::size_t& at, std::size_t& from, std::size_t& to) {
  if (l.base[at] != kQuote) [[unlikely]] {
    if (at == l.end) return Next::none;
    // A field without quotes, up to its comma or the line's end (or a quote
    // that makes it odd); a field longer than 55 characters is looked along.
    if (!commas.made) {
      find_commas(l.base, l.blocks, l.end, commas.bits);
      commas.made = true;
    }
    const std::uint64_t w = quotes_from(commas.bits, at) | quotes_from(l.quotes, at);
    const std::size_t stop = w != 0 ? at + static_cast<std::size_t>(__builtin_ctzll(w)) : unquoted_end(l.base, at);
    if (l.base[stop] == kQuote) return Next::odd;
    from = at;
    to = stop;
    at = stop == l.end ? stop : stop + 1;
    return Next::field;
  }
  std::size_t close;
  if (const std::uint64_t w = quotes_from(l.quotes, at + 1); w != 0) [[likely]] {
    close = at + 1 + static_cast<std::size_t>(__builtin_ctzll(w));
  } else {
    close = far_quote(l.quotes, l.blocks, at + 1);
    if (close == SIZE_MAX) return Next::odd;
  }
  from = at + 1;
  to = close;
  if (l.base[close + 1] == kComma) [[likely]] {
    at = close + 2;
  } else {
    if (close + 1 != l.end) return Next::odd;
    at = l.end;
  }
  return Next::field;
}

inline void trim_field(const std::uint8_t* base, std::size_t& from, std::size_t& to) {
  while (from < to && base[from] == ' ') ++from;
  while (to > from && base[to - 1] == ' ') --to;
}

// A back line longer than 50 characters at line j, written at `at`: wrapped
// at its last blank within 51 characters, else cut at 50, onto the lines
// after it while the card has them.
struct Wrapped {
  int next_line;     // the line after the last one written
  std::size_t at;    // where it starts
};

[[gnu::noinline]] Wrapped put_wrapped(transfer::RecordBuffer& out, std::size_t at, const std::uint8_t* text, std::size_t n,
                                      int j) {
  for (;;) {
    if (n <= box::kLineWidth) {
      put_line(out, at, text, n);
      return {j + 1, at};
    }
    const int blank = last_blank_in_51(text);
    const std::size_t cut = blank >= 0 ? static_cast<std::size_t>(blank) : box::kLineWidth;
    put_line(out, at, text, cut);
    if (++j == box::kCardLines) return {j, at};
    const std::size_t skip = blank >= 0 ? cut + 1 : cut;
    text += skip;
    n -= skip;
  }
}

}  // namespace

std::size_t plain_card(TextInput& in, int default_colour, transfer::RecordBuffer& out) {
  const std::size_t held = static_cast<std::size_t>(in.end - in.at);
  if (held == 0) return 0;
  // Near the input's end the line is read from a copy filled out with NULs
  // (a NUL where its LF should be sends it to the field reader).
  std::array<std::uint8_t, kPlainReadable> tail;
  const std::uint8_t* base = in.at;
  if (held < kPlainReadable) {
    std::memcpy(tail.data(), in.at, held);
    std::memset(tail.data() + held, 0, kPlainReadable - held);
    base = tail.data();
  }
  std::array<std::uint64_t, kScanBlocks + 1> quotes;
  const LineScan scan = scan_line(base, quotes.data());
  const std::size_t blocks = scan.blocks;
  const std::size_t stop = scan.stop;  // the first special byte
  if (blocks == 0) return 0;
  // A longer line may hold a field the field reader would cut short.
  if (stop > kPlainLineMax) return 0;
  const std::size_t lf = base[stop] == transfer::kCarriageReturn ? stop + 1 : stop;
  if (base[lf] != transfer::kLineFeed) return 0;
  quotes[blocks - 1] &= (std::uint64_t{1} << (stop % kBlock)) - 1;
  quotes[blocks] = 0;

  const PlainLine l{base, quotes.data(), blocks, stop};
  std::array<std::uint64_t, kScanBlocks + 1> comma_bits;
  CommaBits commas{comma_bits.data()};
  std::size_t next = 0;  // the next field's opening quote
  std::size_t from = 0;
  std::size_t to = 0;
  const Next first = plain_field(l, commas, next, from, to);
  if (first == Next::odd) return 0;
  // The field reader keeps the first field's first 50 bytes: a quoted one
  // cut short (its quotes are among them) goes the slow way.
  if (base[0] == kQuote && to - from + 2 > box::kLineWidth) return 0;
  to = std::min<std::size_t>(to, from + box::kLineWidth);
  trim_field(base, from, to);
  const int named = plain_colour(base + from, to - from);
  out[0] = 0;
  out[1] = 0;
  out[2] = static_cast<std::uint8_t>(named == 0 ? default_colour : named);
  out[3] = 0;
  if (named != 0) {
    // Line 0 is the next field: its leading blanks go, and it is cut at 50
    // (its trailing blanks may stay, line 0 is filled with blanks anyway).
    const Next r = plain_field(l, commas, next, from, to);
    if (r == Next::odd) return 0;
    if (r == Next::none) from = to = 0;
    while (from < to && base[from] == ' ') ++from;
    to = std::min<std::size_t>(to, from + box::kLineWidth);
  }
  put_line0(out.data() + box::kLine0Offset, base + from, to - from);
  std::size_t at = box::kLinesOffset;
  int j = 1;
  Next r = Next::field;
  for (;;) {
    r = plain_field(l, commas, next, from, to);
    if (r != Next::field) [[unlikely]]
      break;
    // (An empty field's text is framed by its own quotes or commas.)
    if ((base[from] == ' ') | (base[to - 1] == ' ')) [[unlikely]]
      trim_field(base, from, to);
    std::size_t n = to - from;
    if (n > box::kLineWidth || j == box::kCardLines - 1) [[unlikely]] {
      if (j >= box::kFrontLines) {
        const Wrapped w = put_wrapped(out, at, base + from, n, j);
        j = w.next_line;
        at = w.at;
        if (j == box::kCardLines) break;
        continue;
      }
      n = box::kLineWidth;
    }
    put_line_with_room(out.data() + at, base + from);
    at += n;
    out[at++] = 0;
    ++j;
  }
  if (r == Next::odd) return 0;
  if (j < box::kCardLines) {
    // The lines left are empty.
    static_assert(kLineStartMax(box::kCardLines - 1) + 32 <= transfer::kMaxEncodedRecord);
    std::memset(out.data() + at, 0, 32);
    at += static_cast<std::size_t>(box::kCardLines - j);
  }
  out[at++] = transfer::kCarriageReturn;
  out[at++] = transfer::kLineFeed;
  in.at += lf + 1;
  return at;
}

}  // namespace convert
