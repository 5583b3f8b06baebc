// A fixture for the file-layer tests: a scratch folder as the current
// directory, and the drive, fault and PATH settings of the environment saved,
// cleared and put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fault_injection.h"
#include "tests/harness/harness.h"

namespace platform_test {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> names = {"KARTOS_FAULTS", "KARTOS_FAULTS_TRACE", "PATH", "KARTOS_STUB_LOG"};
    for (char l = 'A'; l <= 'Z'; ++l) names.push_back(std::string("KARTOS_DRIVE_") + l);
    for (const std::string& n : names) {
      const char* v = getenv(n.c_str());
      saved_.emplace_back(n, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
      if (n != "PATH") unsetenv(n.c_str());
    }
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(scratch_.path());
    reload();
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    for (const auto& [n, v] : saved_) {
      if (v)
        setenv(n.c_str(), v->c_str(), 1);
      else
        unsetenv(n.c_str());
    }
    reload();
  }

  static void reload() {
    std::string error;
    ASSERT_TRUE(platform::faults::reload(error)) << error;
  }
  // Sets a variable and reads the fault rules again.
  void set(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    reload();
  }
  // A folder below the scratch folder, made when missing; its host path.
  std::string folder(const std::string& name) const {
    const std::filesystem::path p = scratch_.path() / name;
    std::filesystem::create_directories(p);
    return p.string();
  }
  void write(const std::string& name, std::string_view bytes) const { scratch_.write(name, bytes); }
  std::string read(const std::string& name) const { return scratch_.read(name); }
  bool exists(const std::string& name) const { return scratch_.exists(name); }
  const std::filesystem::path& path() const { return scratch_.path(); }

 private:
  harness::ScratchFolder scratch_;
  std::filesystem::path old_cwd_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace platform_test
