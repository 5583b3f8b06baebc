#include "salvage/card_scan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace salvage {

namespace {

bool is_start_byte(std::uint8_t b) { return b >= kScanFirstLow && b <= kScanFirstHigh; }
bool is_text(std::uint8_t b) { return static_cast<std::uint8_t>(b - kScanTextLow) <= kScanTextHigh - kScanTextLow; }
// SUB would end the transfer file for every reader.
std::uint8_t start_byte_out(std::uint8_t b) { return b == 0x1A ? std::uint8_t{' '} : b; }
#if defined(__SSE2__)
// 0xFF in each byte of v from low to low + width (as unsigned bytes), 0 elsewhere.
inline __m128i bytes_within(__m128i v, __m128i low, __m128i width) {
  return _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(v, low), width), width);
}
#endif
// Copies the line text at p to w up to the first byte that is not text or
// stop, whichever comes first, and returns where it ended. Reads nothing at or
// past end (stop <= end); may write up to 16 bytes past what it copies.
const std::uint8_t* copy_text(const std::uint8_t* p, const std::uint8_t* stop, const std::uint8_t* end, std::uint8_t* w) {
  const std::uint8_t* q = p;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(static_cast<char>(kScanTextLow));
  const __m128i width = _mm_set1_epi8(static_cast<char>(kScanTextHigh - kScanTextLow));
  while (q < stop && end - q >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + (q - p)), v);
    const __m128i text = bytes_within(v, low, width);
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(text)) & 0xFFFFu;
    if (other != 0) return std::min(q + __builtin_ctz(other), stop);
    q += 16;
  }
  if (q >= stop) return stop;
#else
  (void)end;
#endif
  while (q != stop && is_text(*q)) {
    w[q - p] = *q;
    ++q;
  }
  return q;
}

// The first 0 from p on, or nullptr. Most runs between zeros are short: the
// first 16 bytes are looked at here.
inline const std::uint8_t* find_zero(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    if (zeros != 0) return p + __builtin_ctz(zeros);
    p += 16;
  }
#endif
  return static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
}

// The first byte from p on that is not 0, or end.
inline const std::uint8_t* skip_zeros(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    if (zeros != 0xFFFFu) return p + __builtin_ctz(~zeros);
    p += 16;
  }
#endif
  while (p != end && *p == 0) ++p;
  return p;
}

// The bytes of 32 at p that are 0, and those that can start a card.
inline void start_bytes32(const std::uint8_t* p, std::uint32_t& zero, std::uint32_t& start) {
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(static_cast<char>(kScanFirstLow));
  const __m128i width = _mm_set1_epi8(static_cast<char>(kScanFirstHigh - kScanFirstLow));
  for (unsigned j = 0; j < 2; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
    const __m128i first = bytes_within(v, low, width);
    zero |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) << (16 * j);
    start |= static_cast<std::uint32_t>(_mm_movemask_epi8(first)) << (16 * j);
  }
#else
  for (unsigned j = 0; j < 32; ++j) {
    zero |= std::uint32_t{p[j] == 0} << j;
    start |= std::uint32_t{is_start_byte(p[j])} << j;
  }
#endif
}

// Bytes copy_line may read from where a line goes on.
constexpr std::ptrdiff_t kLineReach = 64;

// The length of the line text at p (up to its first byte that is not text, at
// most room <= 51 bytes), copied to w. Reads 64 bytes from p and may write 64
// from w.
std::size_t copy_line(const std::uint8_t* p, std::size_t room, std::uint8_t* w) {
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(static_cast<char>(kScanTextLow));
  const __m128i width = _mm_set1_epi8(static_cast<char>(kScanTextHigh - kScanTextLow));
  // The bytes of 16 at p + at that are not text, as a bit mask.
  const auto other = [&](std::size_t at) -> std::uint64_t {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + at), v);
    const __m128i text = bytes_within(v, low, width);
    return ~static_cast<unsigned>(_mm_movemask_epi8(text)) & 0xFFFFu;
  };
  // Most lines are short or empty: one look first.
  const std::uint64_t first = other(0);
  if (first != 0) return std::min(static_cast<std::size_t>(__builtin_ctzll(first)), room);
  if (room < 16) return room;
  const std::uint64_t rest = other(16) << 16 | other(32) << 32 | other(48) << 48 | std::uint64_t{1} << room;
  return static_cast<std::size_t>(__builtin_ctzll(rest));
#else
  return static_cast<std::size_t>(copy_text(p, p + room, p + kLineReach, w) - p);
#endif
}

// A card none of whose 24 lines reaches the limit is its bytes as they
// stand, from its first start byte to its 24th line end, but for its line
// ends that are not 0: such a card is copied in one piece and those ends made
// 0. Whether one is, and where its lines end, is read from bit maps of a
// window of the input, a bit a byte: the bytes that are not text (the line
// ends), those of them that are not 0, and the 52nd text byte in a row (where
// the limit cuts a line).
constexpr std::size_t kCardReach = 24 * (kScanLineLimit + 1);    // the bytes a card's lines can take
constexpr std::size_t kCardWindow = (kCardReach + 63) / 64 * 64;  // whole words of the map
constexpr std::size_t kWindowWords = 512;                          // 32 KiB of input

struct Window {
  const std::uint8_t* base = nullptr;  // the first byte mapped
  std::size_t words = 0;               // 64 bytes a word
  std::array<std::uint64_t, kWindowWords> ends;     // bytes that are not text
  std::array<std::uint64_t, kWindowWords> nonzero;  // line ends that are not 0
  std::array<std::uint64_t, kWindowWords> cut;      // the 52nd text byte of a run and those after it
  std::array<std::uint8_t, kWindowWords> count;     // the line ends of each word
};

inline unsigned bit_count(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
}

// A byte is within a line's reach when a line end stands at most 51 bytes
// before it (or on it): the shifts 0..51 of the line ends towards the end of
// the input, made by doubling, each shift carrying bits of the word before.
// The byte before the window is a 0 (the one before a card's first start
// byte): a line end.
struct Reach {
  static constexpr std::uint64_t kBefore = std::uint64_t{1} << 63;
  std::uint64_t c0 = kBefore, c1 = kBefore, c2 = kBefore, c4 = kBefore, c8 = kBefore, c16 = kBefore;
  // The bytes of the next word out of reach.
  std::uint64_t cut(std::uint64_t ends) {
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

// Maps the window of words * 64 bytes from base.
void map_window_plain(Window& win, const std::uint8_t* base, std::size_t words) {
  Reach reach;
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint8_t* p = base + 64 * i;
    std::uint64_t text = 0, zero = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(static_cast<char>(kScanTextLow));
    const __m128i width = _mm_set1_epi8(static_cast<char>(kScanTextHigh - kScanTextLow));
    for (unsigned j = 0; j < 4; ++j) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
      const __m128i t = bytes_within(v, low, width);
      text |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(t))} << (16 * j);
      zero |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())))}
              << (16 * j);
    }
#else
    for (unsigned j = 0; j < 64; ++j) {
      text |= std::uint64_t{is_text(p[j])} << j;
      zero |= std::uint64_t{p[j] == 0} << j;
    }
#endif
    win.ends[i] = ~text;
    win.nonzero[i] = ~(text | zero);
    win.cut[i] = reach.cut(~text);
    win.count[i] = static_cast<std::uint8_t>(bit_count(~text));
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KARTOS_SCAN_AVX2 1
// A shift of the doubling over four words: x | x << k with the bits each
// word carries from the word before, the last word of the four before (kept
// in `before`) for the first.
__attribute__((target("avx2"), always_inline)) inline __m256i widen(__m256i x, __m256i& before, int k) {
  const __m256i words_before = _mm256_alignr_epi8(x, _mm256_permute2x128_si256(before, x, 0x21), 8);
  before = x;
  return _mm256_or_si256(_mm256_or_si256(x, _mm256_slli_epi64(x, k)), _mm256_srli_epi64(words_before, 64 - k));
}

// The map 32 bytes a step and the reach of four words at once; words is a
// multiple of 4.
__attribute__((target("avx2,popcnt"))) void map_window_avx2(Window& win, const std::uint8_t* base, std::size_t words) {
  const __m256i low = _mm256_set1_epi8(static_cast<char>(kScanTextLow));
  const __m256i width = _mm256_set1_epi8(static_cast<char>(kScanTextHigh - kScanTextLow));
  const __m256i kBefore = _mm256_set1_epi64x(static_cast<long long>(Reach::kBefore));
  __m256i c0 = kBefore, c1 = kBefore, c2 = kBefore, c4 = kBefore, c8 = kBefore, c16 = kBefore;
  for (std::size_t i = 0; i < words; i += 4) {
    std::array<std::uint64_t, 4> ends;
    for (std::size_t j = 0; j < 4; ++j) {
      const std::uint8_t* p = base + 64 * (i + j);
      const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      const __m256i t0 = _mm256_cmpeq_epi8(_mm256_max_epu8(_mm256_sub_epi8(v0, low), width), width);
      const __m256i t1 = _mm256_cmpeq_epi8(_mm256_max_epu8(_mm256_sub_epi8(v1, low), width), width);
      const __m256i k0 = _mm256_or_si256(t0, _mm256_cmpeq_epi8(v0, _mm256_setzero_si256()));
      const __m256i k1 = _mm256_or_si256(t1, _mm256_cmpeq_epi8(v1, _mm256_setzero_si256()));
      const std::uint64_t text = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(t0))} |
                                 std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(t1))} << 32;
      const std::uint64_t kept = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(k0))} |
                                 std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(k1))} << 32;
      ends[j] = ~text;
      win.ends[i + j] = ~text;
      win.nonzero[i + j] = ~kept;
      win.count[i + j] = static_cast<std::uint8_t>(__builtin_popcountll(~text));
    }
    // (built from the words in registers: a load of the four just stored would wait for the stores)
    const __m256i e = _mm256_set_epi64x(static_cast<long long>(ends[3]), static_cast<long long>(ends[2]),
                                        static_cast<long long>(ends[1]), static_cast<long long>(ends[0]));
    const __m256i a1 = widen(e, c0, 1);
    const __m256i a2 = widen(a1, c1, 2);
    const __m256i a4 = widen(a2, c2, 4);
    const __m256i a8 = widen(a4, c4, 8);
    const __m256i a16 = widen(a8, c8, 16);
    // shifts 0..51: a16 (0..31) and a16 shifted by 20
    const __m256i words_before = _mm256_alignr_epi8(a16, _mm256_permute2x128_si256(c16, a16, 0x21), 8);
    c16 = a16;
    const __m256i reach = _mm256_or_si256(_mm256_or_si256(a16, _mm256_slli_epi64(a16, 20)), _mm256_srli_epi64(words_before, 44));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(win.cut.data() + i), _mm256_xor_si256(reach, _mm256_set1_epi64x(-1)));
  }
}
#endif

// Maps the window of words * 64 bytes from base (words a multiple of 4).
void map_window(Window& win, const std::uint8_t* base, std::size_t words) {
  win.base = base;
  win.words = words;
#if defined(KARTOS_SCAN_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  if (avx2) {
    map_window_avx2(win, base, words);
    return;
  }
#endif
  map_window_plain(win, base, words);
}

// The card whose first start byte is at start (text, like the second), its
// lines within the window, copied to w when no line of it reaches the limit:
// the bytes it took, from start to its 24th line end; 0 when it was not copied.
std::size_t copy_card(const Window& win, const std::uint8_t* start, std::uint8_t* w) {
  const auto at = static_cast<std::size_t>(start - win.base);
  const std::size_t first = at / 64, last = (at + kCardReach - 1) / 64;  // within the window
  // The words up to the one of the 24th line end, and what is odd in them.
  std::uint64_t mask = ~std::uint64_t{0} << (at % 64);
  std::uint64_t cut = 0, nonzero = 0;
  std::size_t i = first;
  unsigned need = 24;
  for (unsigned n = bit_count(win.ends[i] & mask); n < need; n = win.count[i]) {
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

// The scan's polls and card starts through the caller's hooks.
struct HookPoller {
  const ScanHooks& hooks;
  // n polls at once, the output standing at w: how many came before the one
  // that said stop.
  std::uint64_t poll(std::uint64_t n, const std::uint8_t* /*w*/) const {
    return hooks.poll == nullptr ? n : hooks.poll(hooks.context, n);
  }
  void card(std::uint64_t count) const {
    if (hooks.on_card != nullptr) hooks.on_card(hooks.context, count);
  }
};

// Polls that never say stop, each kept in the marks with where the scan stood.
struct MarkingPoller {
  const CardScan& scan;
  const std::vector<std::uint8_t>& out;
  std::vector<PollMark>& marks;
  std::uint64_t poll(std::uint64_t n, const std::uint8_t* w) const {
    // Between two card starts the scan stands still (looks add no output).
    if (!marks.empty() && marks.back().cards == scan.cards) {
      marks.back().polls += n;
    } else {
      marks.push_back({n, scan.cards, scan.complete, static_cast<std::size_t>(w - out.data())});
    }
    return n;
  }
  void card(std::uint64_t /*count*/) const {}
};

// The output is written straight into the caller's buffer through a pointer,
// with room made for two whole cards when a card starts with less than one
// left (a resize clears only the bytes it adds, about what the cards since
// used), so no line needs a checked insert. The most a card writes from its start: its header, 24 lines of 51
// characters and their line ends, CR LF; and what the line copy may write
// past them.
constexpr std::size_t kCardRoom = 4 + 24 * (kScanLineLimit + 1) + 2 + kLineReach;

// The scan proper: writes its output into out from w on (out has room for
// the rest of the card under way); returns where the output ends.
template <class Poller>
std::uint8_t* scan_into(CardScan& s, const std::uint8_t* p, const std::uint8_t* const end, std::uint8_t* w,
                        std::vector<std::uint8_t>& out, const Poller& poller) {
  using Step = CardScan::Step;
  const std::uint8_t* const begin = p;
  Window win;
  // A card begins: b1 is in s.first, b2 was read and p is past it. Writes
  // its header and copies the card whole when its bytes are its output
  // (true: the scan looks for the next card), else its lines follow.
  const auto begin_card = [&](std::uint8_t b2) {
    const std::uint8_t colour = s.colour_source >= 1 && s.colour_source <= 8 ? s.colour_source : 1;
    const auto written = static_cast<std::size_t>(w - out.data());
    if (out.size() - written < kCardRoom) {
      out.resize(written + 2 * kCardRoom);
      w = out.data() + written;
    }
    w[0] = 0;
    w[1] = 0;
    w[2] = colour;
    w[3] = 0;
    w += 4;
    ++s.cards;
    poller.card(s.cards);
    s.area[0] = start_byte_out(s.first);
    s.area[1] = start_byte_out(b2);
    s.area_length = 2;
    s.lines = 0;
    s.step = Step::lines;
    const std::uint8_t* const start = p - 2;
    if (p - begin < 2 || s.first < kScanTextLow || b2 < kScanTextLow ||
        static_cast<std::size_t>(end - start) < kCardWindow)
      return false;
    if (win.words == 0 || start < win.base || static_cast<std::size_t>(start - win.base) + kCardReach > win.words * 64)
      map_window(win, start, std::min(static_cast<std::size_t>(end - start) / 256 * 4, kWindowWords));
    const std::size_t n = copy_card(win, start, w);
    if (n == 0) return false;
    w[n] = '\r';
    w[n + 1] = '\n';
    w += n + 2;
    ++s.complete;
    s.card_ends.push_back(s.output_base + static_cast<std::uint64_t>(w - out.data()));
    s.area_length = 0;
    s.lines = 24;
    s.current = start[n - 1];  // the 24th line end
    s.step = Step::look;
    p = start + n;
    return true;
  };
  while (p != end) {
    switch (s.step) {
      case Step::colour_source:
        s.colour_source = *p++;
        s.step = Step::current;
        break;
      case Step::current:
        s.current = *p++;
        s.step = Step::look;
        [[fallthrough]];
      case Step::look: {
        // While the next card starts among the next 32 bytes (from the
        // current one on) and is copied whole: all the looks up to its start
        // polled at once, and the card begun.
        while (p != begin && end - p >= 31) {
          const std::uint8_t* const from = p - 1;  // the current byte
          std::uint32_t zero = 0, start = 0;
          start_bytes32(from, zero, start);
          const std::uint32_t found = zero & start >> 1 & start >> 2 & 0x3FFFFFFFu;
          if (found == 0) break;
          // Looks: every byte is one but a start byte after a 0, which is
          // read as a first start byte.
          const std::uint32_t taken = zero << 1 & start;
          const auto c = static_cast<unsigned>(__builtin_ctz(found));  // the 0 of the card start
          const std::uint64_t polls = c + 1 - bit_count(taken & ((std::uint32_t{2} << c) - 1));
          if (poller.poll(polls, w) != polls) {
            s.stopped = true;
            return w;
          }
          if (c > 0) s.colour_source = from[c - 1] != 0 && (taken >> (c - 1) & 1) == 0 ? from[c - 1] : 0;
          s.first = from[c + 1];
          p = from + c + 3;
          if (!begin_card(from[c + 2])) break;
        }
        if (s.step != Step::look) break;  // a card's lines follow
        // One look for a card start; the current byte is in hand. A run of
        // non-zero bytes costs one poll each: find its end and poll that
        // often at once, together with the zeros that follow it.
        std::uint64_t polls = 0;
        if (s.current != 0) {
          const std::uint8_t* zero = find_zero(p, end);
          const std::uint8_t* stop = zero != nullptr ? zero : end;
          const auto run = static_cast<std::uint64_t>(stop - p);  // non-zero bytes after the current one
          if (run > 0) s.colour_source = stop[-1];
          else s.colour_source = s.current;
          if (zero == nullptr) {
            if (poller.poll(run + 1, w) != run + 1) s.stopped = true;
            s.step = Step::current;
            return w;
          }
          polls = run + 1;
          s.current = 0;
          p = zero + 1;
        }
        // The current byte is 0. Each 0 after it is a failed start (a 0 where
        // the first start byte should be) and one more poll; the first
        // non-zero byte is then taken as that start byte.
        const std::uint8_t* q = skip_zeros(p, end);
        const auto zeros = static_cast<std::uint64_t>(q - p);
        polls += zeros + 1;
        if (poller.poll(polls, w) != polls) {
          s.stopped = true;
          return w;
        }
        if (zeros > 0) s.colour_source = 0;
        p = q;
        s.step = Step::first;
        break;
      }
      case Step::first: {
        const std::uint8_t b1 = *p++;
        if (!is_start_byte(b1)) {
          s.colour_source = 0;
          s.current = b1;
          s.step = Step::look;
          break;
        }
        s.first = b1;
        s.step = Step::second;
        break;
      }
      case Step::second: {
        const std::uint8_t b2 = *p++;
        if (!is_start_byte(b2)) {
          s.colour_source = 0;
          s.current = b2;
          s.step = Step::look;
          break;
        }
        begin_card(b2);
        break;
      }
      case Step::lines: {
        // Line after line in one loop. The line so far is built at w: the
        // part kept from the piece before first.
        std::size_t held = s.area_length;
        if (held != 0) std::memcpy(w, s.area.data(), held);
        int lines = s.lines;
        for (;;) {
          // The rest of the line, up to its end or the 51st character; the
          // byte that ends it (a 52nd printable one among them) is dropped.
          const std::size_t room = kScanLineLimit - held;
          std::size_t length = 0;
          if (end - p >= kLineReach) {
            length = copy_line(p, room, w + held);
          } else {
            const std::uint8_t* stop = static_cast<std::size_t>(end - p) > room ? p + room : end;
            const std::uint8_t* q = copy_text(p, stop, end, w + held);
            if (q == end) {
              // The line goes on in the next piece: keep what there is.
              held += static_cast<std::size_t>(q - p);
              std::memcpy(s.area.data(), w, held);
              s.area_length = held;
              s.lines = lines;
              return w;
            }
            length = static_cast<std::size_t>(q - p);
          }
          w += held + length;
          *w++ = 0;
          p += length;
          const std::uint8_t x = *p++;
          held = 0;
          if (++lines == 24) {
            w[0] = '\r';
            w[1] = '\n';
            w += 2;
            ++s.complete;
            s.card_ends.push_back(s.output_base + static_cast<std::uint64_t>(w - out.data()));
            s.current = x;
            s.step = Step::look;
            break;
          }
          if (p == end) break;
        }
        s.area_length = 0;
        s.lines = lines;
        break;
      }
    }
  }
  return w;
}

template <class Poller>
void scan_with(CardScan& s, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, const Poller& poller) {
  if (s.stopped || in.empty()) return;
  const std::size_t base = out.size();
  out.resize(base + kCardRoom);
  const std::uint8_t* const w = scan_into(s, in.data(), in.data() + in.size(), out.data() + base, out, poller);
  out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace

void scan_bytes(CardScan& s, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, const ScanHooks& hooks) {
  scan_with(s, in, out, HookPoller{hooks});
}

void scan_marking(CardScan& s, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                  std::vector<PollMark>& marks) {
  scan_with(s, in, out, MarkingPoller{s, out, marks});
}

std::uint64_t whole_cards(const CardScan& scan, std::uint64_t bytes_on_disk) {
  const auto n = std::upper_bound(scan.card_ends.begin(), scan.card_ends.end(), bytes_on_disk) - scan.card_ends.begin();
  return scan.complete - scan.card_ends.size() + static_cast<std::uint64_t>(n);
}

void output_taken(CardScan& scan, std::size_t bytes) {
  scan.output_base += bytes;
  const auto taken = std::upper_bound(scan.card_ends.begin(), scan.card_ends.end(), scan.output_base);
  scan.card_ends.erase(scan.card_ends.begin(), taken);
}

}  // namespace salvage
