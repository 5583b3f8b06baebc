#include "salvage/whole_card.h"

#include <cstring>

#include "platform/byte_scan.h"

namespace salvage {

namespace {

// A byte is within a line's reach when a line end stands at most 51 bytes
// before it (or on it): the shifts 0..51 of the line ends towards the end of
// the input, made by doubling, each shift carrying bits of the word before.
// The byte before the window is a 0 (the one before a card's first start
// byte): a line end.
struct Reach {
  static constexpr std::uint64_t kBefore = std::uint64_t{1} << 63;
  std::uint64_t c0 = kBefore, c1 = kBefore, c2 = kBefore, c4 = kBefore, c8 = kBefore, c16 = kBefore;
  // The bytes of the next word out of reach.
  [[gnu::always_inline]] std::uint64_t cut(std::uint64_t ends) {
    const std::uint64_t a1 = ends | ends << 1 | c0 >> 63;
    const std::uint64_t a2 = a1 | a1 << 2 | c1 >> 62;
    const std::uint64_t a4 = a2 | a2 << 4 | c2 >> 60;
    const std::uint64_t a8 = a4 | a4 << 8 | c4 >> 56;
    const std::uint64_t a16 = a8 | a8 << 16 | c8 >> 48;
    const std::uint64_t reach = a16 | a16 << 20 | c16 >> 44;  // shifts 0..51
    c0 = ends;
    c1 = a1;
    c2 = a2;
    c4 = a4;
    c8 = a8;
    c16 = a16;
    return ~reach;
  }
};

void map_window_narrow(Window& win, const std::uint8_t* base, std::size_t words) {
  Reach reach;
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint8_t* p = base + 64 * i;
    const std::uint64_t text = platform::within_64(p, kScanTextLow, kScanTextHigh);
    const std::uint64_t zero = platform::equal_64<0>(p);
    win.ends[i] = ~text;
    win.nonzero[i] = ~(text | zero);
    win.cut[i] = reach.cut(~text);
    win.count[i] = static_cast<std::uint8_t>(platform::bit_count(~text));
  }
}

// The same 32 bytes a step.
KARTOS_WIDE_SCAN void map_window_wide(Window& win, const std::uint8_t* base, std::size_t words) {
  Reach reach;
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint8_t* p = base + 64 * i;
    const std::uint64_t text = platform::wide::within_64(p, kScanTextLow, kScanTextHigh);
    const std::uint64_t zero = platform::wide::equal_64<0>(p);
    win.ends[i] = ~text;
    win.nonzero[i] = ~(text | zero);
    win.cut[i] = reach.cut(~text);
    win.count[i] = static_cast<std::uint8_t>(__builtin_popcountll(~text));
  }
}

}  // namespace

void map_window(Window& win, const std::uint8_t* base, std::size_t words) {
  win.base = base;
  win.words = words;
  if (platform::wide_scan())
    map_window_wide(win, base, words);
  else
    map_window_narrow(win, base, words);
}

std::size_t copy_card(const Window& win, const std::uint8_t* start, std::uint8_t* w) {
  const auto at = static_cast<std::size_t>(start - win.base);
  const std::size_t first = at / 64, last = (at + kCardReach - 1) / 64;  // within the window
  // The words up to the one of the 24th line end, and what is odd in them.
  std::uint64_t mask = ~std::uint64_t{0} << (at % 64);
  std::uint64_t cut = 0, nonzero = 0;
  std::size_t i = first;
  unsigned need = 24;
  for (unsigned n = platform::bit_count(win.ends[i] & mask); n < need; n = win.count[i]) {
    need -= n;
    cut |= win.cut[i] & mask;
    nonzero |= win.nonzero[i] & mask;
    mask = ~std::uint64_t{0};
    if (++i > last) return 0;
  }
  std::uint64_t word = win.ends[i] & mask;
  while (--need > 0) word &= word - 1;
  const std::size_t end = i * 64 + static_cast<std::size_t>(__builtin_ctzll(word));  // the 24th line end
  mask &= ~std::uint64_t{0} >> (63 - end % 64);
  cut |= win.cut[i] & mask;
  if (cut != 0) return 0;
  nonzero |= win.nonzero[i] & mask;
  const std::size_t n = end + 1 - at;
  std::memcpy(w, start, n);
  if (nonzero != 0) {
    // Made 0 word by word.
    for (std::size_t k = first; k <= i; ++k) {
      std::uint64_t bits = win.nonzero[k];
      if (k == first) bits &= ~std::uint64_t{0} << (at % 64);
      if (k == i) bits &= ~std::uint64_t{0} >> (63 - end % 64);
      for (; bits != 0; bits &= bits - 1) w[k * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)) - at] = 0;
    }
  }
  return n;
}

}  // namespace salvage
