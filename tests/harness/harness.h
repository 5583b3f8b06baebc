// The end-to-end harness: runs a program binary headless with a key script, an
// environment and a scratch folder, and gives back its screen dumps, sound log,
// exit status, standard error and the files it left.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness {

// One dump of the screen log.
struct Screen {
  int number = 0;
  bool cursor_visible = false;
  int cursor_row = 0;  // 1-based
  int cursor_col = 0;
  std::array<std::u32string, 25> text;                 // 80 characters a row
  std::array<std::array<std::uint8_t, 80>, 25> attributes{};

  // The characters of row, columns col .. col + length - 1, as UTF-8.
  std::string text_at(int row, int col, int length) const;
  // A whole row as UTF-8 (80 characters).
  std::string row_text(int row) const;
  // The row with trailing blanks removed.
  std::string row_trimmed(int row) const;
  std::uint8_t attribute(int row, int col) const { return attributes[row - 1][col - 1]; }
  // True when the text stands anywhere on the screen.
  bool contains(std::string_view text) const;
};

// Parses a screen log; false on a malformed log.
bool parse_screen_log(std::string_view log, std::vector<Screen>& screens);

// A fresh temporary folder, removed with everything in it at the end of scope.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file (binary) below the folder, making folders as needed.
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

struct RunOptions {
  std::string program;                 // a binary of bin/ ("KAVU") or a path
  std::vector<std::string> arguments;  // after the program name
  std::string keys;                    // the key script text
  std::vector<std::pair<std::string, std::string>> environment;  // added or replacing
  std::filesystem::path folder;        // working directory (must exist)
  int timeout_seconds = 120;           // the run is killed after this
  bool monochrome = false;             // KARTOS_DISPLAY=mono
};

struct RunResult {
  int status = -1;          // exit status, or 128 + signal number
  bool timed_out = false;
  std::vector<Screen> screens;
  std::vector<std::string> sounds;  // lines of the sound log
  std::string standard_output;
  std::string standard_error;
  std::filesystem::path folder;

  // The last dump (a blank screen when there is none).
  const Screen& last() const;
  // The first dump on which the text stands, or nullptr.
  const Screen* find(std::string_view text) const;
  // A file the run left in its folder (empty when missing).
  std::string file(const std::string& name) const;
};

// The folder the programs were built into.
std::filesystem::path bin_dir();
// The source tree (for fixtures and tools).
std::filesystem::path source_dir();

RunResult run(const RunOptions& options);

// gtest assertions on a dump.
::testing::AssertionResult text_at(const Screen& screen, int row, int col, std::string_view expected);
::testing::AssertionResult attribute_at(const Screen& screen, int row, int col, std::uint8_t expected);
::testing::AssertionResult cursor_at(const Screen& screen, int row, int col);

}  // namespace harness
