// Starting a child program and waiting for it: looked up by its bare name,
// started without a shell, the terminal given up around it. In a headless run
// the child reads on in the key script where this program stopped, and this
// program reads on where the child stopped: the position goes to the child in
// KARTOS_KEYS_POSITION, and the child writes its final position into the file
// named by KARTOS_KEYS_RETURN.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/front_end.h"

extern char** environ;

namespace platform {
namespace {

bool executable_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The executables of one folder that carry the name whatever its case: the
// exact spelling first, then the others in byte order.
void candidates_in(const std::string& folder, const std::string& name, std::vector<std::string>& out) {
  const std::string exact = folder + "/" + name;
  if (executable_file(exact)) out.push_back(exact);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> others;
  while (const dirent* e = readdir(dir))
    if (name != e->d_name && equal_ignoring_case(name, e->d_name)) others.emplace_back(e->d_name);
  closedir(dir);
  std::sort(others.begin(), others.end());
  for (const std::string& o : others)
    if (executable_file(folder + "/" + o)) out.push_back(folder + "/" + o);
}

std::vector<std::string> candidates(const std::string& name) {
  std::vector<std::string> out;
  candidates_in(".", name, out);
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t cut = rest.find(':');
    const std::string_view entry = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (!entry.empty()) candidates_in(std::string(entry), name, out);
  }
  return out;
}

// The environment for the child: ours, with the key script position replaced.
std::vector<std::string> child_environment(const std::string& position, const std::string& return_file) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, "KARTOS_KEYS_POSITION=", 21) != 0 && std::strncmp(*e, "KARTOS_KEYS_RETURN=", 19) != 0)
      env.emplace_back(*e);
  if (!position.empty()) {
    env.push_back("KARTOS_KEYS_POSITION=" + position);
    env.push_back("KARTOS_KEYS_RETURN=" + return_file);
  }
  return env;
}

enum class Start : std::uint8_t { ran, cannot_start };

// Forks and executes one candidate; waits for it when it started.
Start start_and_wait(const std::string& path, std::vector<char*>& argv, std::vector<char*>& envp) {
  // A pipe closed by a successful exec tells the parent whether it started.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return Start::cannot_start;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return Start::cannot_start;
  }
  if (pid == 0) {
    ::close(report[0]);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    // Ignored signals stay ignored across exec: give the child every default.
    for (int s = 1; s < NSIG; ++s)
      if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path.c_str(), argv.data(), envp.data());
    const int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  ::close(report[1]);
  int exec_error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &exec_error, sizeof exec_error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return n > 0 ? Start::cannot_start : Start::ran;
}

}  // namespace

int run_program(const std::string& name, const std::vector<std::string>& arguments) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return kProgramNotFound;
  const std::vector<std::string> found = candidates(name);
  if (found.empty()) return kProgramNotFound;

  const bool headless = front_end::kind() == front_end::Kind::headless;
  const bool terminal = front_end::kind() == front_end::Kind::terminal;
  std::string position;
  std::string return_file;
  if (headless) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kartos-keys-XXXXXX";
    const int fd = mkstemp(templ.data());
    if (fd >= 0) {
      ::close(fd);
      return_file = templ;
      position = std::to_string(front_end::headless_script_position());
    }
  }
  std::vector<std::string> env_text = child_environment(position, return_file);
  std::vector<std::string> argv_text = {name};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The terminal is the child's while it runs; Ctrl-C and Ctrl-\ are its too.
  if (terminal) front_end::terminal_suspend();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {};
  struct sigaction old_quit {};
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  bool ran = false;
  for (const std::string& path : found)
    if (start_and_wait(path, argv, envp) == Start::ran) {
      ran = true;
      break;
    }

  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (terminal) front_end::terminal_resume();

  if (!return_file.empty()) {
    // A child that ended without telling its position used the script up.
    std::uint64_t returned = ~std::uint64_t{0} << 32;
    if (std::FILE* f = std::fopen(return_file.c_str(), "r")) {
      unsigned long long value = 0;
      if (std::fscanf(f, "%llu", &value) == 1) {
        returned = value;
      }
      std::fclose(f);
    }
    ::unlink(return_file.c_str());
    if (ran) front_end::headless_set_script_position(returned);
  }
  return ran ? kProgramStarted : kProgramNotFound;
}

const char* environment_variable(const char* name) { return std::getenv(name); }

}  // namespace platform
