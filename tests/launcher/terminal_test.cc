// KAVU in a real terminal: a detached tmux pane of 80 x 25 runs the launcher,
// which starts real children (the stand-in child under the utilities' names)
// that draw their own screen; keys go in through send-keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/harness/harness.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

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

class LauncherPane {
 public:
  LauncherPane() {
    static int counter = 0;
    socket_ = "kartos-kavu-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    launcher_test::write_defaults(folder_, launcher_test::defaults_with('1', '1'));
    launcher_test::place_child(folder_.path(), "kavuxxx1");
    launcher_test::place_child(folder_.path(), "kavuxxx2");
    const std::string dir = folder_.path().string();
    const std::string kavu = (harness::bin_dir() / "KAVU").string();
    const std::string inner = "cd " + dir + "; stty -g >before; env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 " +
                              "TERM=tmux-256color KARTOS_STUB_LOG=" + dir + "/stub.log " + kavu +
                              " 2>stderr; echo $? >status; stty -g >after";
    const std::string conf = (harness::source_dir() / "tests" / "tmux.conf").string();
    tmux("-f " + conf + " new-session -d -x 80 -y 25 -s t '" + inner + "'");
  }
  ~LauncherPane() { tmux("kill-server"); }

  std::string tmux(const std::string& arguments) const {
    return run_command("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
  }
  void send(const std::string& keys) const { tmux("send-keys -t t " + keys); }
  std::string capture() const { return tmux("capture-pane -p -N -t t"); }
  std::string first_row() const {
    const std::string screen = capture();
    return screen.substr(0, screen.find('\n'));
  }
  bool wait_until(const std::function<bool()>& holds) const {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (holds()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return holds();
  }
  bool wait_for_text(const std::string& text) const {
    return wait_until([&] { return capture().find(text) != std::string::npos; });
  }
  bool ended() const { return !file("after").empty(); }
  bool wait_for_end() const {
    return wait_until([&] { return ended(); });
  }
  std::string file(const std::string& name) const { return read_text(folder_.path() / name); }

 private:
  harness::ScratchFolder folder_;
  std::string socket_;
};

TEST(LauncherTerminal, ChildDrawsItsOwnScreenAndTheMenuComesBack) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  LauncherPane pane;
  const bool title = pane.wait_for_text("Press space bar to continue");
  if (!title && pane.wait_for_end() && pane.file("status").rfind("1", 0) == 0)
    GTEST_SKIP() << "no usable terminal: " << pane.file("stderr");
  ASSERT_TRUE(title) << pane.capture();

  pane.send("Space");
  ASSERT_TRUE(pane.wait_for_text("Penscript Document Cataloging")) << pane.capture();

  // Each child takes the whole screen, reads its ESC itself and gives the
  // terminal back; the menu is drawn again and F-keys still decode.
  for (const char* key : {"F1", "F2"}) {
    SCOPED_TRACE(key);
    pane.send(key);
    ASSERT_TRUE(pane.wait_until([&] { return pane.first_row().rfind("CHILD A 1 1", 0) == 0; })) << pane.capture();
    EXPECT_EQ(pane.capture().find("Penscript Document Cataloging"), std::string::npos);
    pane.send("Escape");
    ASSERT_TRUE(pane.wait_for_text("Penscript Document Cataloging")) << pane.capture();
    EXPECT_TRUE(pane.wait_for_text(" ESC - Exit Kartos Utilities "));
    EXPECT_EQ(pane.capture().find("CHILD"), std::string::npos);
  }

  pane.send("Escape");
  ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
  EXPECT_EQ(pane.file("status"), "0\n");
  EXPECT_EQ(pane.file("before"), pane.file("after"));  // terminal modes restored
  const std::string log = pane.file("stub.log");
  EXPECT_NE(log.find("kavuxxx1\nA\n1\n1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("kavuxxx2\nA\n1\n1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("key: 27"), std::string::npos) << log;
}

}  // namespace
