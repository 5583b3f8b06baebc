// Little-endian 16-bit words, the byte order of every file of the PC's
// formats (boxes, transfer files, the defaults record, Penscript documents),
// and the 32- and 64-bit numbers of the box engine's own journal and index
// code. Every reader and writer of those takes its words from here.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace platform {

// REQUIRES: at + 2 <= bytes.size().
inline std::uint16_t get16le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
inline std::int16_t get16le_signed(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::int16_t>(get16le(bytes, at));
}
// REQUIRES: at + 2 <= bytes.size().
inline void put16le(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// REQUIRES: at + 4 <= bytes.size().
inline std::uint32_t get32le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
// REQUIRES: at + 4 <= bytes.size().
inline void put32le(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Eight bytes at p as a little-endian or a big-endian number.
inline std::uint64_t load64le(const std::uint8_t* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
inline std::uint64_t load64be(const std::uint8_t* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}
// Eight bytes at p of a little-endian number.
inline void store64le(std::uint8_t* p, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace platform
