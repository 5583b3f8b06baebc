// The card image and its packed form, the card data. One pack and one unpack
// routine serve card records, transfer records and the template file's header
// block.
//
// Card data (offsets within the card data):
//   0   2   number copy (the record number; 0 in a transfer record)
//   2   2   colour code 1-8 (high byte 0)
//   4   50  line 0, all 50 characters, trailing blanks included
//   54  1   0
//   55  ... lines 1-23 in order, each its characters up to the last non-blank
//           one (0-50 bytes) followed by one 0 byte
// Length: 55 + sum over lines 1-23 of (trimmed length + 1): 78 to 1228.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace box {

inline constexpr int kCardLines = 24;
inline constexpr int kLineWidth = 50;
inline constexpr int kFrontLines = 12;
inline constexpr int kTitleLine = 0;
// The title line: the subject in its first 35 columns, the date in columns
// 38-49.
inline constexpr std::size_t kTitleSubjectWidth = 35;
inline constexpr std::size_t kTitleDateColumn = 38;
inline constexpr std::size_t kTitleDateWidth = 12;
inline constexpr int kKeywordLine = 11;
inline constexpr std::size_t kMinCardData = 78;
inline constexpr std::size_t kMaxCardData = 1228;
inline constexpr std::size_t kLine0Offset = 4;
inline constexpr std::size_t kLinesOffset = 55;

// Colour codes.
inline constexpr std::uint16_t kBlue = 1, kBrown = 2, kGreen = 3, kPink = 4, kPurple = 5, kRed = 6,
                               kWhite = 7, kYellow = 8;

using CardLine = std::array<char, kLineWidth>;

// A colour and 24 lines of 50 characters (lines 0-11 the front, 12-23 the
// back). A line never holds the byte 0.
struct CardImage {
  std::uint16_t colour = kWhite;
  std::array<CardLine, kCardLines> lines;
  CardImage() {
    for (auto& line : lines) line.fill(' ');
  }
  std::string_view line(int n) const { return {lines[static_cast<std::size_t>(n)].data(), kLineWidth}; }
  // Sets a line from a text: padded with blanks, cut at 50.
  void set_line(int n, std::string_view text);
  friend bool operator==(const CardImage&, const CardImage&) = default;
};

inline constexpr int kColourCount = 8;
// The colour's name ("BLUE" ... "YELLOW"), or "" outside 1-8.
std::string_view colour_name(int colour);
// The same with a blank on each side (" BLUE " ... " YELLOW "), as the
// screens show it and the colour match of a text file reads it; " " outside
// 1-8.
std::string_view padded_colour_name(int colour);

// Packs a card image into card data; returns its length (78-1228).
// REQUIRES: out.size() >= kMaxCardData.
std::size_t pack_card_data(const CardImage& image, std::uint16_t number_copy, std::span<std::uint8_t> out);

// Unpack results.
inline constexpr int kUnpackOk = 0;
inline constexpr int kUnpackLineTooLong = 1;  // a line of more than 50 bytes before its 0
inline constexpr int kUnpackTooShort = 2;     // the data ends before line 23's 0

// Unpacks card data into a card image. On failure the lines unpacked before
// the faulty one stand (the rest are blank). The colour is taken as stored.
int unpack_card_data(std::span<const std::uint8_t> data, CardImage& image, std::uint16_t* number_copy = nullptr);

}  // namespace box
