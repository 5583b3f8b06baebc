// The key script of a headless run (KARTOS_KEYS): whitespace-separated tokens
//   F1 ... F10  ALT-F10  ALT-3  ESC  RET  BS  TAB  SPACE
//   UP  DOWN  LEFT  RIGHT  PGUP  PGDN
//   #378          any key code (1 ... 32767)
//   "text"        each character one key (\" and \\ inside); UTF-8 characters
//                 become their code page 437 byte
//   IDLE:n        the next n keyboard polls find no key
// Lines whose first non-blank characters are // are comments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One step of a script: a key (idle == 0) or a run of empty polls.
struct ScriptStep {
  int key = 0;
  std::uint32_t idle = 0;
};

// Parses a script. Returns true, or false with a message naming the line and
// the token that is not understood.
bool parse_key_script(std::string_view text, std::vector<ScriptStep>& steps, std::string& error);

// The key code of a key name ("F10", "ALT-3", "RET" ...), or 0.
int key_code_of_name(std::string_view name);

}  // namespace platform
