/*
 * Turns a shell path into a change of the process's current folder plus a bare code page 437 name,
 * names the box file that will not open, and keeps a descriptor for going back.
 */
#include "tools/boxtool/host_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/files.h"

namespace boxtool {

bool split_host_path(const std::string& host_path, std::string& folder, std::string& name) {
  const std::size_t slash = host_path.rfind('/');
  // "/LETTERS" needs its own case: substr(0, 0) would give an empty folder, which chdir refuses.
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host_path.substr(0, slash);
  const std::string base = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  // "boxes/" leaves an empty base and is refused, though folder is already set by then.
  return !base.empty() && base.find_first_of(":\\") == std::string::npos && platform::utf8_name_to_cp437(base, name);
}

bool enter_folder_of(const std::string& host_path, std::string& name) {
  std::string folder;
  if (!split_host_path(host_path, folder, name)) {
    std::cerr << "boxtool: not a file name: " << host_path << "\n";
    return false;
  }
  // This holds for the whole process, so a second relative path needs StartFolder::back() first.
  if (chdir(folder.c_str()) != 0) {
    std::cerr << "boxtool: cannot enter the folder " << folder << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

std::string box_open_reason(const std::string& name) {
  for (const char* ext : {".idx", ".crd", ".tem"}) {
    platform::File file;
    if (const int rc = file.open(name + ext, platform::OpenMode::read_write); rc != platform::kFileOk)
      return name + ext + ": " + platform::file_failure_reason(rc);
  }
  return "its files open, but the index or template file is damaged or a journal cannot be put back "
         "(boxtool check tells more)";
}

// A failed open leaves -1, which back() reports as false.
StartFolder::StartFolder() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

StartFolder::~StartFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool StartFolder::back() const { return fd_ >= 0 && fchdir(fd_) == 0; }

}  // namespace boxtool
