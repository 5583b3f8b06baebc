// Code page 437, the PC's character set, and Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The Unicode character a code page 437 byte shows as.
char32_t cp437_to_unicode(std::uint8_t byte);
// The code page 437 byte of a Unicode character, or -1 when it has none.
// Printable ASCII maps to itself.
int unicode_to_cp437(char32_t code_point);
// Appends a character to a UTF-8 text.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace platform
