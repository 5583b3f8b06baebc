// The usual text line of a delimited text file read in one pass
// (plain_card of delimited_text.h); any other line goes to the field reader
// of delimited_text.cc.
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "convert/colour_names.h"
#include "convert/delimited_text.h"
#include "platform/byte_scan.h"
#include "transfer/transfer_format.h"

namespace convert {

namespace {

constexpr std::uint8_t kQuote = '"';
constexpr std::uint8_t kComma = ',';

}  // namespace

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
  return platform::equal_64<transfer::kCarriageReturn, transfer::kLineFeed, transfer::kEndOfFile, 0>(p);
}

struct BlockMasks {
  std::uint64_t quotes = 0;    // bit i: byte i is a double quote
  std::uint64_t specials = 0;  // bit i: byte i is special
};

// A block's masks; its special bytes are looked for one by one only when it
// holds a control byte (the block holding the line's end, as a rule).
inline BlockMasks block_masks(const std::uint8_t* p) {
  BlockMasks m;
  m.quotes = platform::equal_64<kQuote>(p);
  if (platform::within_64(p, 0, 0x1F) != 0) m.specials = special_bytes(p);
  return m;
}

// The position of the last blank among t[0, 51), or -1; t has 64 bytes to read.
inline int last_blank_in_51(const std::uint8_t* t) {
  std::uint64_t blanks = platform::equal_64<' '>(t);
  blanks &= (std::uint64_t{1} << (box::kLineWidth + 1)) - 1;
  return blanks == 0 ? -1 : 63 - __builtin_clzll(blanks);
}

// Line 0 at `to`: the text (at most 50 characters, 64 bytes to read) filled
// with blanks to 50 and its NUL; writes 64 bytes.
inline void put_line0(std::uint8_t* to, const std::uint8_t* text, std::size_t n) {
  platform::copy_filled_64(to, text, n, ' ');
  to[box::kLineWidth] = 0;
}

// One line of text (at most 50 characters, 64 bytes to read) and its NUL at
// `at` of the record: copied in one piece of 64 bytes while the record has
// the room, as it has for lines 1-22.
inline void put_line(RecordRoom out, std::size_t& at, const std::uint8_t* text, std::size_t n) {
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
  return named_colour(std::string_view(candidate.data(), n));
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

// The same 32 bytes a step.
KARTOS_WIDE_SCAN LineScan scan_blocks_wide(const std::uint8_t* base, std::uint64_t* quotes) {
  for (std::size_t b = 0; b < kScanBlocks; ++b) {
    const std::uint8_t* p = base + b * kBlock;
    quotes[b] = platform::wide::equal_64<kQuote>(p);
    if (platform::wide::within_64(p, 0, 0x1F) != 0) {
      const std::uint64_t specials =
          platform::wide::equal_64<transfer::kCarriageReturn, transfer::kLineFeed, transfer::kEndOfFile, 0>(p);
      if (specials != 0) return {b + 1, b * kBlock + static_cast<std::size_t>(__builtin_ctzll(specials))};
    }
  }
  return {};
}

inline LineScan scan_line(const std::uint8_t* base, std::uint64_t* quotes) {
  if (platform::wide_scan()) return scan_blocks_wide(base, quotes);
  return scan_blocks(base, quotes);
}

}  // namespace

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
  for (std::size_t b = 0; b < blocks; ++b) commas[b] = platform::equal_64<kComma>(base + b * kBlock);
  const std::uint64_t end_bit = std::uint64_t{1} << (end % kBlock);
  commas[blocks - 1] = (commas[blocks - 1] & (end_bit - 1)) | end_bit;
  commas[blocks] = 0;
}

// The first comma or quote at `at` or after, or the line's end (a special
// byte) when none comes first; the line has 64 bytes to read past its end.
inline std::size_t unquoted_end(const std::uint8_t* base, std::size_t at) {
  for (;; at += 16) {
    const unsigned hit = platform::within_16(base + at, 0, 0x1F) | platform::equal_16<kQuote, kComma>(base + at);
    for (unsigned mask = hit; mask != 0; mask &= mask - 1) {
      // Control bytes other than the special ones are field text.
      const std::size_t p = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (base[p] >= 0x20 || special_byte(base[p])) [[likely]]
        return p;
    }
  }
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

[[gnu::noinline]] Wrapped put_wrapped(RecordRoom out, std::size_t at, const std::uint8_t* text, std::size_t n,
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

std::size_t plain_card(TextInput& in, int default_colour, RecordRoom out) {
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
