// The byte scan of a card file that ignores its blocks and record headers: it
// finds the places where a card's text begins and turns what follows into
// transfer records (CR LF line ends). It works on files whose structure is
// destroyed, as long as the card texts survive.
//
// A card start is a 0 byte followed by two bytes in 21-125; the byte before the
// 0 is the colour source (in an intact record the 0 is the colour word's high
// byte). From the start on, bytes 32-126 are line text, up to 51 a line; any
// other byte (or a 52nd printable one) ends the line and is dropped. After 24
// lines the card is written with CR LF and the search goes on from the last
// byte read.
//
// The scan is fed in pieces of any size, so the file is read through large
// buffers; what it writes is appended to an output buffer the caller empties.
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace box {

inline constexpr std::uint8_t kScanFirstLow = 21, kScanFirstHigh = 125;  // card start bytes
inline constexpr std::uint8_t kScanTextLow = 32, kScanTextHigh = 126;    // line text
inline constexpr std::size_t kScanLineLimit = 51;

struct CardScan {
  enum class Step : std::uint8_t { colour_source, current, look, first, second, lines };
  Step step = Step::colour_source;
  std::uint8_t colour_source = 0;
  std::uint8_t current = 0;
  std::uint8_t first = 0;  // b1 of a card start
  std::array<std::uint8_t, kScanLineLimit + 1> area{};
  std::size_t area_length = 0;
  int lines = 0;
  std::uint64_t cards = 0;     // card starts found
  std::uint64_t complete = 0;  // cards whose 24 lines and line end were written
  bool stopped = false;        // the poll asked to stop
  // Output offsets (from the start of the output) where complete cards end,
  // since the caller last emptied it; lets the caller count whole cards after
  // a failed write.
  std::vector<std::uint64_t> card_ends;
  std::uint64_t output_base = 0;  // output bytes handed over before `out` began
};

namespace scan_detail {
inline bool is_start_byte(std::uint8_t b) { return b >= kScanFirstLow && b <= kScanFirstHigh; }
inline bool is_text(std::uint8_t b) { return static_cast<std::uint8_t>(b - kScanTextLow) <= kScanTextHigh - kScanTextLow; }
// SUB would end the transfer file for every reader.
inline std::uint8_t start_byte_out(std::uint8_t b) { return b == 0x1A ? std::uint8_t{' '} : b; }
// The first byte of [p, stop) that is not line text, or stop. Reads nothing
// at or past stop.
inline const std::uint8_t* text_run_end(const std::uint8_t* p, const std::uint8_t* stop) {
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(static_cast<char>(kScanTextLow));
  const __m128i width = _mm_set1_epi8(static_cast<char>(kScanTextHigh - kScanTextLow));
  while (stop - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i offset = _mm_sub_epi8(v, low);
    // text where offset <= width, as unsigned bytes
    const __m128i text = _mm_cmpeq_epi8(_mm_max_epu8(offset, width), width);
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(text)) & 0xFFFFu;
    if (other != 0) return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  while (p != stop && is_text(*p)) ++p;
  return p;
}
}  // namespace scan_detail

// Feeds bytes to the scan, appending output to out. The keyboard is polled once
// at every look for a card start: poll() is that poll, and when it returns true
// the scan stops (scan.stopped) and ignores further bytes. A poll that can also
// be called as poll(n) does n of those polls at once and returns how many came
// before the one that said stop (n when none did); the scan then skips a run
// of non-zero bytes in one step. on_card(count) is called at every card start.
// Returns when the bytes are used up.
template <typename Poll, typename OnCard>
void scan_bytes(CardScan& s, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, Poll&& poll,
                OnCard&& on_card) {
  using scan_detail::is_start_byte;
  using scan_detail::is_text;
  using Step = CardScan::Step;
  const std::uint8_t* p = in.data();
  const std::uint8_t* const end = p + in.size();
  if (s.stopped) return;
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
      case Step::look:
        // One look for a card start; the current byte is in hand.
        if constexpr (std::is_invocable_r_v<std::uint64_t, Poll&, std::uint64_t>) {
          // A run of non-zero bytes costs one poll each: find its end and poll
          // that often at once.
          if (s.current != 0) {
            const auto* zero = static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
            const std::uint8_t* stop = zero != nullptr ? zero : end;
            const auto run = static_cast<std::uint64_t>(stop - p);  // non-zero bytes after the current one
            if (poll(run + 1) != run + 1) {
              s.stopped = true;
              return;
            }
            if (run > 0) s.colour_source = stop[-1];
            else s.colour_source = s.current;
            if (zero == nullptr) {
              s.step = Step::current;
              return;
            }
            s.current = 0;
            p = zero + 1;
          }
          // The current byte is 0. Each 0 after it is a failed start (a 0 where
          // the first start byte should be) and one more poll; the first
          // non-zero byte is then taken as that start byte.
          const std::uint8_t* q = p;
          while (end - q >= 8) {
            std::uint64_t word;
            std::memcpy(&word, q, sizeof word);
            if (word != 0) break;
            q += 8;
          }
          while (q != end && *q == 0) ++q;
          const auto zeros = static_cast<std::uint64_t>(q - p);
          if (poll(zeros + 1) != zeros + 1) {
            s.stopped = true;
            return;
          }
          if (zeros > 0) s.colour_source = 0;
          p = q;
          s.step = Step::first;
          break;
        }
        for (;;) {
          if (poll()) {
            s.stopped = true;
            return;
          }
          if (s.current != 0) {
            if (p == end) {
              s.colour_source = s.current;
              s.step = Step::current;
              return;
            }
            s.colour_source = s.current;
            s.current = *p++;
            continue;
          }
          s.step = Step::first;
          break;
        }
        break;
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
        const std::uint8_t colour = s.colour_source >= 1 && s.colour_source <= 8 ? s.colour_source : 1;
        out.insert(out.end(), {std::uint8_t{0}, std::uint8_t{0}, colour, std::uint8_t{0}});
        ++s.cards;
        on_card(s.cards);
        s.area[0] = scan_detail::start_byte_out(s.first);
        s.area[1] = scan_detail::start_byte_out(b2);
        s.area_length = 2;
        s.lines = 0;
        s.step = Step::lines;
        break;
      }
      case Step::lines: {
        // The rest of the line in one stretch, up to its end or the 51st character.
        const std::size_t room = kScanLineLimit - s.area_length;
        const std::uint8_t* stop = static_cast<std::size_t>(end - p) > room ? p + room : end;
        const std::uint8_t* q = scan_detail::text_run_end(p, stop);
        if (q == end) {
          // The line goes on in the next piece: keep what there is.
          std::copy(p, q, s.area.begin() + static_cast<std::ptrdiff_t>(s.area_length));
          s.area_length += static_cast<std::size_t>(q - p);
          p = q;
          break;
        }
        // A byte that ends the line (a 52nd printable one among them); it is dropped.
        // Appended by copying only: a resize would clear the bytes first.
        if (s.area_length != 0) out.insert(out.end(), s.area.begin(), s.area.begin() + static_cast<std::ptrdiff_t>(s.area_length));
        out.insert(out.end(), p, q);
        out.push_back(0);
        p = q;
        const std::uint8_t x = *p++;
        s.area_length = 0;
        if (++s.lines < 24) break;
        out.push_back('\r');
        out.push_back('\n');
        ++s.complete;
        s.card_ends.push_back(s.output_base + out.size());
        s.current = x;
        s.step = Step::look;
        break;
      }
    }
  }
}

// After a failed write, with bytes_on_disk output bytes on disk in all:
// the count of cards written whole.
std::uint64_t whole_cards(const CardScan& scan, std::uint64_t bytes_on_disk);

// Hands the output over: its bytes now lie before the next output.
void output_taken(CardScan& scan, std::size_t bytes);

}  // namespace box
