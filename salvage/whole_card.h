// The whole-card copy of the salvage scan: a card none of whose 24 lines
// reaches the limit is its bytes as they stand, from its first start byte to
// its 24th line end, but for its line ends that are not 0. Such a card is
// copied in one piece and those ends made 0. Whether one is, and where its
// lines end, is read from bit maps of a window of the input, a bit a byte:
// the bytes that are not text (the line ends), those of them that are not 0,
// and the 52nd text byte in a row (where the limit cuts a line).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "salvage/card_scan.h"

namespace salvage {

inline constexpr std::size_t kCardReach = 24 * (kScanLineLimit + 1);    // the bytes a card's lines can take
inline constexpr std::size_t kCardWindow = (kCardReach + 63) / 64 * 64;  // whole words of the map
inline constexpr std::size_t kWindowWords = 512;                          // 32 KiB of input

struct Window {
  const std::uint8_t* base = nullptr;  // the first byte mapped
  std::size_t words = 0;               // 64 bytes a word
  std::array<std::uint64_t, kWindowWords> ends;     // bytes that are not text
  std::array<std::uint64_t, kWindowWords> nonzero;  // line ends that are not 0
  std::array<std::uint64_t, kWindowWords> cut;      // the 52nd text byte of a run and those after it
  std::array<std::uint8_t, kWindowWords> count;     // the line ends of each word
};

// Maps the window of words * 64 bytes from base (words a multiple of 4, at
// most kWindowWords). The byte before base is taken as a 0.
void map_window(Window& win, const std::uint8_t* base, std::size_t words);

// The card whose first start byte is at start (text, like the second), its
// lines within the window, copied to w when no line of it reaches the limit:
// the bytes it took, from start to its 24th line end; 0 when it was not copied.
std::size_t copy_card(const Window& win, const std::uint8_t* start, std::uint8_t* w);

}  // namespace salvage
