// The KARTOS_FAULTS reader over any text: it accepts the rules or says why not.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/fault_injection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  setenv("KARTOS_FAULTS", text.c_str(), 1);
  std::string error;
  if (!platform::faults::reload(error) && error.empty()) std::abort();
  unsetenv("KARTOS_FAULTS");
  if (!platform::faults::reload(error)) std::abort();
  return 0;
}
