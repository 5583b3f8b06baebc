// The byte scans of byte_scan.h in plain C++ (a build without SSE2, or with
// KARTOS_PLAIN). Included by byte_scan.h alone.
#pragma once

#include <cstddef>
#include <cstdint>

#define KARTOS_WIDE_SCAN

namespace platform {

namespace scan_plain {

template <class Mask, std::size_t N, std::uint8_t... B>
inline Mask equal(const std::uint8_t* p) {
  Mask m = 0;
  for (std::size_t i = 0; i < N; ++i) m |= static_cast<Mask>(((p[i] == B) || ...)) << i;
  return m;
}
template <class Mask, std::size_t N>
inline Mask within(const std::uint8_t* p, std::uint8_t low, std::uint8_t high) {
  Mask m = 0;
  for (std::size_t i = 0; i < N; ++i) m |= static_cast<Mask>(p[i] >= low && p[i] <= high) << i;
  return m;
}

}  // namespace scan_plain

// Bytes equal to one of B.
template <std::uint8_t... B>
inline unsigned equal_16(const std::uint8_t* p) {
  return scan_plain::equal<unsigned, 16, B...>(p);
}
template <std::uint8_t... B>
inline std::uint32_t equal_32(const std::uint8_t* p) {
  return scan_plain::equal<std::uint32_t, 32, B...>(p);
}
template <std::uint8_t... B>
inline std::uint64_t equal_64(const std::uint8_t* p) {
  return scan_plain::equal<std::uint64_t, 64, B...>(p);
}

// Bytes from low to high.
inline unsigned within_16(const std::uint8_t* p, std::uint8_t low, std::uint8_t high) {
  return scan_plain::within<unsigned, 16>(p, low, high);
}
inline std::uint32_t within_32(const std::uint8_t* p, std::uint8_t low, std::uint8_t high) {
  return scan_plain::within<std::uint32_t, 32>(p, low, high);
}
inline std::uint64_t within_64(const std::uint8_t* p, std::uint8_t low, std::uint8_t high) {
  return scan_plain::within<std::uint64_t, 64>(p, low, high);
}

// The n bytes at `from` copied to `to`, those equal to one of B made `with`.
template <std::uint8_t... B>
inline void replace(const std::uint8_t* from, std::uint8_t* to, std::size_t n, std::uint8_t with) {
  for (std::size_t i = 0; i < n; ++i) to[i] = ((from[i] == B) || ...) ? with : from[i];
}

// The 64 bytes at `from` copied to `to`, those from the nth on made `fill`.
inline void copy_filled_64(std::uint8_t* to, const std::uint8_t* from, std::size_t n, std::uint8_t fill) {
  for (std::size_t i = 0; i < 64; ++i) to[i] = i < n ? from[i] : fill;
}

namespace wide {
using platform::equal_32;
using platform::equal_64;
using platform::within_32;
using platform::within_64;
}  // namespace wide

}  // namespace platform
