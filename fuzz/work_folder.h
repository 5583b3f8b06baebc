// A folder of the fuzz run's own under the temporary directory, made the
// current directory at the first input and removed when the run ends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

struct WorkFolder {
  std::filesystem::path path;
  explicit WorkFolder(const char* tag) {
    path = std::filesystem::temp_directory_path() / ("kartos-fuzz-" + std::string(tag) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::filesystem::current_path(path);
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::current_path(path.parent_path(), ignored);
    std::filesystem::remove_all(path, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
};

}  // namespace fuzz
