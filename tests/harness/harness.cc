/*
 * Runs a program as a child process, feeds it through files named in environment variables and
 * turns what it wrote into a RunResult. run prepares a private log folder, forks, polls until the
 * child ends or its time is up, then parses the screen log and copies the other logs before the
 * folder vanishes. Screens hold one char32_t per cell, so columns can be counted directly; UTF-8
 * is used only at the borders. The assertions address cells by 1-based row and column.
 */
#include "tests/harness/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#ifndef KARTOS_BIN_DIR
#error "KARTOS_BIN_DIR must name the folder of the programs"
#endif
#ifndef KARTOS_SOURCE_DIR
#error "KARTOS_SOURCE_DIR must name the source tree"
#endif

extern char** environ;

namespace harness {
namespace {

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u32string from_utf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow, and 0x3F >> extra strips its length
    // bits. For E2 94 80, extra is 2, the mask 0x0F leaves 2, and two shifts by six give 0x94 and
    // then 0x2500. A byte below 0xC0 becomes a character of its own value.
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
    for (int k = 1; k <= extra && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += extra + 1;
  }
  return out;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const Screen& blank_screen() {
  static const Screen s = [] {
    Screen b;
    for (auto& row : b.text) row = std::u32string(80, U' ');
    for (auto& row : b.attributes) row.fill(7);
    return b;
  }();
  return s;
}

}  // namespace

std::string Screen::text_at(int row, int col, int length) const {
  // A position off the screen gives an empty string, while a length past column 80 is cut by
  // substr: column 78 with length 10 yields three characters. This relies on rows of 80
  // characters, as the parser and blank_screen provide.
  if (row < 1 || row > 25 || col < 1 || col > 80 || length < 0) return {};
  const std::u32string& r = text[static_cast<std::size_t>(row - 1)];
  return to_utf8(std::u32string_view(r).substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(length)));
}

std::string Screen::row_text(int row) const { return text_at(row, 1, 80); }

std::string Screen::row_trimmed(int row) const {
  std::string s = row_text(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool Screen::contains(std::string_view needle) const {
  for (int row = 1; row <= 25; ++row)
    if (row_text(row).find(needle) != std::string::npos) return true;
  return false;
}

// Each dump is a header line, 25 text rows, the line "--- attributes" and 25 rows of hex digits.
// An empty log succeeds with no screens. On a false return the dumps completed before the bad one
// stay in screens.
bool parse_screen_log(std::string_view log, std::vector<Screen>& screens) {
  std::istringstream in{std::string(log)};
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== screen ", 0) != 0) return false;
    Screen s;
    char rest[64] = {};
    // The width 63 leaves room in rest for the terminating zero. The word is either "hidden" or a
    // pair such as "10,21"; when hidden, row and column stay 0.
    if (std::sscanf(line.c_str(), "=== screen %d cursor %63s", &s.number, rest) != 2) return false;
    if (std::strcmp(rest, "hidden") == 0) {
      s.cursor_visible = false;
    } else if (std::sscanf(rest, "%d,%d", &s.cursor_row, &s.cursor_col) == 2) {
      s.cursor_visible = true;
    } else {
      return false;
    }
    for (int row = 0; row < 25; ++row) {
      if (!std::getline(in, line)) return false;
      s.text[static_cast<std::size_t>(row)] = from_utf8(line);
      // Counted after decoding, so a row with line-drawing characters still has 80 although it
      // takes more bytes.
      if (s.text[static_cast<std::size_t>(row)].size() != 80) return false;
    }
    if (!std::getline(in, line) || line != "--- attributes") return false;
    for (int row = 0; row < 25; ++row) {
      if (!std::getline(in, line) || line.size() != 160) return false;
      for (int col = 0; col < 80; ++col)
        s.attributes[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] =
            static_cast<std::uint8_t>(std::stoi(line.substr(static_cast<std::size_t>(col) * 2, 2), nullptr, 16));
    }
    screens.push_back(std::move(s));
  }
  return true;
}

ScratchFolder::ScratchFolder() {
  std::string templ = (std::filesystem::temp_directory_path() / "kartos-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  path_ = templ;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void ScratchFolder::write(const std::string& name, std::string_view bytes) const {
  const std::filesystem::path p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchFolder::read(const std::string& name) const { return slurp(path_ / name); }

bool ScratchFolder::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

const Screen& RunResult::last() const { return screens.empty() ? blank_screen() : screens.back(); }

const Screen* RunResult::find(std::string_view text) const {
  for (const Screen& s : screens)
    if (s.contains(text)) return &s;
  return nullptr;
}

std::string RunResult::file(const std::string& name) const { return slurp(folder / name); }

std::filesystem::path bin_dir() { return KARTOS_BIN_DIR; }
std::filesystem::path source_dir() { return KARTOS_SOURCE_DIR; }

RunResult run(const RunOptions& options) {
  RunResult result;
  result.folder = options.folder;
  // Kept apart from options.folder so that these logs don't mix with the files the program leaves.
  // It is deleted on return, so everything needed must be read into result first.
  ScratchFolder logs;
  const std::filesystem::path keys = logs.path() / "keys";
  const std::filesystem::path screen_log = logs.path() / "screen.log";
  const std::filesystem::path sound_log = logs.path() / "sound.log";
  const std::filesystem::path out_file = logs.path() / "stdout";
  const std::filesystem::path err_file = logs.path() / "stderr";
  logs.write("keys", options.keys);

  std::filesystem::path program = options.program;
  // A bare name such as "KAVU" is taken from bin_dir. A relative path with a folder in it stays as
  // given and is resolved by the child after its chdir, so from options.folder.
  if (program.is_relative() && program.parent_path().empty()) program = bin_dir() / options.program;

  // The child's environment: ours without KARTOS_* settings, then the run's own.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "KARTOS_", 7) != 0) env.emplace_back(*e);
  auto set = [&env](const std::string& name, const std::string& value) {
    const std::string prefix = name + "=";
    for (auto& e : env)
      if (e.rfind(prefix, 0) == 0) {
        e = prefix + value;
        return;
      }
    env.push_back(prefix + value);
  };
  set("KARTOS_KEYS", keys.string());
  set("KARTOS_SCREEN_LOG", screen_log.string());
  set("KARTOS_SOUND_LOG", sound_log.string());
  if (options.monochrome) set("KARTOS_DISPLAY", "mono");
  // Applied last, so a test can override even the settings made above.
  for (const auto& [name, value] : options.environment) set(name, value);

  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, and those below into env, so neither may change from here
  // until execve.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // A process group of its own lets the timeout kill also reach processes the child has started.
    setpgid(0, 0);
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
    // Input is at its end from the start, and output goes to files, so a talkative child can't
    // block on a full pipe.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers inherited
    // from the test process. The caller sees 127 in status, or 126 when the chdir failed.
    _exit(127);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      // Covers the moment before the child has made its group, when the negative pid finds none.
      kill(pid, SIGKILL);
      // Collects the killed child so that no zombie remains and status holds the signal: SIGKILL
      // is reported as 128 + 9 = 137.
      waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);

  const std::string log = slurp(screen_log);
  // A missing log reads as empty and passes as no dumps. A malformed one marks the test as failed,
  // but the result is still filled and returned.
  if (!parse_screen_log(log, result.screens)) ADD_FAILURE() << "malformed screen log";
  std::istringstream sounds(slurp(sound_log));
  for (std::string line; std::getline(sounds, line);) result.sounds.push_back(line);
  result.standard_output = slurp(out_file);
  result.standard_error = slurp(err_file);
  return result;
}

::testing::AssertionResult text_at(const Screen& screen, int row, int col, std::string_view expected) {
  // The length is counted in characters, not in bytes of expected, so multi-byte characters
  // compare cell for cell.
  const std::string actual = screen.text_at(row, col, static_cast<int>(from_utf8(expected).size()));
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "screen " << screen.number << " at " << row << "," << col << ": expected \""
                                       << expected << "\", found \"" << actual << "\"\nrow: \""
                                       << screen.row_text(row) << "\"";
}

::testing::AssertionResult attribute_at(const Screen& screen, int row, int col, std::uint8_t expected) {
  // Unlike text_at, attribute doesn't check its range: row must be 1 to 25 and col 1 to 80.
  const std::uint8_t actual = screen.attribute(row, col);
  if (actual == expected) return ::testing::AssertionSuccess();
  char text[96];
  std::snprintf(text, sizeof text, "screen %d at %d,%d: attribute %02X, expected %02X", screen.number, row, col,
                actual, expected);
  return ::testing::AssertionFailure() << text;
}

::testing::AssertionResult cursor_at(const Screen& screen, int row, int col) {
  if (screen.cursor_visible && screen.cursor_row == row && screen.cursor_col == col)
    return ::testing::AssertionSuccess();
  if (!screen.cursor_visible)
    return ::testing::AssertionFailure() << "screen " << screen.number << ": cursor hidden, expected " << row << ","
                                         << col;
  return ::testing::AssertionFailure() << "screen " << screen.number << ": cursor at " << screen.cursor_row << ","
                                       << screen.cursor_col << ", expected " << row << "," << col;
}

}  // namespace harness
