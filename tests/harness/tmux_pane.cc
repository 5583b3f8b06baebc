/*
 * Drives a program in a real terminal by running tmux commands through the shell. Each pane has a
 * server reached by its socket name; start wraps the command so that it leaves its results as
 * files in the scratch folder, and the waiting methods poll the picture or those files. Call start
 * before sending keys or waiting.
 */
#include "tests/harness/tmux_pane.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace harness {

using namespace std::chrono_literals;

std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool have_tmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

TmuxPane::TmuxPane(std::string_view socket_prefix) {
  static int counter = 0;
  // The process id separates test programs running at once, the counter the panes within one: the
  // second pane of process 4711 with prefix "x" gets "x-4711-2".
  socket_ = std::string(socket_prefix) + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

TmuxPane::~TmuxPane() { tmux("kill-server"); }

void TmuxPane::start(const std::string& command, int width, int height) const {
  // The whole text goes to tmux in single quotes, so command must contain none. echo $? has to
  // follow it directly, or another command's status would be saved.
  const std::string inner =
      "cd " + folder_.path().string() + "; stty -g >before; " + command + "; echo $? >status; stty -g >after";
  const std::string conf = (source_dir() / "tests" / "tmux.conf").string();
  tmux("-f " + conf + " new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " -s t '" +
       inner + "'");
}

// TMUX is unset so that the tests also run inside a tmux session.
std::string TmuxPane::tmux(const std::string& arguments) const {
  return run_command("env -u TMUX tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
}

void TmuxPane::send(const std::string& keys) const { tmux("send-keys -t t " + keys); }

std::string TmuxPane::capture(bool escapes) const {
  return tmux(std::string("capture-pane -p -N -t t") + (escapes ? " -e" : ""));
}

std::string TmuxPane::row(int row, bool escapes) const {
  std::istringstream lines(capture(escapes));
  std::string line;
  for (int i = 1; i <= row && std::getline(lines, line); ++i) {
  }
  return line;
}

bool TmuxPane::wait_until(const std::function<bool()>& holds) const {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (holds()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look catches a condition that came true during the final sleep.
  return holds();
}

bool TmuxPane::wait_for_text(const std::string& text) const {
  return wait_until([&] { return capture().find(text) != std::string::npos; });
}

bool TmuxPane::wait_for_end() const {
  return wait_until([&] { return ended(); });
}

bool TmuxPane::modes_restored() const {
  // Two missing files would compare equal, so an empty before counts as not restored.
  const std::string before = file("before");
  return !before.empty() && before == file("after");
}

}  // namespace harness
