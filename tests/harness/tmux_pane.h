// A real terminal for the tests: a detached tmux pane on a tmux server of its
// own (-L), keys in through send-keys, the picture back through capture-pane.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tests/harness/harness.h"

namespace harness {

// Runs a shell command and gives back its standard output.
std::string run_command(const std::string& command);
// A whole text file (empty when missing).
std::string read_text(const std::filesystem::path& path);
bool have_tmux();

// One tmux server with one pane "t" running a shell command in a scratch
// folder between two `stty -g`, so that the test can see the terminal's modes
// before and after and the command's status:
//   before  stty -g before the command
//   status  the command's exit status, then a line feed
//   after   stty -g after it (written last: the end of the run)
class TmuxPane {
 public:
  explicit TmuxPane(std::string_view socket_prefix);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // The folder the command runs in; fill it before start.
  const ScratchFolder& folder() const { return folder_; }
  void start(const std::string& command, int width = 80, int height = 25) const;

  std::string tmux(const std::string& arguments) const;
  void send(const std::string& keys) const;
  std::string capture(bool escapes = false) const;
  // A row of the picture, from 1.
  std::string row(int row, bool escapes = false) const;
  // Polls until the predicate holds (true) or five seconds pass (false).
  bool wait_until(const std::function<bool()>& holds) const;
  bool wait_for_text(const std::string& text) const;
  bool ended() const { return !file("after").empty(); }
  bool wait_for_end() const;
  std::string file(const std::string& name) const { return read_text(folder_.path() / name); }
  std::string status() const { return file("status"); }
  bool modes_restored() const;

 private:
  ScratchFolder folder_;
  std::string socket_;
};

}  // namespace harness
