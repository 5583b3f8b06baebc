/*
 * Converts a CardImage, whose lines are padded with blanks to a fixed width, to and from card
 * data, where every line after the first is trimmed and ended by a 0 byte. Since 0 marks a line's
 * end, set_line stores blanks for 0 bytes, and pack_card_data relies on lines that hold none. The
 * colour names come from one padded table, which colour_name strips.
 */
#include "box/card_data.h"

#include <algorithm>

#include "box/byte_order.h"

namespace box {

void CardImage::set_line(int n, std::string_view text) {
  CardLine& line = lines[static_cast<std::size_t>(n)];
  line.fill(' ');
  const std::size_t length = std::min<std::size_t>(text.size(), kLineWidth);
  for (std::size_t i = 0; i < length; ++i) line[i] = text[i] == '\0' ? ' ' : text[i];
}

std::string_view padded_colour_name(int colour) {
  static constexpr std::array<std::string_view, kColourCount + 1> kPadded = {
      " ", " BLUE ", " BROWN ", " GREEN ", " PINK ", " PURPLE ", " RED ", " WHITE ", " YELLOW ",
  };
  return colour >= 1 && colour <= kColourCount ? kPadded[static_cast<std::size_t>(colour)] : kPadded[0];
}

std::string_view colour_name(int colour) {
  const std::string_view padded = padded_colour_name(colour);
  // " RED " has 5 characters, so 3 are taken from position 1. The one-blank entry must not get
  // that far: its size less 2 would wrap.
  return padded.size() > 2 ? padded.substr(1, padded.size() - 2) : std::string_view{};
}

std::size_t pack_card_data(const CardImage& image, std::uint16_t number_copy, std::span<std::uint8_t> out) {
  put16le(out, 0, number_copy);
  put16le(out, 2, image.colour);
  std::size_t at = kLine0Offset;
  for (char c : image.lines[0]) out[at++] = static_cast<std::uint8_t>(c);
  out[at++] = 0;
  for (int n = 1; n < kCardLines; ++n) {
    const CardLine& line = image.lines[static_cast<std::size_t>(n)];
    static constexpr CardLine kBlankLine = [] {
      CardLine blank{};
      blank.fill(' ');
      return blank;
    }();
    // A blank line skips the trimming loop and packs to its 0 byte alone; "AB" stops at length 2
    // and takes 3 bytes.
    std::size_t length = line == kBlankLine ? 0 : kLineWidth;
    while (length > 0 && line[length - 1] == ' ') --length;
    std::copy(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(length), out.begin() + static_cast<std::ptrdiff_t>(at));
    at += length;
    out[at++] = 0;
  }
  return at;
}

int unpack_card_data(std::span<const std::uint8_t> data, CardImage& image, std::uint16_t* number_copy) {
  image = CardImage();
  // A record cut short keeps its colour (when its head is there) and the
  // part of line 0 it holds, the rest blank.
  if (data.size() < kLine0Offset) return kUnpackTooShort;
  if (number_copy != nullptr) *number_copy = get16le(data, 0);
  image.colour = get16le(data, 2);
  const std::size_t line0 = std::min<std::size_t>(kLineWidth, data.size() - kLine0Offset);
  for (std::size_t i = 0; i < line0; ++i) {
    const char c = static_cast<char>(data[kLine0Offset + i]);
    image.lines[0][i] = c == '\0' ? ' ' : c;
  }
  if (data.size() < kLinesOffset) return kUnpackTooShort;
  std::size_t at = kLinesOffset;
  for (int n = 1; n < kCardLines; ++n) {
    CardLine& line = image.lines[static_cast<std::size_t>(n)];
    std::size_t length = 0;
    for (;;) {
      // The characters of this line read so far stay in the image.
      if (at >= data.size()) return kUnpackTooShort;
      const std::uint8_t b = data[at++];
      if (b == 0) break;
      // Exactly 50 bytes before the 0 pass; a 51st blanks the whole line again.
      if (length == kLineWidth) {
        line.fill(' ');
        return kUnpackLineTooLong;
      }
      line[length++] = static_cast<char>(b);
    }
  }
  return kUnpackOk;
}

}  // namespace box
