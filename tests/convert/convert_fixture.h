// Running KAVUXXX3 headless, and the transfer files and text files its
// tests start from.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "box/card_data.h"
#include "tests/harness/harness.h"
#include "transfer/transfer_writer.h"

namespace convert_test {

// The drives (every letter is the test's folder) report half full, so no
// fullness note depends on the machine.
inline constexpr const char* kHalfFull = "disk:A=1000/500";

inline harness::RunResult run(const harness::ScratchFolder& folder, const std::string& keys,
                              const std::string& faults = "",
                              std::vector<std::pair<std::string, std::string>> environment = {}) {
  harness::RunOptions options;
  options.program = "KAVUXXX3";
  options.arguments = {"A", "1", "1"};
  options.keys = keys;
  options.folder = folder.path();
  // The caller's environment comes last, so it may replace the fault rules.
  options.environment = {{"KARTOS_FAULTS", faults.empty() ? std::string(kHalfFull) : std::string(kHalfFull) + ";" + faults}};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.timeout_seconds = 60;
  return harness::run(options);
}

inline box::CardImage card(std::uint16_t colour, std::vector<std::pair<int, std::string>> lines) {
  box::CardImage c;
  c.colour = colour;
  for (const auto& [n, text] : lines) c.set_line(n, text);
  return c;
}

// A transfer file of the cards, with the given line end.
inline std::string transfer_file(const std::vector<box::CardImage>& cards, const std::string& end = "\r\n") {
  std::string out = "***DEX***" + end;
  for (const box::CardImage& c : cards) {
    transfer::RecordBuffer r{};
    const std::size_t n = transfer::encode_record(c, transfer::LineEnd::lf, r);
    out.append(reinterpret_cast<const char*>(r.data()), n - 1);
    out += end;
  }
  return out;
}

inline std::string pad(std::string s, std::size_t n = 50) {
  s.resize(n, ' ');
  return s;
}

// Keys for transfer file to text: source, target, then past the final wait
// (one poll per card, so the keys after it wait behind idle polls) and ESC
// to leave the menu.
inline std::string to_text_keys(const std::string& source, const std::string& target, const std::string& drive = "A",
                                const std::string& target_drive = "A") {
  return "F1 \"" + drive + "\" RET \"" + source + "\" RET \"" + target_drive + "\" RET \"" + target +
         "\" RET IDLE:100000 \"x\" ESC";
}

inline std::string to_transfer_keys(const std::string& colour_key, const std::string& source, const std::string& target) {
  return "F2 " + colour_key + " \"A\" RET \"" + source + "\" RET \"A\" RET \"" + target + "\" RET IDLE:100000 \"x\" ESC";
}

}  // namespace convert_test
