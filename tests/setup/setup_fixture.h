// Shared set-up of the setup tests: a scratch folder, a defaults file in it,
// and a run of setup with the file layer's trace.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "settings/system_defaults.h"
#include "tests/harness/harness.h"

namespace setup_test {

inline std::string record_text(const settings::SystemDefaults& record, std::size_t size = settings::kRecordSize) {
  const settings::RecordBytes bytes = settings::encode_defaults(record);
  return std::string(reinterpret_cast<const char*>(bytes.data()), size);
}

inline settings::SystemDefaults record_of(const std::string& text) {
  return settings::decode_defaults(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct SetupRun {
  harness::RunResult result;
  std::vector<std::string> writes;  // trace lines of writes to kartos.pas
};

inline SetupRun run_setup(const harness::ScratchFolder& folder, const std::string& keys,
                          const std::string& faults = "", bool monochrome = false) {
  harness::RunOptions options;
  options.program = "setup";
  options.keys = keys;
  options.folder = folder.path();
  options.monochrome = monochrome;
  options.timeout_seconds = 60;
  const std::string trace = (folder.path() / "trace.log").string();
  options.environment = {{"KARTOS_FAULTS_TRACE", trace}};
  if (!faults.empty()) options.environment.emplace_back("KARTOS_FAULTS", faults);
  SetupRun run;
  run.result = harness::run(options);
  std::istringstream lines(folder.exists("trace.log") ? folder.read("trace.log") : "");
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("write ", 0) == 0) run.writes.push_back(line);
  return run;
}

}  // namespace setup_test
