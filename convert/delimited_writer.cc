// The delimited text file written: a card's text line, and a transfer
// record's (in one pass when the record is in good order).
#include <array>
#include <cstring>
#include <string_view>

#include "convert/colour_names.h"
#include "convert/delimited_text.h"
#include "platform/byte_scan.h"
#include "transfer/transfer_format.h"
#include "transfer/transfer_reader.h"

namespace convert {

namespace {

constexpr std::uint8_t kQuote = '"';
constexpr std::uint8_t kComma = ',';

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

// The bits of the 16 bytes at p.
inline LineBits bits_16(const std::uint8_t* p) { return {platform::equal_16<0>(p), platform::equal_16<' '>(p)}; }

// The bits of the 64 bytes at p.
inline LineBits bits_64(const std::uint8_t* p) { return {platform::equal_64<0>(p), platform::equal_64<' '>(p)}; }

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
  // Its 50 bytes as the first 48 and the last 16.
  if ((platform::equal_16<0>(line0) | platform::equal_16<0>(line0 + 16) | platform::equal_16<0>(line0 + 32) |
       platform::equal_16<0>(line0 + box::kLineWidth - 16)) != 0)
    return 0;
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

}  // namespace convert
