// Fixtures of the merge conversion tests: template files and merge data files
// from the builders, the transfer records a run should write, and runs of
// KAVUXXX2 through the harness.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/harness/harness.h"
#include "tools/document_builder.h"
#include "tools/template_builder.h"

namespace merge_fixture {

using tools::Bytes;

inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A template file from a description ("template NAME" / "area NAME = L C N").
inline std::string template_file(std::string_view description) {
  std::vector<box::Template> templates;
  std::string error;
  EXPECT_EQ(tools::parse_template_description(description, templates, error), tools::kBuilt) << error;
  Bytes out;
  EXPECT_EQ(tools::template_file_bytes(templates, out), tools::kBuilt);
  return text(out);
}

// A merge data file of records of items.
inline std::string merge_file(const std::vector<tools::MergeRecord>& records) {
  Bytes out;
  EXPECT_EQ(tools::merge_file_bytes(tools::sample_summary("ADDRESS"), records, out), tools::kBuilt);
  return text(out);
}

// A merge data file of raw page texts (each at most 1020 bytes).
inline std::string pages_file(const std::vector<Bytes>& pages) {
  Bytes out;
  EXPECT_EQ(tools::document_bytes(tools::sample_summary("ADDRESS"), pages, out), tools::kBuilt);
  return text(out);
}

// The transfer record (with its LF) of a card: colour and lines 0, 1, ...;
// line 0 padded to 50, the others without trailing blanks.
inline std::string record(int colour, const std::vector<std::string>& lines) {
  std::string out = {'\0', '\0', static_cast<char>(colour), '\0'};
  for (int l = 0; l < 24; ++l) {
    std::string line = l < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(l)] : "";
    if (l == 0) {
      line.resize(50, ' ');
    } else {
      while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    out += line;
    out += '\0';
  }
  return out + "\n";
}

// A title line: the subject padded to 38, then the date display form.
inline std::string title(std::string_view subject, std::string_view date = "") {
  std::string line(subject);
  line.resize(38, ' ');
  return line + std::string(date);
}

inline const std::string kSignature = "***DEX***\n";

// The keys up to the menu: start screen, box A:BOX, merge file A:<merge>,
// output A:<output>.
inline std::string to_menu(std::string_view merge = "ADDRESS", std::string_view output = "OUT") {
  return "SPACE \"A\" RET \"BOX\" RET \"A\" RET \"" + std::string(merge) + "\" RET \"A\" RET \"" +
         std::string(output) + "\" RET ";
}

inline harness::RunResult run(const harness::ScratchFolder& folder, const std::string& keys,
                              std::vector<std::pair<std::string, std::string>> environment = {},
                              std::vector<std::string> arguments = {"A", "1", "1"}) {
  harness::RunOptions options;
  options.program = "KAVUXXX2";
  options.arguments = std::move(arguments);
  options.keys = keys;
  options.folder = folder.path();
  options.environment = std::move(environment);
  options.timeout_seconds = 60;
  return harness::run(options);
}

// The files a run left in its folder, by name.
inline std::vector<std::string> file_names(const harness::ScratchFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A dump as the screen log writes it (characters, then attributes).
inline std::string dump(const harness::Screen& s) {
  std::string out;
  for (int row = 1; row <= 25; ++row) out += s.row_text(row) + "\n";
  static const char* hex = "0123456789ABCDEF";
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      out += hex[s.attribute(row, col) >> 4];
      out += hex[s.attribute(row, col) & 15];
    }
    out += "\n";
  }
  return out;
}

inline std::string golden(const std::string& name) {
  std::ifstream in(harness::source_dir() / "tests/merge/golden" / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sounds of the console: attention, error.
inline const std::vector<std::string> kAttention = {"500 25"};
inline const std::vector<std::string> kError = {"200 50", "600 50"};

}  // namespace merge_fixture
