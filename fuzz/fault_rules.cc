// The KARTOS_FAULTS reader over any text: it accepts the rules or says why not.
// The rules are handed over directly: setting the environment on every input
// would grow it without bound (the C library keeps every string it was given).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fault_injection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  std::string error;
  if (!platform::faults::reload_rules(text, error) && error.empty()) std::abort();
  if (!platform::faults::reload_rules({}, error)) std::abort();
  return 0;
}
