/*
 * Cuts file names in place, as C strings or std::string.
 */
#include "platform/names.h"

#include <cstring>

namespace platform {

int cut_extension(char* name) {
  if (char* dot = std::strchr(name, '.')) *dot = '\0';
  return name[0] == '\0' ? 1 : 0;
}

int cut_extension(std::string& name) {
  // "A.B.C" becomes "A"; ".TXT" becomes empty and returns 1.
  if (const std::size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return name.empty() ? 1 : 0;
}

}  // namespace platform
