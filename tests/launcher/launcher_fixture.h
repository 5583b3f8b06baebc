// Shared set-up of the launcher tests: a scratch folder with a defaults file,
// stand-in children and a run of KAVU in it.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "settings/system_defaults.h"
#include "tests/harness/harness.h"

namespace launcher_test {

inline settings::SystemDefaults defaults_with(char sound, char monitor, char transfer = 'A') {
  settings::SystemDefaults record = settings::creation_defaults();
  record.sound_flag[0] = static_cast<std::uint8_t>(sound);
  record.monitor_flag[0] = static_cast<std::uint8_t>(monitor);
  record.transfer_drive[0] = static_cast<std::uint8_t>(transfer);
  return record;
}

inline void write_defaults(const harness::ScratchFolder& folder, const settings::SystemDefaults& record,
                           std::size_t size = settings::kRecordSize) {
  const settings::RecordBytes bytes = settings::encode_defaults(record);
  folder.write("kartos.pas", std::string(reinterpret_cast<const char*>(bytes.data()), size));
}

// The stand-in child under another name (a copy, so its "exe:" line shows
// which file ran).
inline void place_child(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(harness::bin_dir() / "child_stub", folder / name);
}

inline harness::RunResult run_kavu(const harness::ScratchFolder& folder, const std::string& keys,
                                   std::vector<std::pair<std::string, std::string>> environment = {},
                                   bool monochrome = false) {
  harness::RunOptions options;
  options.program = "KAVU";
  options.keys = keys;
  options.folder = folder.path();
  options.environment = std::move(environment);
  options.monochrome = monochrome;
  options.timeout_seconds = 60;
  return harness::run(options);
}

// The stub's log: one line each.
inline std::vector<std::string> log_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace launcher_test
