// The transfer file: a signature line and one record per card, read front to
// back.
//
//   +-----------+----------+----------+----------+-----+--------------------+
//   | ***DEX*** | line end | record 1 | line end | ... | SUB (salvage only) |
//   | 9         | 1 or 2   | 78-1228  | 1 or 2   |     | 1                  |
//   +-----------+----------+----------+----------+-----+--------------------+
//   line end: LF (0x0A) or CR LF (0x0D 0x0A)
//
// Record (the card data of a card record with its number copy 0):
//   0   2   number copy, written as 0
//   2   2   colour code 1-8 (high byte 0)
//   4   50  line 0, trailing blanks included
//   54  1   NUL
//   55  ... lines 1-23, each its text (0-50 bytes) and a NUL
//
// Line text is any byte but NUL, LF, CR and SUB. Readers drop every CR and
// take SUB as the end of the file, wherever they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "box/card_data.h"

namespace transfer {

inline constexpr std::string_view kSignature = "***DEX***";
// The signature check reads this many bytes (the signature and its LF).
inline constexpr std::size_t kSignatureCheckBytes = 10;
// Room for the signature and the longer line end (CR LF).
inline constexpr std::size_t kSignatureLineSize = kSignature.size() + 2;

inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kEndOfFile = 0x1A;  // SUB

inline constexpr std::size_t kMinRecord = box::kMinCardData;
inline constexpr std::size_t kMaxRecord = box::kMaxCardData;

// The line end a writer puts after the signature and after every record.
enum class LineEnd : std::uint8_t {
  lf,     // merge data file conversion, box recovery
  cr_lf,  // text to transfer file, box salvage
};

// True for the bytes no line of a transfer file can carry.
constexpr bool is_reserved_byte(std::uint8_t b) {
  return b == 0 || b == kLineFeed || b == kCarriageReturn || b == kEndOfFile;
}

}  // namespace transfer
