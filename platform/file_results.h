// The result codes of the file layer (files.h) and of drive resolution
// (drives.h): 0 = success, a small positive code for what failed.
#pragma once

namespace platform {

inline constexpr int kFileOk = 0;
inline constexpr int kFileNotFound = 1;     // no such file, folder or drive
inline constexpr int kFileAccessDenied = 2;  // exists but may not be opened that way
inline constexpr int kFileBadName = 3;      // the name cannot name a file
inline constexpr int kFileIoError = 4;      // the system reported an error (EIO ...)
inline constexpr int kFileNoSpace = 5;      // ENOSPC or the drive's space budget
inline constexpr int kFileInUse = 6;        // another open holds a lock that conflicts

}  // namespace platform
