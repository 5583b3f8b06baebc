/*
 * Counts the bytes equal to a given value, and holds a wide-scan switch that can be on only where
 * the processor has AVX2 and POPCNT.
 */
#include "platform/byte_scan.h"

#include <algorithm>

namespace platform {

namespace {

#if defined(KARTOS_SCAN_HAS_WIDE)
bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
}
// Must stand before g_wide, which is initialized from it.
const bool g_has_avx2 = processor_has_avx2();
bool g_wide = g_has_avx2;
#else
constexpr bool g_has_avx2 = false;
bool g_wide = false;
#endif

}  // namespace

bool wide_scan() { return g_wide; }

bool set_wide_scan(bool on) {
  g_wide = on && g_has_avx2;
  return g_wide;
}

std::size_t count_equal(std::span<const std::uint8_t> bytes, std::uint8_t b) {
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  std::size_t n = 0;
#if defined(__SSE2__) && !defined(KARTOS_PLAIN)
  // Sixteen bytes at a time, each byte lane counting, and the lanes summed
  // before one could reach 256.
  const __m128i value = _mm_set1_epi8(static_cast<char>(b));
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16) {
    // A match compares as 0xFF, that is -1, so subtracting it adds 1 to the lane; 255 rounds is
    // the most a lane can hold. 5000 bytes go as 255 rounds, then 57, and the last 8 bytes fall to
    // the plain loop.
    const std::uint8_t* const stop = p + std::min<std::ptrdiff_t>((end - p) / 16, 255) * 16;
    __m128i lanes = zero;
    for (; p != stop; p += 16) lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(scan_sse2::load(p), value));
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; p != end; ++p) n += *p == b;
  return n;
}

}  // namespace platform
