// child_stub: a stand-in for a program started by another one.
//
// It appends to the file named by KARTOS_STUB_LOG (when set) its arguments, one
// a line (argv[0] first), then "cwd: FOLDER", "exe: PATH" (the file that ran),
// "signals: SigIgn SigBlk" (the ignored and blocked signal masks it started
// with, in hex as the kernel shows them), and then "key: CODE" for every key
// it reads. It shows "CHILD <arguments>" at row 1 and waits for one key.
//
// With "RUN:NAME" as its first argument it then starts NAME with the other
// arguments, shows "BACK" at row 2 when NAME has ended (or "NOT FOUND") and
// waits for one more key, so one key script can be seen passing through both.
// Then it ends through quit_program.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/process.h"
#include "platform/program.h"

namespace {

void log_line(const std::string& line) {
  const char* path = platform::environment_variable("KARTOS_STUB_LOG");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

int logged_key() {
  const int key = console::wait_key();
  log_line("key: " + std::to_string(key));
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) log_line(argv[i]);
  std::vector<char> cwd(4096);
  log_line(std::string("cwd: ") + (getcwd(cwd.data(), cwd.size()) != nullptr ? cwd.data() : "?"));
  std::vector<char> exe(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  log_line(std::string("exe: ") + (n > 0 ? exe.data() : "?"));
  std::string ignored = "?", blocked = "?";
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      std::string l = line;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      if (l.rfind("SigIgn:\t", 0) == 0) ignored = l.substr(8);
      if (l.rfind("SigBlk:\t", 0) == 0) blocked = l.substr(8);
    }
    std::fclose(f);
  }
  log_line("signals: " + ignored + " " + blocked);
  platform::start_program(argc, argv, "child_stub", "child_stub: a test program\n", platform::kAnyArguments);
  std::string shown = "CHILD";
  for (int i = 1; i < argc; ++i) shown += std::string(" ") + argv[i];
  console::clear_screen(7, 0);
  console::put_text(1, 1, 7, 0, shown.substr(0, 80));
  logged_key();
  if (argc >= 2 && std::string(argv[1]).rfind("RUN:", 0) == 0) {
    const std::vector<std::string> rest(argv + 2, argv + argc);
    const int rc = platform::run_program(std::string(argv[1]).substr(4), rest);
    console::put_text(2, 1, 7, 0, rc == platform::kProgramStarted ? "BACK" : "NOT FOUND");
    logged_key();
  }
  console::quit_program();
}
