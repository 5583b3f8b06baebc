// A program in a real terminal ended by a signal while it holds a new file
// under a name of its own (KARTOS_NAMED_TEMPORARIES=1, as on a file system
// without unnamed files): the merge at its menu (its new ~OUT.KTX made) and
// template copy at its source prompt (its new NEW.TEM made), each after
// "replace" was answered for an output that exists. SIGTERM and SIGQUIT are
// sent to the program; SIGHUP comes from closing its tmux pane, the
// terminal's end. Each time the program's own name is gone, the old output
// is as it was, and where the shell lives on its screen is back.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/tmux_pane.h"
#include "tests/merge/merge_fixture.h"

namespace {

namespace mf = merge_fixture;

// The pane's own files, written by the shell around the program.
const std::set<std::string> kPaneFiles = {"before", "status", "after", "pid"};

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (kPaneFiles.count(name) == 0) out.insert(name);
  }
  return out;
}

bool holds_name_starting(const std::filesystem::path& folder, const std::string& prefix) {
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

// Gone, or a zombie no parent has reaped yet (its files are closed and its
// handlers have run).
bool process_ended(const std::string& pid) {
  const std::string stat = harness::read_text("/proc/" + pid + "/stat");
  const std::size_t at = stat.rfind(") ");
  return at == std::string::npos || stat.compare(at + 2, 1, "Z") == 0;
}

struct Program {
  const char* name;
  const char* command;       // in bin/
  const char* first_screen;  // a text of its first screen
  std::vector<const char*> keys;  // send-keys arguments, one step each, up to the moment
  const char* last_screen;        // a text of the screen it is ended at
  const char* output;             // the old output, kept
  const char* own_prefix;         // the start of the program's own name for its new file
};

struct Way {
  const char* name;
  int signal_number;  // sent to the program; 0: the pane is closed (SIGHUP)
};

TEST(TerminalEnds, ASignalRemovesTheNewFileAndKeepsTheOldOutput) {
  if (!harness::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string bin = harness::bin_dir().string();
  const std::string templates = mf::template_file("template T\narea NAME = 0 0 30\narea CITY = 1 0 20\n");
  const std::string records = mf::merge_file({{{"NAME", "Ada Moreno"}, {"CITY", "Porthaven"}}});
  const std::string old_output = "keep me";
  const Program programs[] = {
      {"KAVUXXX2 at its menu", "KAVUXXX2 A 1 1", "You  may  remove",
       {"Space", "A", "Enter", "BOX", "Enter", "A", "Enter", "ADDRESS", "Enter", "A", "Enter", "OUT", "Enter", "y"},
       "Start the conversion", "OUT.KTX", ".~OUT.KTX."},
      {"KAVUXXX3's template copy at its source prompt", "KAVUXXX3 A 1 1", "CONVERSION UTILITIES",
       {"F3", "A", "Enter", "new", "Enter", "y"}, "Template file to copy to: NEW", "NEW.TEM", ".~NEW.TEM."},
  };
  const Way ways[] = {{"SIGTERM", SIGTERM}, {"SIGQUIT", SIGQUIT}, {"SIGHUP (the pane closed)", 0}};
  struct Run {
    const Program* program;
    const Way* way;
    std::unique_ptr<harness::TmuxPane> pane;
    std::set<std::string> names;  // the folder's files before the run
  };
  std::vector<Run> runs;
  for (const Program& p : programs) {
    for (const Way& w : ways) {
      auto pane = std::make_unique<harness::TmuxPane>("kartos-temporaries");
      pane->folder().write("BOX.TEM", templates);
      pane->folder().write("ADDRESS.DOC", records);
      pane->folder().write(p.output, old_output);
      std::set<std::string> names = names_in(pane->folder().path());
      // The program keeps the process id of the shell that writes it (exec).
      pane->start(std::string("ulimit -c 0; clear; echo MARK; sh -c \"echo \\$\\$ >pid; exec env -u LC_ALL -u LC_CTYPE ") +
                  "LANG=C.UTF-8 TERM=tmux-256color KARTOS_DRIVE_A=. KARTOS_NAMED_TEMPORARIES=1 " + bin + "/" +
                  p.command + "\"");
      runs.push_back({&p, &w, std::move(pane), std::move(names)});
    }
  }
  for (const Run& run : runs) {
    const harness::TmuxPane& pane = *run.pane;
    const std::filesystem::path& folder = pane.folder().path();
    SCOPED_TRACE(std::string(run.program->name) + ", " + run.way->name);
    ASSERT_TRUE(pane.wait_until([&] { return !pane.file("pid").empty(); }));
    const std::string pid = pane.file("pid").substr(0, pane.file("pid").find('\n'));
    ASSERT_TRUE(pane.wait_for_text(run.program->first_screen)) << pane.capture();
    // One key at a time, each once the screen has taken the one before.
    for (const char* key : run.program->keys) {
      const std::string before = pane.capture();
      pane.send(key);
      pane.wait_until([&] { return pane.capture() != before; });
    }
    ASSERT_TRUE(pane.wait_for_text(run.program->last_screen)) << pane.capture();
    ASSERT_TRUE(pane.wait_until([&] { return holds_name_starting(folder, run.program->own_prefix); }));
    if (run.way->signal_number != 0) {
      ASSERT_EQ(kill(static_cast<pid_t>(std::stol(pid)), run.way->signal_number), 0);
      ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
      EXPECT_EQ(pane.status(), std::to_string(128 + run.way->signal_number) + "\n");
      EXPECT_TRUE(pane.modes_restored());
      EXPECT_EQ(pane.tmux("display -p -t t '#{alternate_on}'"), "0\n");
      EXPECT_EQ(pane.row(1), "MARK") << pane.capture();
      EXPECT_EQ(pane.capture().find(run.program->last_screen), std::string::npos) << pane.capture();
    } else {
      pane.tmux("kill-pane -t t");
      ASSERT_TRUE(pane.wait_until([&] { return process_ended(pid); }));
    }
    EXPECT_EQ(names_in(folder), run.names);
    EXPECT_EQ(pane.folder().read(run.program->output), old_output);
  }
}

}  // namespace
