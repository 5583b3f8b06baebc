// Code page 437, the PC's character set, and Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode character a code page 437 byte shows as.
char32_t cp437_to_unicode(std::uint8_t byte);
// The code page 437 byte of a Unicode character, or -1 when it has none.
// Printable ASCII maps to itself.
int unicode_to_cp437(char32_t code_point);
// Appends a character to a UTF-8 text.
void append_utf8(std::string& out, char32_t code_point);
// A file name as the programs hold it (code page 437) in the host's UTF-8:
// bytes above 127 become their UTF-8 form, the others stay.
std::string cp437_name_to_utf8(std::string_view name);
// The other way: false when the name is not valid UTF-8 or holds a character
// that code page 437 has no byte above 127 for.
bool utf8_name_to_cp437(std::string_view name, std::string& cp437);

}  // namespace platform
