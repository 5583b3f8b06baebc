// The terminal key decoder over any sequence of what curses can read. Input:
// 4 bytes a raw key, byte 0 bit 0 = a curses key code (then the code is the
// next two bytes, little-endian, below 1024), else a character (the next three
// bytes, little-endian). Every key decodes to a valid key code, takes one or
// two raw keys (two only after an ESC), and plain ASCII stays itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/terminal_keys.h"

using platform::terminal_keys::RawKey;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<RawKey> keys;
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    RawKey key;
    key.function_key = (data[i] & 1) != 0;
    key.code = key.function_key ? (data[i + 1] | (data[i + 2] << 8)) % 1024
                                : data[i + 1] | (data[i + 2] << 8) | (data[i + 3] << 16);
    keys.push_back(key);
  }
  std::size_t at = 0;
  while (at < keys.size()) {
    std::size_t used = 0;
    const std::span<const RawKey> rest(keys.data() + at, keys.size() - at);
    const int code = platform::terminal_keys::decode_key(rest, used);
    if (used < 1 || used > 2 || used > rest.size()) std::abort();
    if (used == 2 && (rest[0].function_key || rest[0].code != 27)) std::abort();
    if (code < platform::terminal_keys::kResize || code > 511) std::abort();
    if (code == platform::terminal_keys::kResize && !rest[0].function_key) std::abort();
    if (!rest[0].function_key && rest[0].code >= 32 && rest[0].code < 127 && code != rest[0].code) std::abort();
    std::size_t again = 0;
    if (platform::terminal_keys::decode_key(rest, again) != code || again != used) std::abort();
    at += used;
  }
  return 0;
}
