// Leaving a program in a real terminal: the programs draw on the terminal's
// own page for full-screen programs, so however a program ends (its normal
// end, ESC, Ctrl-C, a crash made on purpose) the shell's screen comes back as
// it was, and a program whose work has a result then prints it in one line.
// Each case runs "clear; echo MARK; PROGRAM" in a tmux pane of its own; the
// panes run side by side.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/system_defaults.h"
#include "tests/harness/harness.h"
#include "tests/harness/tmux_pane.h"

namespace {

// The operations of a box of three cards.
std::string three_cards() {
  std::string ops;
  for (int n = 1; n <= 3; ++n) {
    ops += "add " + std::to_string(n) + "\nCard " + std::to_string(n) + "\n";
    for (int line = 1; line < 24; ++line) ops += "\n";
  }
  return ops;
}

struct Step {
  const char* wait_for;  // text on the program's screen ("" for none)
  const char* keys;      // send-keys arguments
};

struct Case {
  const char* name;
  const char* command;      // program and arguments, in bin/
  const char* environment;  // "NAME=value ..." or ""
  std::vector<Step> steps;
  const char* gone;    // a text of the program's screen that must not be left
  int status;          // the program's exit status
  const char* result;  // the line printed after leaving ("" for none)
};

TEST(Leaving, TheShellScreenComesBackAndTheResultIsPrinted) {
  if (!harness::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string bin = harness::bin_dir().string();
  const std::vector<Case> cases = {
      {"KAVU, ESC at the menu", "KAVU", "", {{"PENSCRIPT KARTOS", "Space"}, {"ESC - Exit", "Escape"}}, "UTILITIES", 0, ""},
      {"KAVUXXX1, ESC at the menu", "KAVUXXX1 A 1 1", "", {{"You  may  remove", "Space"}, {"ESC", "Escape"}},
       "You  may  remove", 0, ""},
      {"KAVUXXX2, ESC", "KAVUXXX2 A 1 1", "", {{"You  may  remove", "Space"}, {"", "Escape"}}, "You  may  remove", 0, ""},
      {"KAVUXXX3, ESC at the menu", "KAVUXXX3 A 1 1", "", {{"CONVERSION UTILITIES", "Escape"}}, "CONVERSION UTILITIES",
       0, ""},
      {"KAVUXXX4, a recovery to its end", "KAVUXXX4 A 1 1", "",
       {{"KARTOS Box Recovery", "-l DAMAGED"}, {"DAMAGED", "Enter"}, {"", "-l RECOVER"}, {"RECOVER", "Enter"},
        {"card(s) written", "x"}},
       "KARTOS Box Recovery", 0,
       "KAVUXXX4: 3 card(s) written to RECOVER.KTX (boxtool import BOX RECOVER.KTX)"},
      {"KAVUXXX4, F10 at the first prompt", "KAVUXXX4 A 1 1", "", {{"KARTOS Box Recovery", "F10"}},
       "KARTOS Box Recovery", 0, "KAVUXXX4: no cards written"},
      {"KAVUXXX4, ESC at the first prompt", "KAVUXXX4 A 1 1", "", {{"KARTOS Box Recovery", "Escape"}},
       "KARTOS Box Recovery", 0, "KAVUXXX4: no cards written"},
      {"KAVUXXX4, Ctrl-C (an ESC) at the first prompt", "KAVUXXX4 A 1 1", "", {{"KARTOS Box Recovery", "C-c"}},
       "KARTOS Box Recovery", 0, "KAVUXXX4: no cards written"},
      {"KAVUXXX4, a crash at the card file's open", "KAVUXXX4 A 1 1", "KARTOS_FAULTS=open:DAMAGED.crd:1=crash",
       {{"KARTOS Box Recovery", "-l DAMAGED"}, {"DAMAGED", "Enter"}}, "KARTOS Box Recovery", 99, ""},
      {"CARDAID, a salvage to its end", "CARDAID", "",
       {{"CARDAID VERSION", "Space"}, {"", "-l DAMAGED"}, {"DAMAGED", "Enter"}, {"complete", "x"}}, "VERSION 2.0A", 0,
       "CARDAID: 3 card(s) written to DAMAGED.ktx (boxtool import BOX DAMAGED.ktx)"},
      {"setup, ESC", "setup", "", {{"SETUP", "Space"}, {"", "Escape"}}, "SETUP", 0, ""},
  };
  std::vector<std::unique_ptr<harness::TmuxPane>> panes;
  const settings::RecordBytes defaults = settings::encode_defaults(settings::creation_defaults());
  for (const Case& c : cases) {
    auto pane = std::make_unique<harness::TmuxPane>("kartos-leave");
    pane->folder().write("kartos.pas", std::string(reinterpret_cast<const char*>(defaults.data()), defaults.size()));
    pane->folder().write("ops.txt", three_cards());
    ASSERT_EQ(harness::run_command("cd '" + pane->folder().path().string() + "' && " + bin + "/boxtool create DAMAGED && " +
                                   bin + "/boxtool apply DAMAGED ops.txt >/dev/null; echo $?"),
              "0\n");
    // The shell survives the Ctrl-C that reaches the whole foreground group.
    pane->start(std::string("trap : INT; ulimit -c 0; clear; echo MARK; env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 ") +
                "TERM=tmux-256color KARTOS_DRIVE_A=. PATH=" + bin + ":$PATH " + c.environment + " " + bin + "/" +
                c.command);
    panes.push_back(std::move(pane));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const harness::TmuxPane& pane = *panes[i];
    SCOPED_TRACE(c.name);
    for (const Step& step : c.steps) {
      if (*step.wait_for != 0) {
        ASSERT_TRUE(pane.wait_for_text(step.wait_for)) << step.wait_for << "\n" << pane.capture();
      }
      pane.send(step.keys);
    }
    ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
    EXPECT_EQ(pane.status(), std::to_string(c.status) + "\n");
    EXPECT_TRUE(pane.modes_restored());
    EXPECT_EQ(pane.tmux("display -p -t t '#{alternate_on}'"), "0\n");
    const std::string screen = pane.capture();
    EXPECT_EQ(screen.find(c.gone), std::string::npos) << screen;
    EXPECT_EQ(pane.row(1), "MARK") << screen;
    EXPECT_EQ(pane.row(2), c.result) << screen;
  }
}

// Every program, ended four ways once its first screen is up: its normal end
// by ESC, Ctrl-C (the first one is an ESC), SIGTERM (ended at its next poll)
// and a crash (SIGSEGV: the terminal given back at once). Each time the
// shell's screen is back and the terminal's modes restored.
TEST(Leaving, EveryProgramEveryWay) {
  if (!harness::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string bin = harness::bin_dir().string();
  struct Program {
    const char* command;
    const char* first_screen;
    const char* before_end;  // keys from the first screen to one that ESC ends ("" for none)
    const char* end_screen;  // the text of that screen
  };
  const Program programs[] = {
      {"KAVU", "PENSCRIPT KARTOS", "Space", "ESC - Exit Kartos Utilities"},
      {"KAVUXXX1 A 1 1", "You  may  remove", "Space", "DOCUMENT CATALOGING"},
      {"KAVUXXX2 A 1 1", "You  may  remove", "Space", "MERGE DATA FILE CONVERSION"},
      {"KAVUXXX3 A 1 1", "CONVERSION UTILITIES", "", "CONVERSION UTILITIES"},
      {"KAVUXXX4 A 1 1", "KARTOS Box Recovery", "", "KARTOS Box Recovery"},
      {"CARDAID", "CARDAID VERSION", "", "CARDAID VERSION"},
      {"setup", "SETUP", "", "SETUP"},
  };
  struct Way {
    const char* name;
    const char* keys;  // sent at the end screen, or
    int signal_number;  // sent to the program there
    int status;
  };
  const Way ways[] = {{"ESC", "Escape", 0, 0},
                      {"Ctrl-C", "C-c", 0, 0},
                      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
                      {"SIGSEGV", "", SIGSEGV, 128 + SIGSEGV}};
  const settings::RecordBytes defaults = settings::encode_defaults(settings::creation_defaults());
  struct Run {
    const Program* program;
    const Way* way;
    std::unique_ptr<harness::TmuxPane> pane;
  };
  std::vector<Run> runs;
  for (const Program& p : programs) {
    for (const Way& w : ways) {
      auto pane = std::make_unique<harness::TmuxPane>("kartos-ways");
      pane->folder().write("kartos.pas", std::string(reinterpret_cast<const char*>(defaults.data()), defaults.size()));
      // The program keeps the process id of the shell that writes it (exec).
      pane->start(std::string("trap : INT; ulimit -c 0; clear; echo MARK; sh -c \"echo \\$\\$ >pid; exec env -u LC_ALL ") +
                  "-u LC_CTYPE LANG=C.UTF-8 TERM=tmux-256color KARTOS_DRIVE_A=. PATH=" + bin + ":\\$PATH " + bin + "/" +
                  p.command + "\"");
      runs.push_back({&p, &w, std::move(pane)});
    }
  }
  for (const Run& run : runs) {
    const harness::TmuxPane& pane = *run.pane;
    SCOPED_TRACE(std::string(run.program->command) + ", " + run.way->name);
    ASSERT_TRUE(pane.wait_for_text(run.program->first_screen)) << pane.capture();
    if (*run.program->before_end != 0) {
      pane.send(run.program->before_end);
      ASSERT_TRUE(pane.wait_for_text(run.program->end_screen)) << pane.capture();
    }
    if (run.way->signal_number != 0) {
      const std::string pid = pane.file("pid");
      ASSERT_FALSE(pid.empty());
      ASSERT_EQ(kill(static_cast<pid_t>(std::stol(pid)), run.way->signal_number), 0);
    } else {
      pane.send(run.way->keys);
    }
    ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
    EXPECT_EQ(pane.status(), std::to_string(run.way->status) + "\n");
    EXPECT_TRUE(pane.modes_restored());
    EXPECT_EQ(pane.tmux("display -p -t t '#{alternate_on}'"), "0\n");
    EXPECT_EQ(pane.row(1), "MARK") << pane.capture();
    const std::string screen = pane.capture();
    EXPECT_EQ(screen.find(run.program->end_screen), std::string::npos) << screen;
  }
}

// A program given an argument it does not take says so in one line before it
// touches the terminal: the shell's screen is as it was, with that line.
TEST(Leaving, AnArgumentNotTakenLeavesTheTerminalAlone) {
  if (!harness::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string bin = harness::bin_dir().string();
  for (const char* command : {"KAVU --bogus", "KAVUXXX1 -x"}) {
    SCOPED_TRACE(command);
    harness::TmuxPane pane("kartos-leave-args");
    pane.start("clear; echo MARK; env TERM=tmux-256color " + bin + "/" + command);
    ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
    EXPECT_EQ(pane.status(), "2\n");
    EXPECT_TRUE(pane.modes_restored());
    const std::string name = std::string(command).substr(0, std::string(command).find(' '));
    const std::string option = std::string(command).substr(name.size() + 1);
    EXPECT_EQ(pane.row(1), "MARK");
    EXPECT_EQ(pane.row(2), name + ": unknown option: " + option + " (" + name + " --help tells how to run it)");
    EXPECT_EQ(pane.row(3), "");
  }
}

}  // namespace
