// Little-endian 16-bit words, the byte order of every file of the PC's
// formats (boxes, transfer files, the defaults record, Penscript documents).
// Every reader and writer of those takes its words from here.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace platform
