// Drive letters: each names a host folder (KARTOS_DRIVE_A ... KARTOS_DRIVE_Z;
// when none is set every letter is the current directory). Below both the file
// layer (files.h) and the fault rules (fault_injection.h), which resolve
// drives through this and nothing else.
#pragma once

#include <string>

#include "platform/file_results.h"

namespace platform {

// The host folder of a drive (0 = current, 1 = A ... 26 = Z): kFileOk, or
// kFileNotFound when the drive does not exist. An empty KARTOS_DRIVE_x counts
// as not set.
int drive_folder(int drive, std::string& folder);

}  // namespace platform
