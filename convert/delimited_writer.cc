// The delimited text file written: a card's text line, and a transfer
// record's (in one pass when the record is in good order).
#include <array>
#include <bit>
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

// The bytes of a record's lines 1-23 as bits, 64 bytes a word (bit i of word
// w for the byte 64 w + i after line 0's NUL): its NULs, and its text (bytes
// neither NUL nor blank). A word of none follows the last, so any 64 bits
// from a byte's place on can be read in one piece.
constexpr std::size_t kRecordPiece = 64;
constexpr std::size_t kLineWords = (box::kMaxCardData - box::kLinesOffset) / kRecordPiece + 1;

struct LineBits {
  std::array<std::uint64_t, kLineWords + 1> nuls;
  std::array<std::uint64_t, kLineWords + 1> text;
  std::size_t words = 0;
};

// The bits of the 64 bytes at p, into word w.
[[gnu::always_inline]] inline void bits_at(const std::uint8_t* p, LineBits& b, std::size_t w) {
  const std::uint64_t nuls = platform::equal_64<0>(p);
  b.nuls[w] = nuls;
  b.text[w] = ~(nuls | platform::equal_64<' '>(p));
}

// The same 32 bytes a step.
KARTOS_WIDE_SCAN void bits_wide(const std::uint8_t* p, std::size_t whole, LineBits& b) {
  for (std::size_t w = 0; w < whole; ++w, p += kRecordPiece) {
    const std::uint64_t nuls = platform::wide::equal_64<0>(p);
    b.nuls[w] = nuls;
    b.text[w] = ~(nuls | platform::wide::equal_64<' '>(p));
  }
}

// The bits of the `n` bytes at p (the last word's from a copy filled out
// with bytes that are no NUL).
void line_bits(const std::uint8_t* p, std::size_t n, LineBits& b) {
  const std::size_t whole = n / kRecordPiece;
  if (platform::wide_scan()) {
    bits_wide(p, whole, b);
  } else {
    for (std::size_t w = 0; w < whole; ++w) bits_at(p + w * kRecordPiece, b, w);
  }
  b.words = whole;
  if (const std::size_t left = n % kRecordPiece; left != 0) {
    std::array<std::uint8_t, kRecordPiece> last;
    std::memcpy(last.data(), p + whole * kRecordPiece, left);
    std::memset(last.data() + left, 0xFF, kRecordPiece - left);
    bits_at(last.data(), b, b.words++);
  }
  b.nuls[b.words] = 0;
  b.text[b.words] = 0;
}

// At least 57 bits of `bits` from bit `at` on, bit 0 for `at`.
[[gnu::always_inline]] inline std::uint64_t bits_from(const std::array<std::uint64_t, kLineWords + 1>& bits,
                                                      std::size_t at) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(bits.data()) + at / 8, sizeof w);
    return w >> (at % 8);
  } else {
    const std::size_t i = at / 64;
    const unsigned off = static_cast<unsigned>(at % 64);
    return (bits[i] >> off) | ((bits[i + 1] << 1) << (63 - off));
  }
}

// Lines 1-22 each have 64 bytes of room for their text: line 22's text starts
// at most after the colour name (of at most 12), line 0 and 21 full lines,
// each quoted with its comma.
constexpr std::size_t kLine22Text = 1 + 12 + 1 + 1 + 52 + 1 + 21 * 53 + 1;
static_assert(kLine22Text + kRecordPiece <= kMaxTextLine);

// The text line of a record in good order (line 0 without a NUL, lines 1-23
// of at most 50 characters each ended by its NUL), made straight at `out`:
// the NULs and the text bytes of lines 1-23 are found as bits first, then
// each line's NUL is the next NUL bit, its trailing blanks end at its last
// text bit, and its text is copied in one piece of 64 bytes (line 23 byte
// for byte, as the room may end sooner). A line within 64 bytes of the
// record's end is copied from a copy of the record's last 64 bytes (and 64
// more past them). Returns 0 for a record in any other order.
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
  const std::uint8_t* const lines = bytes + box::kLinesOffset;
  const std::size_t length = size - box::kLinesOffset;
  LineBits bits;
  line_bits(lines, length, bits);
  // The record's last 64 bytes and 64 more to read past them.
  std::array<std::uint8_t, 2 * kRecordPiece> tail;
  std::memcpy(tail.data(), bytes + size - kRecordPiece, kRecordPiece);
  std::memset(tail.data() + kRecordPiece, 0xFF, kRecordPiece);
  const auto from = [&](std::size_t at) {
    const std::size_t left = length - at;
    return left >= kRecordPiece ? lines + at : tail.data() + (kRecordPiece - left);
  };

  std::uint8_t* p = put_field(out, colour_field(record[2] | (record[3] << 8)));
  *p++ = kComma;
  *p++ = kQuote;
  std::memcpy(p, line0, box::kLineWidth);
  p += box::kLineWidth;
  *p++ = kQuote;
  *p++ = kComma;
  std::uint8_t* kept = p;  // the end of the fields up to the last line not blank
  std::size_t at = 0;  // where the line starts, from line 1's start
  for (int k = 1; k < box::kCardLines; ++k) {
    // Its NUL: the first NUL bit from its start (none within 51 bytes, or
    // none before the record's end, makes the line too long).
    const std::size_t n = static_cast<std::size_t>(__builtin_ctzll(bits_from(bits.nuls, at) | (std::uint64_t{1} << 63)));
    if (n > box::kLineWidth) [[unlikely]]
      return 0;
    const std::size_t nul = at + n;
    const std::uint64_t text = bits_from(bits.text, at) & ((std::uint64_t{1} << n) - 1);
    // Up to its last text byte, without a branch (empty lines come and go
    // as they please).
    const std::size_t some = std::size_t{0} - static_cast<std::size_t>(text != 0);
    const std::size_t shown = (static_cast<std::size_t>(63 ^ __builtin_clzll(text | 1)) + 1) & some;
    *p++ = kQuote;
    if (k < box::kCardLines - 1) {
      std::memcpy(p, from(at), kRecordPiece);
      p += shown;
      *p++ = kQuote;
      *p++ = kComma;
    } else {
      std::memcpy(p, from(at), shown);
      p += shown;
      *p++ = kQuote;
    }
    kept += (p - kept) & static_cast<std::ptrdiff_t>(some);
    at = nul + 1;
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

}  // namespace convert
