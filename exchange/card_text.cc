/*
 * Translates between card bytes and UTF-8, and builds cards from text fields. Writing looks up
 * ready-made UTF-8 forms in a table built once; reading decodes one character at a time, checks it
 * strictly and then looks for its byte. Both directions handle 0xFF and U+00A0 as a pair of their
 * own, so the two stay each other's inverse there. card_from_fields uses the reading side and
 * turns a fault into a message that names its place.
 */
#include "exchange/card_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"

namespace exchange {
namespace {

// The byte a card line shows as a no-break space.
constexpr std::uint8_t kNoBreakSpaceByte = 0xFF;
constexpr char32_t kNoBreakSpace = 0x00A0;

char32_t unicode_of(std::uint8_t byte) {
  return byte == kNoBreakSpaceByte ? kNoBreakSpace : platform::cp437_to_unicode(byte);
}

}  // namespace

// Built on the first call and shared by later ones, so callers may keep the reference.
const std::array<Utf8Char, 256>& cp437_utf8_table() {
  static const std::array<Utf8Char, 256> table = [] {
    std::array<Utf8Char, 256> t{};
    for (int b = 0; b < 256; ++b) {
      std::string text;
      platform::append_utf8(text, unicode_of(static_cast<std::uint8_t>(b)));
      t[static_cast<std::size_t>(b)].size = static_cast<std::uint8_t>(text.size());
      // The copy has no bound of its own: it relies on each form having at most three bytes, which
      // holds for characters below U+10000.
      std::copy(text.begin(), text.end(), t[static_cast<std::size_t>(b)].bytes.begin());
    }
    return t;
  }();
  return table;
}

void append_utf8_of_cp437(std::string& out, std::string_view bytes) {
  const auto& table = cp437_utf8_table();
  // The cast matters where char is signed: byte 0x80 would otherwise become a negative index.
  for (char c : bytes) out += table[static_cast<std::uint8_t>(c)].view();
}

int cp437_of_unicode(char32_t code_point) {
  if (code_point == kNoBreakSpace) return kNoBreakSpaceByte;
  const int byte = platform::unicode_to_cp437(code_point);
  // A lookup result of 0 counts as no form too, so a zero byte cannot get into a card line from
  // text.
  return byte <= 0 ? -1 : byte;
}

// Needs at < text.size(). On failure c may hold a partly built value. Example: E2 98 BA starts
// with 2, becomes 0x98 after the second byte and 0x263A after the third, and at moves on by 3.
bool decode_utf8(std::string_view text, std::size_t& at, char32_t& c) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  std::size_t extra = 0;
  char32_t lowest = 0;
  if (lead < 0x80) {
    c = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    c = lead & 0x1F;
    extra = 1;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    c = lead & 0x0F;
    extra = 2;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    c = lead & 0x07;
    extra = 3;
    lowest = 0x10000;
  } else {
    // Bytes 0x80-0xBF only continue a character, 0xC0 and 0xC1 could only start overlong forms,
    // and 0xF5 and up would pass U+10FFFF.
    return false;
  }
  if (text.size() - at - 1 < extra) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<std::uint8_t>(text[at + k]);
    if ((next & 0xC0) != 0x80) return false;
    c = (c << 6) | (next & 0x3F);
  }
  // E0 80 AF gives 0x2F, below the 0x800 that three bytes are for, and is refused as overlong; ED
  // A0 80 gives the surrogate 0xD800.
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  at += extra + 1;
  return true;
}

std::size_t utf8_fault_offset(std::string_view text) {
  std::size_t at = 0;
  char32_t c = 0;
  while (at < text.size()) {
    if (!decode_utf8(text, at, c)) return at;
  }
  return std::string_view::npos;
}

int utf8_to_cp437(std::string_view text, std::string& out, TextFault& fault) {
  out.clear();
  std::size_t at = 0;
  std::size_t column = 0;
  while (at < text.size()) {
    ++column;
    char32_t c = 0;
    if (!decode_utf8(text, at, c)) {
      fault = {column, 0};
      return kTextBadUtf8;
    }
    // Printable ASCII skips the lookup. Controls and U+007F go through it like other characters.
    const int byte = c >= 0x20 && c < 0x7F ? static_cast<int>(c) : cp437_of_unicode(c);
    if (byte < 0) {
      fault = {column, c};
      return kTextNoCp437;
    }
    out += static_cast<char>(byte);
  }
  return kTextOk;
}

int colour_of_name(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (int code = 1; code <= 8; ++code) {
    const std::string_view known = box::colour_name(code);
    // The sizes must be compared first, because std::equal reads as many characters of name as
    // known has.
    if (known.size() == name.size() &&
        std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
          return a == (b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : b);
        })) {
      return code;
    }
  }
  return 0;
}

std::string_view trimmed_line(const box::CardImage& card, int n) {
  std::string_view line = card.line(n);
  // From the end, eight blanks at a time while there are eight, then one by one.
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020ull;
  while (line.size() >= 8) {
    std::uint64_t last = 0;
    std::memcpy(&last, line.data() + line.size() - 8, 8);
    // All eight bytes are alike, so the machine's byte order does not matter. A blank line of 50
    // loses six groups of eight here and its last two blanks below.
    if (last != kEightBlanks) break;
    line.remove_suffix(8);
  }
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return line;
}

// The card is left alone until colour and line count are accepted; a fault in a later line leaves
// it partly filled. Warnings are added to those already in the list.
bool card_from_fields(const CardFields& fields, box::CardImage& card, std::vector<std::string>& warnings,
                      std::string& error) {
  const int colour = colour_of_name(fields.colour);
  if (colour == 0) {
    std::string shown;
    for (char c : fields.colour.substr(0, 40)) shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    error = "colour \"" + shown + "\" is not one of BLUE, BROWN, GREEN, PINK, PURPLE, RED, WHITE, YELLOW";
    return false;
  }
  if (fields.lines.size() != static_cast<std::size_t>(box::kCardLines)) {
    error = std::to_string(fields.lines.size()) + " card lines, 24 wanted";
    return false;
  }
  card = box::CardImage();
  card.colour = static_cast<std::uint16_t>(colour);
  std::string bytes;
  for (int n = 0; n < box::kCardLines; ++n) {
    TextFault fault;
    const int rc = utf8_to_cp437(fields.lines[static_cast<std::size_t>(n)], bytes, fault);
    if (rc != kTextOk) {
      error = "card line " + std::to_string(n) + ", column " + std::to_string(fault.column) + ": ";
      if (rc == kTextBadUtf8) {
        error += "invalid UTF-8";
      } else {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(fault.code_point));
        error += std::string(hex) + " has no code page 437 form";
      }
      return false;
    }
    // The converted text has one byte per character, so its size is the character count. With 53
    // characters of which the last three are blanks there is no warning.
    if (bytes.size() > static_cast<std::size_t>(box::kLineWidth) &&
        bytes.find_first_not_of(' ', box::kLineWidth) != std::string::npos) {
      warnings.push_back("card line " + std::to_string(n) + " has " + std::to_string(bytes.size()) +
                         " characters, cut at 50");
    }
    card.set_line(n, bytes);
  }
  return true;
}

}  // namespace exchange
