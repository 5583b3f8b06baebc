// Starting child programs: the look-up along the current folder and PATH,
// exact arguments, and one key script shared by parent and child.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/platform/platform_fixture.h"

namespace platform_test {
namespace {

namespace fs = std::filesystem;

// Checks run_program at two levels. The Process tests call it directly, after placing copies of
// child_stub in scratch folders, and then read the log those copies leave to learn which one ran
// and with what. The ProcessHeadless tests run child_stub through the harness, the first three
// with a child of its own, and compare the exit status, the captured screens and the log. Parent
// and child find the log through KARTOS_STUB_LOG, so that variable has to be set before the first
// program starts.
std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The "exe: " lines of the stub log: which copies ran.
std::vector<std::string> ran(const fs::path& log) {
  std::vector<std::string> out;
  // lexically_relative compares spelling only and never asks the file system, so the log's folder
  // is made canonical to match logged paths with links resolved. With the log in /tmp/s, "exe:
  // /tmp/s/p1/KAVUXXX1" becomes "p1/KAVUXXX1".
  for (const std::string& l : lines_of(log))
    if (l.rfind("exe: ", 0) == 0) out.push_back(fs::path(l.substr(5)).lexically_relative(fs::canonical(log.parent_path())).string());
  return out;
}

class Process : public PlatformTest {
 protected:
  void SetUp() override {
    // The base comes first: it saves and then clears KARTOS_STUB_LOG, so a value set earlier would
    // be lost. Its TearDown also puts back the folder and the variables changed below.
    PlatformTest::SetUp();
    log_ = path() / "stub.log";
    set("KARTOS_STUB_LOG", log_.string());
    // The current folder is one level down, so p1 and p2 are reached only through PATH.
    folder("cwd");
    fs::current_path(path() / "cwd");
  }
  // A copy of child_stub under a name in a folder below the scratch folder.
  void stub(const std::string& where) const {
    const fs::path target = path() / where;
    fs::create_directories(target.parent_path());
    fs::copy_file(harness::bin_dir() / "child_stub", target, fs::copy_options::overwrite_existing);
  }
  std::string in(const std::string& name) const { return (path() / name).string(); }
  fs::path log_;
};

TEST_F(Process, LooksInTheCurrentFolderThenAlongPath) {
  stub("p1/KAVUXXX1");
  stub("p2/KAVUXXX1");
  stub("p2/KAVUXXX2");
  stub("cwd/KAVUXXX3");
  stub("p1/KAVUXXX3");
  stub("p2/kavuxxx4");
  // Neither executable nor a program: passed over for the next location.
  write("cwd/KAVUXXX2", "plain");
  write("p1/KAVUXXX2", "not a program");
  ::chmod(in("p1/KAVUXXX2").c_str(), 0755);
  // A folder has execute permission too, so the look-up has to tell it from a program and go on to
  // p2.
  folder("p1/KAVUXXX4");
  set("PATH", std::string(":") + in("missing") + "::" + in("p1") + ":" + in("p2") + ":");
  struct Case {
    const char* name;
    const char* expected;  // the copy that ran, "" none
  };
  // Names match in either case: "kavuxxx1" finds KAVUXXX1 and "KAVUXXX4" finds kavuxxx4.
  // "Kavuxxx3" exists in cwd and in p1, and cwd wins. The last name would lead from cwd to a real
  // stub, yet a name with a path in it counts as not found.
  for (const Case& c : {Case{"KAVUXXX1", "p1/KAVUXXX1"}, Case{"kavuxxx1", "p1/KAVUXXX1"},
                        Case{"KAVUXXX2", "p2/KAVUXXX2"}, Case{"Kavuxxx3", "cwd/KAVUXXX3"},
                        Case{"KAVUXXX4", "p2/kavuxxx4"}, Case{"KAVUXXX9", ""}, Case{"", ""},
                        Case{"../p1/KAVUXXX1", ""}}) {
    // A case that starts nothing expects an empty list, which lines_of gives for a missing file. A
    // log left by the case before would look like a run.
    fs::remove(log_);
    const int rc = platform::run_program(c.name, {"X"});
    EXPECT_EQ(rc, *c.expected != '\0' ? platform::kProgramStarted : platform::kProgramNotFound) << c.name;
    EXPECT_EQ(ran(log_), *c.expected != '\0' ? std::vector<std::string>{c.expected} : std::vector<std::string>{})
        << c.name;
  }
  set("PATH", "");
  // With PATH empty just the current folder is left: KAVUXXX1 lies in p1 and p2 and is no longer
  // found, while KAVUXXX3 lies in cwd.
  EXPECT_EQ(platform::run_program("KAVUXXX1", {}), platform::kProgramNotFound);
  EXPECT_EQ(platform::run_program("kavuxxx3", {}), platform::kProgramStarted);
}

TEST_F(Process, TheChildGetsExactlyTheArgumentsWithoutAShell) {
  stub("cwd/KAVUXXX1");
  // Each entry is one a shell would split, expand, drop or unquote.
  const std::vector<std::string> args = {"A", "two words", "*", "$HOME", "", "'q\"", "C:\\X"};
  ASSERT_EQ(platform::run_program("kavuxxx1", args), platform::kProgramStarted);
  std::vector<std::string> lines = lines_of(log_);
  // Nine lines are needed: the name, the seven arguments and the cwd line. Stopping here keeps
  // begin() + 8 and lines[8] inside the vector.
  ASSERT_GE(lines.size(), args.size() + 2);
  // The child sees its name as the caller typed it, in small letters, not as the file is spelled.
  // The empty argument keeps a line of its own.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
            (std::vector<std::string>{"kavuxxx1", "A", "two words", "*", "$HOME", "", "'q\"", "C:\\X"}));
  EXPECT_EQ(lines[8], "cwd: " + fs::canonical(path() / "cwd").string());
}

TEST_F(Process, TheChildStartsWithDefaultSignalsAndTheParentKeepsItsOwn) {
  stub("cwd/KAVUXXX1");
  // Ignored signals and the blocked mask survive an exec, while caught signals fall back to the
  // default by themselves. SIGUSR1 and SIGUSR2 therefore show whether run_program resets them for
  // the child, and SIGINT shows whether the parent's handler outlasts the call.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_usr1 {}, old_int {}, now {};
  sigaction(SIGUSR1, &ignore, &old_usr1);
  struct sigaction handler {};
  handler.sa_handler = [](int) {};
  sigemptyset(&handler.sa_mask);
  sigaction(SIGINT, &handler, &old_int);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  sigprocmask(SIG_BLOCK, &block, &old_mask);

  ASSERT_EQ(platform::run_program("KAVUXXX1", {}), platform::kProgramStarted);
  // A null new action changes nothing and only reads the current one.
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, handler.sa_handler);

  // Later tests in this process would otherwise inherit the mask and the handlers.
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGUSR1, &old_usr1, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  const std::vector<std::string> lines = lines_of(log_);
  // Both fields have to be zero, so neither the ignored SIGUSR1 nor the blocked SIGUSR2 reached
  // the child.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "signals: 0000000000000000 0000000000000000"), lines.end());
}

// Parent and child are both child_stub: the parent starts the child after its
// first key and reads one more key when the child has ended.
harness::RunResult parent_and_child(const harness::ScratchFolder& folder, const std::string& keys,
                                    const std::string& child) {
  harness::RunOptions o;
  o.program = "child_stub";
  o.arguments = {"RUN:" + child, "X"};
  o.keys = keys;
  o.folder = folder.path();
  o.timeout_seconds = 60;
  o.environment = {{"KARTOS_STUB_LOG", (folder.path() / "stub.log").string()},
                   {"PATH", harness::bin_dir().string() + ":" + folder.path().string()}};
  return harness::run(o);
}

// Drops the log's other lines, such as "exe: " and "cwd: ", and keeps the order, so the result
// shows whose turn it was at each key.
std::vector<std::string> keys_logged(const fs::path& log) {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(log))
    if (l.rfind("key: ", 0) == 0 || l == "X" || l == "child_stub" || l == "CHILD_STUB") out.push_back(l);
  return out;
}

TEST(ProcessHeadless, ParentAndChildReadOnInOneKeyScript) {
  harness::ScratchFolder folder;
  const harness::RunResult r = parent_and_child(folder, "\"a\" IDLE:3 \"b\" \"c\"", "CHILD_STUB");
  EXPECT_EQ(r.status, 0) << r.standard_error;
  // parent: key a; child (argv "child_stub" "X"): key b; parent again: key c
  EXPECT_EQ(keys_logged(folder.path() / "stub.log"),
            (std::vector<std::string>{"X", "key: 97", "CHILD_STUB", "X", "key: 98", "key: 99"}));
  ASSERT_GE(r.screens.size(), 3u);
  // Numbers run on from 1 without a gap or a repeat, although two processes draw the screens.
  for (std::size_t i = 0; i < r.screens.size(); ++i) EXPECT_EQ(r.screens[i].number, static_cast<int>(i) + 1);
  EXPECT_TRUE(harness::text_at(r.screens[0], 1, 1, "CHILD RUN:CHILD_STUB X"));
  EXPECT_TRUE(harness::text_at(r.screens[1], 1, 1, "CHILD X "));
  const harness::Screen* back = r.find("BACK");
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(harness::text_at(*back, 1, 1, "CHILD RUN:CHILD_STUB X"));
}

// The parent takes the only key, so the child is the one that runs dry: its arguments are logged
// but no key follows.
TEST(ProcessHeadless, AScriptUsedUpInTheChildEndsBothWithStatus3) {
  harness::ScratchFolder folder;
  const harness::RunResult r = parent_and_child(folder, "\"a\"", "child_stub");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(keys_logged(folder.path() / "stub.log"), (std::vector<std::string>{"X", "key: 97", "child_stub", "X"}));
  EXPECT_NE(r.standard_error.find("used up"), std::string::npos);
}

TEST(ProcessHeadless, AChildThatDoesNotReportUsesTheScriptUp) {
  harness::ScratchFolder folder;
  // A program that runs and ends well but never tells how much of the script it used.
  folder.write("SILENT", "#!/bin/sh\nexit 0\n");
  ::chmod((folder.path() / "SILENT").c_str(), 0755);
  const harness::RunResult r = parent_and_child(folder, "\"a\" \"b\"", "silent");
  EXPECT_EQ(r.status, 3);
  // The unread "b" is not handed to the parent: there is no "key: 98", even though the parent came
  // back and drew BACK.
  EXPECT_EQ(keys_logged(folder.path() / "stub.log"), (std::vector<std::string>{"X", "key: 97"}));
  ASSERT_NE(r.find("BACK"), nullptr);
}

TEST(ProcessHeadless, AProgramWaitingOnAnEmptyScriptEndsWithStatus3) {
  harness::ScratchFolder folder;
  // None of the three scripts holds a key: nothing at all, a comment, and idle polls alone.
  for (const char* keys : {"", "// only a comment\n", "IDLE:5"}) {
    harness::RunOptions o;
    o.program = "child_stub";
    o.keys = keys;
    o.folder = folder.path();
    o.timeout_seconds = 60;
    const harness::RunResult r = harness::run(o);
    EXPECT_EQ(r.status, 3) << keys;
    // The program has to end by itself, not by the harness's 60 second limit.
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(harness::text_at(r.last(), 1, 1, "CHILD")) << keys;
  }
}

}  // namespace
}  // namespace platform_test
