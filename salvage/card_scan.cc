#include "salvage/card_scan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace salvage {

namespace {

bool is_start_byte(std::uint8_t b) { return b >= kScanFirstLow && b <= kScanFirstHigh; }
bool is_text(std::uint8_t b) { return static_cast<std::uint8_t>(b - kScanTextLow) <= kScanTextHigh - kScanTextLow; }
// SUB would end the transfer file for every reader.
std::uint8_t start_byte_out(std::uint8_t b) { return b == 0x1A ? std::uint8_t{' '} : b; }
// The first byte of [p, stop) that is not line text, or stop. Reads nothing
// at or past stop.
const std::uint8_t* text_run_end(const std::uint8_t* p, const std::uint8_t* stop) {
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

// n polls at once: how many came before the one that said stop.
std::uint64_t poll(const ScanHooks& hooks, std::uint64_t n) { return hooks.poll == nullptr ? n : hooks.poll(hooks.context, n); }

}  // namespace

void scan_bytes(CardScan& s, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, const ScanHooks& hooks) {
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
      case Step::look: {
        // One look for a card start; the current byte is in hand. A run of
        // non-zero bytes costs one poll each: find its end and poll that
        // often at once.
        if (s.current != 0) {
          const auto* zero = static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
          const std::uint8_t* stop = zero != nullptr ? zero : end;
          const auto run = static_cast<std::uint64_t>(stop - p);  // non-zero bytes after the current one
          if (poll(hooks, run + 1) != run + 1) {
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
        if (poll(hooks, zeros + 1) != zeros + 1) {
          s.stopped = true;
          return;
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
        const std::uint8_t colour = s.colour_source >= 1 && s.colour_source <= 8 ? s.colour_source : 1;
        out.insert(out.end(), {std::uint8_t{0}, std::uint8_t{0}, colour, std::uint8_t{0}});
        ++s.cards;
        if (hooks.on_card != nullptr) hooks.on_card(hooks.context, s.cards);
        s.area[0] = start_byte_out(s.first);
        s.area[1] = start_byte_out(b2);
        s.area_length = 2;
        s.lines = 0;
        s.step = Step::lines;
        break;
      }
      case Step::lines: {
        // The rest of the line in one stretch, up to its end or the 51st character.
        const std::size_t room = kScanLineLimit - s.area_length;
        const std::uint8_t* stop = static_cast<std::size_t>(end - p) > room ? p + room : end;
        const std::uint8_t* q = text_run_end(p, stop);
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

std::uint64_t whole_cards(const CardScan& scan, std::uint64_t bytes_on_disk) {
  const auto n = std::upper_bound(scan.card_ends.begin(), scan.card_ends.end(), bytes_on_disk) - scan.card_ends.begin();
  return scan.complete - scan.card_ends.size() + static_cast<std::uint64_t>(n);
}

void output_taken(CardScan& scan, std::size_t bytes) {
  scan.output_base += bytes;
  scan.card_ends.clear();
}

}  // namespace salvage
