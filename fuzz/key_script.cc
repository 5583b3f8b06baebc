// The key-script reader over any bytes: it either parses or says why not, and
// every key it gives is a valid key code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<platform::ScriptStep> steps;
  std::string error;
  const bool ok = platform::parse_key_script(
      std::string_view(reinterpret_cast<const char*>(data), size), steps, error);
  if (!ok && error.empty()) std::abort();
  for (const auto& s : steps)
    if (s.idle == 0 && (s.key < 1 || s.key > 32767)) std::abort();
  return 0;
}
