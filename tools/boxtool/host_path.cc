/*
 * Splits a shell path at its last slash and changes the process's current folder, so later
 * relative paths resolve from there unless StartFolder's saved descriptor is used to go back
 * first.
 */
#include "tools/boxtool/host_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "platform/cp437.h"

namespace boxtool {

bool split_host_path(const std::string& host_path, std::string& folder, std::string& name) {
  const std::size_t slash = host_path.rfind('/');
  // "/LETTERS" has its slash at 0 and gives "/", as substr(0, 0) would be empty.
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host_path.substr(0, slash);
  const std::string base = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  return !base.empty() && base.find_first_of(":\\") == std::string::npos && platform::utf8_name_to_cp437(base, name);
}

bool enter_folder_of(const std::string& host_path, std::string& name) {
  std::string folder;
  if (!split_host_path(host_path, folder, name)) {
    std::cerr << "boxtool: not a file name: " << host_path << "\n";
    return false;
  }
  if (chdir(folder.c_str()) != 0) {
    std::cerr << "boxtool: no such folder: " << folder << "\n";
    return false;
  }
  return true;
}

StartFolder::StartFolder() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

// Only closes the descriptor; the current folder stays as it is.
StartFolder::~StartFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// A failed open in the constructor shows up here, as fd_ is then -1.
bool StartFolder::back() const { return fd_ >= 0 && fchdir(fd_) == 0; }

}  // namespace boxtool
