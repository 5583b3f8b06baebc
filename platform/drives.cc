#include "platform/drives.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace platform {

namespace {

const char* drive_variable(char letter) {
  static char name[] = "KARTOS_DRIVE_?";
  // Overwrites the "?", which stands just before the closing NUL.
  name[sizeof name - 2] = letter;
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// One pass over the environment, where 26 look-ups would make 26: of each
// name the first entry counts, as for a look-up.
bool any_drive_set() {
  constexpr std::string_view kPrefix = "KARTOS_DRIVE_";
  std::array<bool, 26> seen{};
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.size() < kPrefix.size() + 2 || entry.substr(0, kPrefix.size()) != kPrefix) continue;
    const char letter = entry[kPrefix.size()];
    if (letter < 'A' || letter > 'Z' || entry[kPrefix.size() + 1] != '=') continue;
    if (std::exchange(seen[static_cast<std::size_t>(letter - 'A')], true)) continue;
    if (entry.size() > kPrefix.size() + 2) return true;
  }
  return false;
}

}  // namespace

int drive_folder(int drive, std::string& folder) {
  if (drive == 0) {
    folder.assign(1, '.');  // not = ".": g++ 12 -O3 warns falsely (-Wrestrict)
    return kFileOk;
  }
  if (drive < 1 || drive > 26) return kFileNotFound;
  if (const char* d = drive_variable(static_cast<char>('A' + drive - 1)); d != nullptr) {
    folder = d;
    return kFileOk;
  }
  // One set variable is enough to make the unset letters missing drives.
  if (any_drive_set()) return kFileNotFound;
  folder.assign(1, '.');
  return kFileOk;
}

}  // namespace platform
