/*
 * Turns key script text into a flat list of steps, each either one key code or a run of empty
 * polls. One pass moves a single index through the text, and every branch either consumes at least
 * one character or returns with an error. Quoted text goes through UTF-8 decoding and the code
 * page 437 lookup, while bare tokens are tried as a number, an idle count and then a table name.
 */
#include "platform/key_script.h"

#include <array>
#include <charconv>
#include <utility>

#include "platform/cp437.h"

namespace platform {
namespace {

// Keys without a character are 256 plus the scan code, so F1 is 256 + 59 = 315. Names match
// exactly, case included, and the array size must follow the number of entries.
constexpr std::array<std::pair<std::string_view, int>, 26> kKeyNames = {{
    {"F1", 315},  {"F2", 316},     {"F3", 317},    {"F4", 318},  {"F5", 319},
    {"F6", 320},  {"F7", 321},     {"F8", 322},    {"F9", 323},  {"F10", 324},
    {"ALT-F10", 369}, {"ALT-3", 378}, {"ESC", 27},  {"RET", 13},  {"BS", 8},
    {"TAB", 9},   {"SPACE", 32},   {"UP", 328},    {"DOWN", 336}, {"LEFT", 331},
    {"RIGHT", 333}, {"PGUP", 329}, {"PGDN", 337},  {"RETURN", 13}, {"ENTER", 13},
    {"BACKSPACE", 8},
}};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Decodes one UTF-8 character at text[i]; advances i. Malformed bytes stand for themselves.
char32_t next_utf8(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
  // A lone continuation byte or a sequence cut off by the end of the text advances by one byte
  // only, so decoding resumes at the very next byte.
  if (extra == 0 || i + extra >= text.size()) {
    ++i;
    return b0;
  }
  // The mask keeps the lead byte's payload bits. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29
  // gives 0xE9.
  char32_t c = b0 & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return b0;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return c;
}

}  // namespace

int key_code_of_name(std::string_view name) {
  for (const auto& [key_name, code] : kKeyNames)
    if (key_name == name) return code;
  return 0;
}

// Steps are appended without clearing the vector, and those parsed before an error stay in it.
bool parse_key_script(std::string_view text, std::vector<ScriptStep>& steps, std::string& error) {
  std::size_t i = 0;
  int line = 1;
  auto fail = [&](std::string_view token, const char* why) {
    error = "key script line " + std::to_string(line) + ": " + why + ": " + std::string(token.substr(0, 40));
    return false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '"') {
      const std::size_t begin = i;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        // The newline is not consumed, so the error still names the line where the text opened.
        if (text[i] == '\n') break;
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
          steps.push_back({static_cast<unsigned char>(text[i + 1]), 0});
          i += 2;
          continue;
        }
        const char32_t u = next_utf8(text, i);
        int byte = u < 0x80 ? static_cast<int>(u) : unicode_to_cp437(u);
        if (u >= 0x80 && u <= 0xFF && byte < 0) byte = static_cast<int>(u);
        if (byte <= 0) return fail(text.substr(begin, i - begin), "character without a key");
        steps.push_back({byte, 0});
      }
      if (!closed) return fail(text.substr(begin, i - begin), "unterminated text");
      // No blank is required after the closing quote: "A"RET gives two keys.
      continue;
    }
    const std::size_t begin = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    const std::string_view token = text.substr(begin, i - begin);
    if (token.size() > 1 && token[0] == '#') {
      int code = 0;
      auto [end, ec] = std::from_chars(token.data() + 1, token.data() + token.size(), code);
      // Comparing end with the token's end rejects trailing characters, as in #12x.
      if (ec != std::errc() || end != token.data() + token.size() || code < 1 || code > 32767)
        return fail(token, "bad key code");
      steps.push_back({code, 0});
    } else if (token.substr(0, 5) == "IDLE:") {
      std::uint32_t n = 0;
      auto [end, ec] = std::from_chars(token.data() + 5, token.data() + token.size(), n);
      if (ec != std::errc() || end != token.data() + token.size() || token.size() == 5)
        return fail(token, "bad idle count");
      // IDLE:0 is accepted but adds nothing, because a step with idle 0 counts as a key.
      if (n > 0) steps.push_back({0, n});
    } else if (const int code = key_code_of_name(token); code != 0) {
      steps.push_back({code, 0});
    } else {
      return fail(token, "unknown key");
    }
  }
  return true;
}

}  // namespace platform
