// A box under a stream of adds in a real process, killed with SIGKILL at
// random moments, then opened again, checked and counted: every add that
// printed its number is there with its card, nothing else is lost, and the
// box stays sound. KARTOS_CRASH_KILLS sets the number of kills (the test
// command makes a few dozen; scripts/fault-loops.sh a few hundred).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/tools/box_fault_loop.h"

extern char** environ;

namespace {

// Starts boxtool apply on the folder's box with the operations file, its
// output going to out.txt; returns the process id.
pid_t start_apply(const harness::ScratchFolder& folder) {
  const std::string tool = (harness::bin_dir() / "boxtool").string();
  const std::string out = (folder.path() / "out.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string folder_text = folder.path().string();
  posix_spawn_file_actions_addchdir_np(&actions, folder_text.c_str());
  std::vector<std::string> words = {tool, "apply", "BOX", "ops.txt"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(CrashTest, KilledAddsAreWholeOrAbsent) {
  const char* kills_text = std::getenv("KARTOS_CRASH_KILLS");
  const int kills = kills_text != nullptr && *kills_text != '\0' ? std::atoi(kills_text) : 40;
  // One stream of adds; each run goes on where the last one was killed (on a
  // new box when the stream is used up).
  const box_loop::OperationList stream = box_loop::make_operation_list(4000, 3, true, false);
  // A card's number and data depend only on the adds before it.
  const auto final_cards = box_loop::cards_of(stream.states.back());
  const std::map<int, std::string> final_data(final_cards.begin(), final_cards.end());
  harness::ScratchFolder folder;
  box_loop::put_empty_box(folder);
  std::mt19937 random(1);
  std::size_t next = 0;   // the first add of the stream not yet in the box
  int killed = 0;
  for (int round = 0; round < kills; ++round) {
    if (next == stream.operations.size()) {  // the stream is used up: again on a new box
      box_loop::put_empty_box(folder);
      next = 0;
    }
    std::string text;
    for (std::size_t k = next; k < stream.operations.size(); ++k) text += stream.operations[k].text;
    folder.write("ops.txt", text);
    const pid_t pid = start_apply(folder);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 6000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed;
    const std::vector<std::string> printed = box_loop::output_lines(folder.read("out.txt"));
    // Opening rolls back what the kill left half done.
    const std::string content = box_loop::box_content(folder.path());
    ASSERT_EQ(box_loop::box_problems(folder.path()), std::vector<std::string>{}) << "round " << round;
    const auto cards = box_loop::cards_of(content);
    std::map<int, std::string> now(cards.begin(), cards.end());
    for (std::size_t i = 0; i < printed.size(); ++i) {
      ASSERT_EQ(printed[i], stream.operations[next + i].output) << "round " << round;
    }
    next += printed.size();
    // An add may have been stored just before the kill, without its number printed.
    if (now.size() == static_cast<std::size_t>(next) + 1 && next < stream.operations.size()) ++next;
    ASSERT_EQ(now.size(), next) << "round " << round << ": cards lost or left over";
    // The cards are those of the adds done, byte for byte.
    for (std::size_t k = 0; k < next; ++k) {
      const int number = std::stoi(stream.operations[k].output);
      ASSERT_EQ(now[number], final_data.at(number)) << "round " << round << ", card " << number;
    }
  }
  EXPECT_GE(killed, kills / 2);  // most runs were killed mid-stream, not finished
  std::printf("%d kills\n", killed);
}

}  // namespace
