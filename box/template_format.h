// The template file: 512-byte blocks read and written byte for byte.
//
//   block 0        header block: card data (box/card_data.h), then filler
//   blocks 1-16    template blocks, one template each
//   block n starts at byte n * 512; the loader never looks past block 16.
//
// Template block (offsets within the block, words 16-bit little-endian):
//   +-------+------------------+--------+--------+-----+-----+----------+
//   | state | name NUL ...     | area 1 | area 2 | ... | end | not used |
//   | 2     | 40               | var.   | var.   |     | 1   |          |
//   +-------+------------------+--------+--------+-----+-----+----------+
//   0    state: the block's own number (1-16) when it holds a template, 0 when
//        free; any other value is neither (readers skip it, store never reuses it)
//   2    name: at most 25 characters and a NUL; bytes after the NUL not read
//   42   area records one after the other, then the list end: any byte but
//        "T" (writers put "N"); everything up to byte 511 must fit
//
// Area record (offsets within the record):
//   +-----+--------+-------+-------+------+--------+--------+----------+
//   | "T" | length | attr1 | attr2 | line | column | length | name NUL |
//   | 1   | 1      | 1     | 1     | 2    | 2      | 2      | var.     |
//   +-----+--------+-------+-------+------+--------+--------+----------+
//   length byte = 10 + name length + 1; the next record starts that far on.
//   The attribute bytes belong to the card application and are carried along.
//
// Header block made by create: 512 zero bytes but bytes 4-53 blank (number
// copy 0, colour 0, line 0 blank, lines 1-23 empty).
#pragma once

#include <cstddef>
#include <cstdint>

namespace box {

inline constexpr std::size_t kTemplateBlockSize = 512;
inline constexpr int kHeaderBlock = 0;
inline constexpr int kFirstTemplateBlock = 1;
inline constexpr int kLastTemplateBlock = 16;
inline constexpr int kMaxTemplates = 16;
inline constexpr int kMaxTemplateAreas = 20;  // the card application's limit

// Template block.
inline constexpr std::size_t kTemplateStateOffset = 0;
inline constexpr std::size_t kTemplateNameOffset = 2;
inline constexpr std::size_t kTemplateNameField = 40;
inline constexpr std::size_t kTemplateNameMax = 25;
inline constexpr std::size_t kTemplateAreasOffset = 42;
// A stored area record must end before this offset, so its list end is at 510
// at the latest and byte 511 stays a blank.
inline constexpr std::size_t kTemplateAreasLimit = 511;
inline constexpr std::uint16_t kFreeTemplateBlock = 0;

// Area record.
inline constexpr std::uint8_t kAreaTag = 'T';
inline constexpr std::uint8_t kAreaListEnd = 'N';
inline constexpr std::size_t kAreaLengthOffset = 1;
inline constexpr std::size_t kAreaAttribute1Offset = 2;
inline constexpr std::size_t kAreaAttribute2Offset = 3;
inline constexpr std::size_t kAreaLineOffset = 4;
inline constexpr std::size_t kAreaColumnOffset = 6;
inline constexpr std::size_t kAreaWidthOffset = 8;
inline constexpr std::size_t kAreaNameOffset = 10;
// The length byte holds 10 + name length + 1, so a name has at most 244 characters.
inline constexpr std::size_t kAreaNameMax = 255 - kAreaNameOffset - 1;

// Header block made by create: blanks over the number copy's successors.
inline constexpr std::size_t kHeaderBlankFirst = 4;
inline constexpr std::size_t kHeaderBlankEnd = 54;

}  // namespace box
