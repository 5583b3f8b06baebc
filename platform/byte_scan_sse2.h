// The byte scans of byte_scan.h with SSE2 (and AVX2 for the wide forms).
// Included by byte_scan.h alone.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KARTOS_SCAN_HAS_WIDE 1
// The compiler inlines an always_inline function with a target only into a caller that has at
// least those instruction sets, so a function that uses the wide forms needs this mark to compile.
#define KARTOS_WIDE_SCAN [[gnu::target("avx2,popcnt")]]
#else
#define KARTOS_WIDE_SCAN
#endif

namespace platform {

namespace scan_sse2 {

[[gnu::always_inline]] inline __m128i load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
template <std::uint8_t... B>
[[gnu::always_inline]] inline __m128i equal(__m128i v) {
  // One comparison for each value of B, joined by OR, so a byte is 0xFF when it equals at least
  // one of them. An empty B does not compile, since a fold over | has no value for no operands.
  return (_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(B))) | ...);
}
// 0xFF in each byte from low to high (as unsigned bytes).
[[gnu::always_inline]] inline __m128i within(__m128i v, std::uint8_t low, std::uint8_t high) {
  // SSE2 orders bytes as signed only, so the range test goes by subtraction: v - low wraps, bytes
  // below low become large, and max(v - low, width) equals width just when v - low <= width. For
  // '0' to '9' the width is 9: '5' gives 5 and hits, '/' gives 255 and misses. low must not be
  // above high, or the width itself wraps.
  const __m128i width = _mm_set1_epi8(static_cast<char>(high - low));
  return _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low))), width), width);
}
// Bit i is the top bit of byte i and the bits from 16 up are zero, so halves can be joined by
// shift and OR.
[[gnu::always_inline]] inline unsigned mask(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

}  // namespace scan_sse2

// Bytes equal to one of B.
template <std::uint8_t... B>
[[gnu::always_inline]] inline unsigned equal_16(const std::uint8_t* p) {
  return scan_sse2::mask(scan_sse2::equal<B...>(scan_sse2::load(p)));
}
template <std::uint8_t... B>
[[gnu::always_inline]] inline std::uint32_t equal_32(const std::uint8_t* p) {
  return equal_16<B...>(p) | static_cast<std::uint32_t>(equal_16<B...>(p + 16)) << 16;
}
template <std::uint8_t... B>
[[gnu::always_inline]] inline std::uint64_t equal_64(const std::uint8_t* p) {
  // The second half is widened before the shift, as shifting a 32-bit value by 32 is undefined. A
  // hit in byte 40 is bit 8 of that half and ends as bit 40.
  return equal_32<B...>(p) | static_cast<std::uint64_t>(equal_32<B...>(p + 32)) << 32;
}

// Bytes from low to high.
[[gnu::always_inline]] inline unsigned within_16(const std::uint8_t* p, std::uint8_t low, std::uint8_t high) {
  return scan_sse2::mask(scan_sse2::within(scan_sse2::load(p), low, high));
}
[[gnu::always_inline]] inline std::uint32_t within_32(const std::uint8_t* p, std::uint8_t low, std::uint8_t high) {
  return within_16(p, low, high) | static_cast<std::uint32_t>(within_16(p + 16, low, high)) << 16;
}
[[gnu::always_inline]] inline std::uint64_t within_64(const std::uint8_t* p, std::uint8_t low, std::uint8_t high) {
  return within_32(p, low, high) | static_cast<std::uint64_t>(within_32(p + 32, low, high)) << 32;
}

// The n bytes at `from` copied to `to`, those equal to one of B made `with`.
template <std::uint8_t... B>
inline void replace(const std::uint8_t* from, std::uint8_t* to, std::size_t n, std::uint8_t with) {
  if (n < 16) {
    for (std::size_t i = 0; i < n; ++i) to[i] = ((from[i] == B) || ...) ? with : from[i];
    return;
  }
  const __m128i by = _mm_set1_epi8(static_cast<char>(with));
  const auto replace_16 = [&](std::size_t at) {
    const __m128i v = scan_sse2::load(from + at);
    const __m128i hit = scan_sse2::equal<B...>(v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), _mm_or_si128(_mm_andnot_si128(hit, v), _mm_and_si128(hit, by)));
  };
  // A last piece shorter than 16 is done as the last 16 bytes, again for
  // those already done (a byte replaced stays so).
  std::size_t at = 0;
  // With n = 40 the loop does 0 and 16 and stops with 8 left; the last step then starts at 24 and
  // covers 24 to 39.
  for (; n - at >= 16; at += 16) replace_16(at);
  if (at != n) replace_16(n - 16);
}

// The 64 bytes at `from` copied to `to`, those from the nth on made `fill`.
inline void copy_filled_64(std::uint8_t* to, const std::uint8_t* from, std::size_t n, std::uint8_t fill) {
  // The comparison below is signed, so n must be at most 127; from 64 up the whole block is
  // copied. All 64 bytes of `from` are read even for a small n.
  const __m128i count = _mm_set1_epi8(static_cast<char>(n));
  const __m128i by = _mm_set1_epi8(static_cast<char>(fill));
  __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int i = 0; i < 4; ++i) {
    const __m128i v = scan_sse2::load(from + 16 * i);
    // With n = 20 the first piece is kept whole; in the second, indexes 16 to 19 are below 20 and
    // kept, and 20 to 31 become fill.
    const __m128i keep = _mm_cmpgt_epi8(count, index);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * i), _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, by)));
    index = _mm_add_epi8(index, _mm_set1_epi8(16));
  }
}

namespace wide {

#if defined(KARTOS_SCAN_HAS_WIDE)
namespace detail {
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
template <std::uint8_t... B>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i equal(__m256i v) {
  return (_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(B))) | ...);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i within(__m256i v, std::uint8_t low, std::uint8_t high) {
  const __m256i width = _mm256_set1_epi8(static_cast<char>(high - low));
  return _mm256_cmpeq_epi8(_mm256_max_epu8(_mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(low))), width), width);
}
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t mask(__m256i m) {
  // The movemask result is an int, negative when byte 31 hits; the cast keeps the later widening
  // to 64 bits from spreading that sign bit.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
}
}  // namespace detail

template <std::uint8_t... B>
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t equal_32(const std::uint8_t* p) {
  return detail::mask(detail::equal<B...>(detail::load(p)));
}
template <std::uint8_t... B>
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t equal_64(const std::uint8_t* p) {
  return equal_32<B...>(p) | static_cast<std::uint64_t>(equal_32<B...>(p + 32)) << 32;
}
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t within_32(const std::uint8_t* p, std::uint8_t low,
                                                                           std::uint8_t high) {
  return detail::mask(detail::within(detail::load(p), low, high));
}
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t within_64(const std::uint8_t* p, std::uint8_t low,
                                                                           std::uint8_t high) {
  return within_32(p, low, high) | static_cast<std::uint64_t>(within_32(p + 32, low, high)) << 32;
}
#else
using platform::equal_32;
using platform::equal_64;
using platform::within_32;
using platform::within_64;
#endif

}  // namespace wide

}  // namespace platform
