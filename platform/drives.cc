/*
 * Finds the host folder of a drive number from the KARTOS_DRIVE_ variables, falling back to the
 * current directory for every letter when none of them is set.
 */
#include "platform/drives.h"

#include <cstdlib>

namespace platform {

namespace {

const char* drive_variable(char letter) {
  static char name[] = "KARTOS_DRIVE_?";
  // Overwrites the "?", which stands just before the closing NUL.
  name[sizeof name - 2] = letter;
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool any_drive_set() {
  for (char l = 'A'; l <= 'Z'; ++l)
    if (drive_variable(l) != nullptr) return true;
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
