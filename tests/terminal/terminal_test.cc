// The terminal front end in a real terminal: console_probe runs in a detached
// tmux pane of 80 x 25, keys go in through send-keys, the picture comes back
// through capture-pane. Each test has its own tmux server (-L).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/system_defaults.h"
#include "tests/harness/harness.h"
#include "tests/harness/tmux_pane.h"

namespace {

using namespace std::chrono_literals;

struct PaneOptions {
  std::string term = "tmux-256color";
  std::string lang = "C.UTF-8";
  int width = 80;
  int height = 25;
  std::string extra_environment;  // "NAME=value ..." for env
  std::string program = "console_probe";  // in bin/, which is also put first on PATH
  std::string arguments;
  bool with_defaults = false;  // a kartos.pas with the defaults setup creates
  std::string shell_before;    // a shell command run first, in the same pane
};

// console_probe (unless told) in a pane of its own.
class ProbePane : public harness::TmuxPane {
 public:
  explicit ProbePane(const PaneOptions& options) : TmuxPane("kartos-term") {
    const std::string bin = harness::bin_dir().string();
    if (options.with_defaults) {
      const settings::RecordBytes record = settings::encode_defaults(settings::creation_defaults());
      folder().write("kartos.pas", std::string(reinterpret_cast<const char*>(record.data()), record.size()));
    }
    // No core files from the deaths by signal. The shell survives the Ctrl-C that reaches the whole foreground group,
    // to report the probe's status and the terminal's modes after it.
    start("trap : INT; ulimit -c 0; " + options.shell_before + " env -u LC_ALL -u LC_CTYPE LANG=" + options.lang + " TERM=" + options.term + " PATH=" + bin +
              ":$PATH " + options.extra_environment + " " + bin + "/" + options.program + " " + options.arguments,
          options.width, options.height);
  }
  // The probe's process id, from its screen.
  pid_t probe_pid() const {
    if (!wait_for_text(" pid ")) return 0;
    const std::string screen = capture();
    return static_cast<pid_t>(std::stol(screen.substr(screen.find(" pid ") + 5)));
  }
};

// The probe's line for the n-th key read.
std::string key_line(int code, int n) { return "key " + std::to_string(code) + " #" + std::to_string(n); }

// The SGR numbers in force at the first place the text stands on a line of
// capture-pane -e (every parameter since the last reset).
std::set<int> sgr_at(const std::string& line, const std::string& text) {
  std::set<int> numbers;
  const std::size_t end = std::min(line.find(text), line.size());
  for (std::size_t i = 0; i + 1 < end; ++i) {
    if (line[i] != '\033' || line[i + 1] != '[') continue;
    std::vector<int> parameters{0};
    std::size_t j = i + 2;
    for (; j < end && line[j] != 'm'; ++j) {
      if (line[j] == ';')
        parameters.push_back(0);
      else
        parameters.back() = parameters.back() * 10 + (line[j] - '0');
    }
    for (const int p : parameters) {
      if (p == 0)
        numbers.clear();
      else
        numbers.insert(p);
    }
    i = j;
  }
  return numbers;
}

// True once no signal sent to the process waits to be delivered: its handler has run.
bool signal_taken(pid_t pid, int signal_number) {
  const std::string status = harness::read_text("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("ShdPnd:");
  if (at == std::string::npos) return true;  // the process is gone
  const unsigned long long pending = std::stoull(status.substr(at + 7), nullptr, 16);
  return (pending & (1ULL << (signal_number - 1))) == 0;
}

long cpu_ticks(pid_t pid) {
  std::string stat = harness::read_text("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!harness::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

struct KeyCase {
  const char* send;  // send-keys arguments
  int code;
};
constexpr KeyCase kKeys[] = {
    {"F1", 315},      {"F10", 324},      {"M-F10", 369},  {"-H 1b 33", 378}, {"Up", 328},
    {"Down", 336},    {"Left", 331},     {"Right", 333},  {"PPage", 329},    {"NPage", 337},
    {"Escape", 27},   {"BSpace", 8},     {"Enter", 13},   {"Tab", 9},        {"a", 97},
    // The other forms: Alt-F10 with an ESC prefix, Alt-3 as U+00B3, F1 as
    // rxvt sends it, Ctrl-H and line feed, and a typed accented letter.
    {"-H 1b 1b 5b 32 31 7e", 369}, {"-H c2 b3", 378}, {"-H 1b 5b 31 31 7e", 315},
    {"C-h", 8},       {"C-j", 13},       {"-H c3 a9", 130},
};

class TerminalTypeTest : public TerminalTest, public ::testing::WithParamInterface<const char*> {};

// TERM=screen has no terminfo entry for Alt-F10: the front end's own key
// strings decode it there too.
TEST_P(TerminalTypeTest, KeysFramesColoursAndRestore) {
  PaneOptions options;
  options.term = GetParam();
  ProbePane pane(options);
  ASSERT_TRUE(pane.wait_for_text("Double frame")) << pane.capture();

  int n = 0;
  for (const KeyCase& key : kKeys) {
    pane.send(key.send);
    EXPECT_TRUE(pane.wait_for_text(key_line(key.code, ++n))) << key.send << "\n" << pane.row(20);
    if (pane.capture().find(key_line(key.code, n)) == std::string::npos) break;
  }

  // The double frame as box drawing characters, the single one beside it.
  EXPECT_EQ(pane.row(2).substr(0, 1 + 3 * 3), " ╔══") << pane.row(2);
  EXPECT_NE(pane.row(2).find("╗  ┌"), std::string::npos) << pane.row(2);
  EXPECT_NE(pane.row(8).find("╚"), std::string::npos);
  // Red on blue: PC colour 4 is the terminal's red (31), PC 1 its blue (44).
  const std::string colours = pane.row(10, true);
  const std::set<int> red_on_blue = sgr_at(colours, "RB");
  EXPECT_TRUE(red_on_blue.count(31) && red_on_blue.count(44)) << colours;
  // Yellow (bright brown) on blue: bright colours where there are 16, bold brown where there are 8.
  const std::set<int> yellow = sgr_at(colours, "YB");
  EXPECT_TRUE(yellow.count(93) || (yellow.count(33) && yellow.count(1))) << colours;
  EXPECT_TRUE(sgr_at(colours, "BL").count(5)) << "blinking cell: " << colours;

  pane.send("Escape Escape");
  ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
  EXPECT_EQ(pane.status(), "0\n");
  EXPECT_TRUE(pane.modes_restored());
  // It ended through quit_program, which clears the screen: nothing stays.
  EXPECT_EQ(pane.capture().find("Double frame"), std::string::npos) << pane.capture();
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalTypeTest,
                         ::testing::Values("tmux-256color", "xterm-256color", "screen"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Without a Unicode locale the frames use the terminal's line drawing set
// (shift out, then "lqqk" and "x"), or ASCII on the Linux console, which has
// no line drawing there; never blanks.
TEST_F(TerminalTest, WithoutUnicodeFramesFallBack) {
  struct Case {
    const char* term;
    const char* top;   // the double frame's top left as capture-pane -e shows it
    const char* side;  // its left side before the title
  };
  const Case cases[] = {
      {"tmux-256color", "\016lqqq", "\016x"},
      {"linux", "+===", "|"},
  };
  for (const Case& c : cases) {
    PaneOptions options;
    options.lang = "C";
    options.term = c.term;
    ProbePane pane(options);
    ASSERT_TRUE(pane.wait_for_text("Double frame")) << c.term << "\n" << pane.capture();
    EXPECT_NE(pane.row(2, true).find(c.top), std::string::npos) << c.term << ": " << pane.row(2, true);
    EXPECT_NE(pane.row(3, true).find(c.side), std::string::npos) << c.term << ": " << pane.row(3, true);
    pane.send("Escape Escape");
    ASSERT_TRUE(pane.wait_for_end()) << c.term;
    EXPECT_TRUE(pane.modes_restored()) << c.term;
  }
}

TEST_F(TerminalTest, NoColourKeepsBlinkAndReverse) {
  PaneOptions options;
  options.extra_environment = "NO_COLOR=1";
  ProbePane pane(options);
  ASSERT_TRUE(pane.wait_for_text("Double frame")) << pane.capture();
  const std::string colours = pane.row(10, true);
  const std::set<int> black_on_cyan = sgr_at(colours, "KC");
  EXPECT_TRUE(black_on_cyan.count(7)) << colours;
  EXPECT_FALSE(black_on_cyan.count(30) || black_on_cyan.count(46)) << colours;
  EXPECT_TRUE(sgr_at(colours, "BL").count(5)) << colours;
}

TEST_F(TerminalTest, FirstCtrlCIsEscapeAndASecondDuringWorkEndsRestored) {
  ProbePane pane(PaneOptions{});
  ASSERT_TRUE(pane.wait_for_text("Double frame"));
  pane.send("C-c");
  ASSERT_TRUE(pane.wait_for_text(key_line(27, 1))) << pane.row(20);
  // Busy without polls until two Ctrl-C came, each shown as it comes: the
  // next poll ends the program by the signal.
  pane.send("w");
  ASSERT_TRUE(pane.wait_for_text("busy"));
  pane.send("C-c");
  ASSERT_TRUE(pane.wait_for_text("busy, Ctrl-C 1")) << pane.capture();
  pane.send("C-c");
  ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
  EXPECT_EQ(pane.status(), std::to_string(128 + SIGINT) + "\n");
  EXPECT_TRUE(pane.modes_restored());
}

// A process that ends without its normal end gives the terminal back too:
// a malformed fault rule (status 2, its message then in the shell), a crash
// on purpose (status 99), and a fault of the program itself (SIGSEGV).
TEST_F(TerminalTest, EndsWithoutTheNormalEndRestoreTheTerminal) {
  struct Case {
    const char* name;
    const char* program;
    const char* environment;
    int signal_number;  // sent once the screen is up (0: none)
    int status;
    const char* shown;  // left in the shell's screen
  };
  const Case cases[] = {
      {"malformed rule", "setup", "KARTOS_FAULTS=write:bogus", 0, 2, "\"write:bogus\""},
      {"crash on purpose", "setup", "KARTOS_FAULTS=read:kartos.pas:1=crash", 0, 99, ""},
      {"segmentation fault", "console_probe", "", SIGSEGV, 128 + SIGSEGV, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneOptions options;
    options.program = c.program;
    options.extra_environment = c.environment;
    options.with_defaults = true;
    ProbePane pane(options);
    if (c.signal_number != 0) {
      const pid_t pid = pane.probe_pid();
      ASSERT_GT(pid, 0);
      ASSERT_EQ(kill(pid, c.signal_number), 0);
    }
    ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
    EXPECT_EQ(pane.status(), std::to_string(c.status) + "\n");
    EXPECT_TRUE(pane.modes_restored());
    EXPECT_EQ(pane.tmux("display -p -t t '#{alternate_on}'"), "0\n");
    EXPECT_NE(pane.capture().find(c.shown), std::string::npos) << pane.capture();
  }
}

TEST_F(TerminalTest, TerminateSignalEndsWithTheTerminalRestored) {
  ProbePane pane(PaneOptions{});
  const pid_t pid = pane.probe_pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
  EXPECT_EQ(pane.status(), std::to_string(128 + SIGTERM) + "\n");
  EXPECT_TRUE(pane.modes_restored());
}

// Waiting in wait_key, and in a loop of get_key polls, costs no measurable CPU.
TEST_F(TerminalTest, WaitingUsesNoCpu) {
  ProbePane pane(PaneOptions{});
  const pid_t pid = pane.probe_pid();
  ASSERT_GT(pid, 0);
  for (const bool polling : {false, true}) {
    if (polling) {
      pane.send("p");
      ASSERT_TRUE(pane.wait_for_text(key_line('p', 1)));
      std::this_thread::sleep_for(300ms);  // past the first fast polls
    }
    const long start = cpu_ticks(pid);
    std::this_thread::sleep_for(1s);
    const long used = cpu_ticks(pid) - start;
    EXPECT_LE(used, 3) << (polling ? "polling" : "waiting") << ": " << used << " clock ticks in a second";
  }
  pane.send("x");
  EXPECT_TRUE(pane.wait_for_text(key_line('x', 2)));
}

// Where no screen can be drawn the program says why in one line and ends with
// status 1: an unusable TERM in a real terminal, or no terminal at all.
TEST_F(TerminalTest, NoUsableTerminalEndsWithOneLine) {
  struct Case {
    const char* term;  // the value for env, "-u TERM" to unset it
    const char* reason;
  };
  const Case cases[] = {
      {"TERM=dumb", "TERM is not set"},
      {"TERM=", "TERM is not set"},
      {"-u TERM", "TERM is not set"},
      {"TERM=no-such-terminal", "\"no-such-terminal\" is not known"},
  };
  const std::string probe = (harness::bin_dir() / "console_probe").string();
  for (const Case& c : cases) {
    // In a real terminal (a tmux pane) with a TERM that cannot be used.
    harness::TmuxPane pane("kartos-term-none");
    pane.start("env " + std::string(c.term) + " " + probe + " 2>error");
    pane.wait_for_end();
    EXPECT_EQ(pane.status(), "1\n") << c.term;
    const std::string error = pane.file("error");
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.term << ": " << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << c.term << ": " << error;
  }
  // Not a terminal at all.
  const std::string error = harness::run_command(probe + " </dev/null 2>&1 >/dev/null; echo status $?");
  EXPECT_NE(error.find("must be a terminal"), std::string::npos) << error;
  EXPECT_NE(error.find("status 1"), std::string::npos) << error;
}

// A child program gets the terminal and gives it back: the parent's screen is
// drawn again in full and the terminal's modes are as they were.
TEST_F(TerminalTest, ChildProgramGetsTheTerminalAndGivesItBack) {
  PaneOptions options;
  options.program = "child_stub";
  options.arguments = "RUN:console_probe";
  ProbePane pane(options);
  ASSERT_TRUE(pane.wait_for_text("CHILD RUN:console_probe")) << pane.capture();
  pane.send("x");
  ASSERT_TRUE(pane.wait_for_text("Double frame")) << pane.capture();
  pane.send("a");
  EXPECT_TRUE(pane.wait_for_text(key_line(97, 1)));
  pane.send("Escape Escape");
  ASSERT_TRUE(pane.wait_for_text("BACK")) << pane.capture();
  const std::string screen = pane.capture();
  EXPECT_NE(screen.find("CHILD RUN:console_probe"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Double frame"), std::string::npos) << screen;
  pane.send("x");
  ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
  EXPECT_EQ(pane.status(), "0\n");
  EXPECT_TRUE(pane.modes_restored());
}

// A program that ends with a message on its screen leaves the shell's page
// as it was: the program drew on the terminal's own page, and the shell's
// lines before it are all there again, nothing of the program's screen.
TEST_F(TerminalTest, ShellScreenComesBackAfterTheEnd) {
  PaneOptions options;
  options.shell_before = "seq 1 40;";
  ProbePane pane(options);
  ASSERT_TRUE(pane.wait_for_text("Double frame"));
  pane.send("q");
  ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
  const std::string screen = pane.capture();
  EXPECT_EQ(screen.find("Double frame"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n39\n40\n"), std::string::npos) << screen;
  EXPECT_EQ(pane.tmux("display -p -t t '#{alternate_on}'"), "0\n");
  EXPECT_TRUE(pane.modes_restored());
}

// The terminal's cursor shows where the program puts it, and only then.
TEST_F(TerminalTest, CursorFollowsTheProgram) {
  ProbePane pane(PaneOptions{});
  ASSERT_TRUE(pane.wait_for_text("Double frame"));
  const auto cursor = [&] { return pane.tmux("display -p -t t '#{cursor_flag} #{cursor_y} #{cursor_x}'"); };
  EXPECT_EQ(cursor().substr(0, 1), "0");
  pane.send("c");
  EXPECT_TRUE(pane.wait_until([&] { return cursor() == "1 21 9\n"; })) << cursor();
  pane.send("a");
  EXPECT_TRUE(pane.wait_until([&] { return cursor().substr(0, 1) == "0"; })) << cursor();
}

// While only the request shows, keys wait for a larger terminal ("q" would
// end the probe at once); the first Ctrl-C is an ESC that waits with them and
// a second one ends the program with the terminal restored.
TEST_F(TerminalTest, SmallTerminalHoldsKeysAndASecondCtrlCEnds) {
  PaneOptions options;
  options.width = 60;
  options.height = 20;
  ProbePane pane(options);
  ASSERT_TRUE(pane.wait_for_text("Please enlarge the terminal")) << pane.capture();
  const std::string pid_text = pane.tmux("display -p -t t '#{pane_pid}'");
  const std::string children = harness::run_command("pgrep -P " + pid_text.substr(0, pid_text.size() - 1));
  ASSERT_FALSE(children.empty());
  const pid_t pid = static_cast<pid_t>(std::stol(children));
  pane.send("q");
  ASSERT_EQ(kill(pid, SIGINT), 0);
  ASSERT_TRUE(pane.wait_until([&] { return signal_taken(pid, SIGINT); }));
  EXPECT_FALSE(pane.ended()) << pane.capture();
  ASSERT_EQ(kill(pid, SIGINT), 0);
  ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
  EXPECT_EQ(pane.status(), std::to_string(128 + SIGINT) + "\n");
  EXPECT_TRUE(pane.modes_restored());
}

TEST_F(TerminalTest, SmallTerminalAsksToEnlargeThenDraws) {
  PaneOptions options;
  options.width = 60;
  options.height = 20;
  ProbePane pane(options);
  ASSERT_TRUE(pane.wait_for_text("Please enlarge the terminal")) << pane.capture();
  pane.send("a");
  pane.tmux("resize-window -t t -x 90 -y 30");
  ASSERT_TRUE(pane.wait_for_text("Double frame")) << pane.capture();
  EXPECT_EQ(pane.row(2).substr(0, 1 + 3 * 3), " ╔══");
  EXPECT_TRUE(pane.wait_for_text(key_line(97, 1)));
}

}  // namespace
