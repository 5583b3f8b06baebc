// The box engine through the fault loop: a list of operations applied by
// boxtool with every file call failing in turn, in each durability mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/tools/box_fault_loop.h"

namespace {

using box_loop::LoopSettings;
using box_loop::make_operation_list;

// About twenty operations: enough for changes that move and a node split.
const box_loop::OperationList& small_list() {
  static const box_loop::OperationList list = make_operation_list(20, 7);
  return list;
}

TEST(BoxFaultLoop, TheSmallListMovesCardsAndSplitsNodes) {
  const auto& list = small_list();
  ASSERT_EQ(list.operations.size(), 20u);
  int moves = 0;
  for (const auto& op : list.operations)
    if (op.text.rfind("change", 0) == 0 && std::to_string(op.touched) != op.output) ++moves;
  EXPECT_GE(moves, 1);
  EXPECT_GT(list.idx.size(), 1024u);  // the first leaf has split
}

TEST(BoxFaultLoop, JournalNormal) {
  LoopSettings settings;
  settings.durability = "normal";
  const auto result = box_loop::run_box_loop(small_list(), settings);
  EXPECT_EQ(result.failed, 0) << result.summary();
}

// Each run flushes to the device many times: a shorter list, and every
// fourth call.
TEST(BoxFaultLoop, JournalFull) {
  LoopSettings settings;
  settings.durability = "full";
  settings.stride = 4;
  static const box_loop::OperationList list = make_operation_list(6, 7);
  const auto result = box_loop::run_box_loop(list, settings);
  EXPECT_EQ(result.failed, 0) << result.summary();
}

// A power cut at every write and sync call, in both forms: in full mode every
// operation acknowledged is there after the next open, nothing else changed.
TEST(BoxFaultLoop, PowerCutFull) {
  LoopSettings settings;
  settings.durability = "full";
  settings.effects.kinds = {"powercut", "powercut:SEED"};
  static const box_loop::OperationList list = make_operation_list(6, 7);
  const auto result = box_loop::run_box_loop(list, settings);
  std::printf("%s\n", result.summary().c_str());
  EXPECT_GT(result.runs, 50);
  EXPECT_EQ(result.failed, 0) << result.summary();
}

// Without the journal, a single failing call loses no card.
TEST(BoxFaultLoop, DurabilityOff) {
  LoopSettings settings;
  settings.durability = "off";
  settings.effects.kinds = {"EIO", "ENOSPC", "short"};
  const auto result = box_loop::run_box_loop(small_list(), settings);
  EXPECT_EQ(result.failed, 0) << result.summary();
}

// The long loops' settings from the environment: KARTOS_LOOP_STRIDE=N tries
// every N-th call only, KARTOS_LOOP_SHARD=K/N the faults numbered K modulo N
// (N processes, K from 0 to N-1, split a loop between them).
bool from_environment(LoopSettings& settings) {
  if (const char* stride = std::getenv("KARTOS_LOOP_STRIDE"); stride != nullptr && *stride != '\0')
    settings.stride = std::atol(stride);
  const char* shard = std::getenv("KARTOS_LOOP_SHARD");
  if (shard == nullptr || *shard == '\0') return true;
  long k = -1, n = 0;
  char end = 0;
  if (std::sscanf(shard, "%ld/%ld%c", &k, &n, &end) != 2 || n < 1 || k < 0 || k >= n) {
    ADD_FAILURE() << "KARTOS_LOOP_SHARD=" << shard << ": give K/N with 0 <= K < N";
    return false;
  }
  settings.shard = k;
  settings.shards = n;
  return true;
}

// By hand (scripts/fault-loops.sh): the power cut over the 330 operations,
// in full mode (which promises power loss) and, for the figures only, in
// normal mode (which promises process crashes, not power loss).
TEST(BoxFaultLoop, DISABLED_PowerCutLongList) {
  const auto list = make_operation_list(330, 11);
  const char* only = std::getenv("KARTOS_LOOP_DURABILITY");
  for (const char* mode : {"full", "normal"}) {
    if (only != nullptr && *only != '\0' && std::string(only) != mode) continue;
    LoopSettings settings;
    settings.durability = mode;
    settings.effects.kinds = {"powercut", "powercut:SEED"};
    if (!from_environment(settings)) return;
    const auto result = box_loop::run_box_loop(list, settings);
    if (std::string(mode) == "full") {
      EXPECT_EQ(result.failed, 0) << mode << ": " << result.summary();
    }
    std::printf("power cut, %s: %s\n", mode, result.summary().c_str());
  }
}

// By hand (scripts/fault-loops.sh): 330 operations, deep enough for splits
// and a root push-down, every call and effect in every mode.
TEST(BoxFaultLoop, DISABLED_LongList) {
  const auto list = make_operation_list(330, 11);
  ASSERT_EQ(list.operations.size(), 330u);
  const char* only = std::getenv("KARTOS_LOOP_DURABILITY");
  for (const char* mode : {"normal", "full", "off"}) {
    if (only != nullptr && *only != '\0' && std::string(only) != mode) continue;
    LoopSettings settings;
    settings.durability = mode;
    if (!from_environment(settings)) return;
    if (std::string(mode) == "off") settings.effects.kinds = {"EIO", "ENOSPC", "short"};
    const auto result = box_loop::run_box_loop(list, settings);
    EXPECT_EQ(result.failed, 0) << mode << ": " << result.summary();
    std::printf("%s: %s\n", mode, result.summary().c_str());
  }
}

}  // namespace
