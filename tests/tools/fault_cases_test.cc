// Faults that once lost cards or passed for success, each with its fault
// value: an index write that fails, a moving change under failing writes, a
// torn card-block write, a crash between the halves of a split, a short
// append, a full disk while the index grows. (Read errors in recovery and
// salvage are in their own tests.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/box_fault_loop.h"

namespace {

using box_loop::apply_list;
using box_loop::apply_text;
using box_loop::box_content;
using box_loop::box_problems;
using box_loop::cards_of;
using box_loop::make_operation_list;
using box_loop::OperationList;

using Problems = std::vector<std::string>;

std::vector<std::string> lines_of(const std::string& text) { return box_loop::output_lines(text); }

// The operations of the list up to (not including) index k, and operation k alone.
std::string first_operations(const OperationList& list, std::size_t k) {
  std::string text;
  for (std::size_t i = 0; i < k; ++i) text += list.operations[i].text;
  return text;
}

// The first change of the list that moves its card.
std::size_t first_move(const OperationList& list) {
  for (std::size_t k = 0; k < list.operations.size(); ++k) {
    const auto& op = list.operations[k];
    if (op.text.rfind("change", 0) == 0 && std::to_string(op.touched) != op.output) return k;
  }
  return list.operations.size();
}

const OperationList& mixed() {
  static const OperationList list = make_operation_list(20, 7);
  return list;
}

const OperationList& twelve_adds() {
  static const OperationList list = make_operation_list(12, 5, true);
  return list;
}

// An index write failing during adds was reported as success; every index
// write is checked now, and the failed add stores nothing.
TEST(FaultCases, AFailedIndexWriteIsAStorageFailure) {
  for (const char* durability : {"normal", "off"}) {
    harness::ScratchFolder clean;
    const std::string trace = (clean.path() / "trace.log").string();
    ASSERT_EQ(apply_list(clean, twelve_adds(), durability, "", trace).status, 0);
    // Each block is written once an operation, neighbours in one call: the
    // last of the cases is the last index write there is.
    const long writes = harness::count_calls(clean.read("trace.log"), "*.idx")["write"];
    for (long n : {1L, 2L, 5L, 9L, std::min(17L, writes)}) {
      const std::string faults = "write:*.idx:" + std::to_string(n) + "=EIO";
      SCOPED_TRACE(std::string(durability) + " " + faults);
      harness::ScratchFolder folder;
      const auto r = apply_list(folder, twelve_adds(), durability, faults);
      const auto lines = lines_of(r.standard_output);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "failed");
      EXPECT_EQ(r.status, 1);
      if (std::string(durability) == "normal") {
        EXPECT_EQ(box_problems(folder.path()), Problems{});
        EXPECT_EQ(box_content(folder.path()), twelve_adds().states[lines.size() - 1]);
      }
    }
  }
}

// A moving change under writes that keep failing once kept losing the card;
// now it is there in its old form, or in its new one.
TEST(FaultCases, AMovingChangeUnderFailingWritesKeepsTheCard) {
  const std::size_t k = first_move(mixed());
  ASSERT_LT(k, mixed().operations.size());
  const auto& op = mixed().operations[k];
  const auto before = cards_of(mixed().states[k]);
  const auto after = cards_of(mixed().states[k + 1]);
  for (const char* durability : {"normal", "full", "off"}) {
    for (const char* faults : {"write:*:7+=EIO", "write:*:1+=EIO", "write:*:3+=ENOSPC", "write:*.crd:2=EIO"}) {
      SCOPED_TRACE(std::string(durability) + " " + faults);
      harness::ScratchFolder folder;
      box_loop::put_empty_box(folder);
      ASSERT_EQ(apply_text(folder, first_operations(mixed(), k), durability).status, 0);
      const auto r = apply_text(folder, op.text, durability, faults);
      const auto now = cards_of(box_content(folder.path()));
      const auto has = [&now](const std::pair<int, std::string>& card) {
        return std::find(now.begin(), now.end(), card) != now.end();
      };
      bool kept = false;
      for (const auto& c : before)
        if (c.first == op.touched) kept = kept || has(c);
      for (const auto& c : after)
        if (std::to_string(c.first) == op.output) kept = kept || has(c);
      EXPECT_TRUE(kept);
      for (const auto& c : before) {
        if (c.first != op.touched) {
          EXPECT_TRUE(has(c)) << "card " << c.first;
        }
      }
      if (std::string(durability) != "off") {
        // The change is whole or not there at all, and says which.
        const bool failed = lines_of(r.standard_output) == std::vector<std::string>{"failed"};
        if (!failed) {
          EXPECT_EQ(lines_of(r.standard_output), std::vector<std::string>{op.output});
        }
        EXPECT_EQ(box_problems(folder.path()), Problems{});
        EXPECT_EQ(box_content(folder.path()), mixed().states[failed ? k : k + 1]);
      }
    }
  }
}

// A torn card-block write during a delete lost the other cards of the
// block; the journal puts the block back when the box is opened again.
TEST(FaultCases, ATornCardBlockWriteIsRolledBack) {
  for (const char* durability : {"normal", "full"}) {
    SCOPED_TRACE(durability);
    harness::ScratchFolder folder;
    box_loop::put_empty_box(folder);
    ASSERT_EQ(apply_text(folder, first_operations(twelve_adds(), 12), durability).status, 0);
    const auto r = apply_text(folder, "delete 1\n", durability, "write:*.crd:1=torn:8");
    EXPECT_EQ(r.status, 99);
    EXPECT_TRUE(folder.exists("BOX.jnl"));
    EXPECT_EQ(box_content(folder.path()), twelve_adds().states[12]);
    EXPECT_FALSE(folder.exists("BOX.jnl"));
    EXPECT_EQ(box_problems(folder.path()), Problems{});
  }
}

// A crash between the shortened half of a split node and its parent's new
// branch entry left cards without keys. Under the journal the adds are whole
// or absent; without it the parent's branch is written first, so every card
// added keeps its keys.
TEST(FaultCases, ACrashDuringASplitLeavesNoCardWithoutKeys) {
  for (const char* durability : {"normal", "off"}) {
    harness::ScratchFolder clean;
    const std::string trace = (clean.path() / "trace.log").string();
    ASSERT_EQ(apply_list(clean, twelve_adds(), durability, "", trace).status, 0);
    const long writes = harness::count_calls(clean.read("trace.log"), "*.idx")["write"];
    // Every add writes the index, and the twelve split a node (the index
    // grows past its header and first leaf), so the loop crashes between
    // the writes of a split.
    ASSERT_GE(writes, 12);
    ASSERT_GE(clean.read("BOX.idx").size(), 3u * 512u);
    for (long n = 1; n <= writes; ++n) {
      const std::string faults = "write:*.idx:" + std::to_string(n) + "=crash";
      SCOPED_TRACE(std::string(durability) + " " + faults);
      harness::ScratchFolder folder;
      const auto r = apply_list(folder, twelve_adds(), durability, faults);
      ASSERT_EQ(r.status, 99);
      const auto printed = lines_of(r.standard_output);
      const std::string content = box_content(folder.path());
      if (std::string(durability) == "normal") {
        ASSERT_EQ(box_problems(folder.path()), Problems{});
        const bool whole = content == twelve_adds().states[printed.size()] ||
                           content == twelve_adds().states[printed.size() + 1];
        EXPECT_TRUE(whole);
        continue;
      }
      // Every card that printed its number has its subject key in the walk.
      for (const std::string& number : printed) {
        bool keyed = false;
        for (const std::string& line : lines_of(content))
          if (line.rfind("L 53", 0) == 0 && line.substr(line.rfind(' ') + 1) == number) keyed = true;
        EXPECT_TRUE(keyed) << "card " << number;
      }
    }
  }
}

// A short write while appending a card block left a part block at the end of
// the card file; a full disk while the index grows left a part node. Both are
// cut off again, in every durability mode.
TEST(FaultCases, AFailedAppendLeavesWholeBlocks) {
  for (const char* durability : {"normal", "full", "off"}) {
    for (const char* faults : {"write:*.crd:1=short:100", "write:*.crd:3=short:100", "write:*.idx:6+=ENOSPC",
                               "space:A=3000", "space:A=5000"}) {
      SCOPED_TRACE(std::string(durability) + " " + faults);
      harness::ScratchFolder folder;
      const auto r = apply_list(folder, twelve_adds(), durability, faults);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(lines_of(r.standard_output).back(), "failed");
      EXPECT_EQ(folder.read("BOX.crd").size() % 2048, 0u);
      EXPECT_EQ(folder.read("BOX.idx").size() % 512, 0u);
      if (std::string(durability) != "off") {
        // A journal the rollback could not use up (the disk stayed full) is
        // used when the box is opened again.
        EXPECT_EQ(box_content(folder.path()), twelve_adds().states[lines_of(r.standard_output).size() - 1]);
        EXPECT_EQ(box_problems(folder.path()), Problems{});
      }
      EXPECT_FALSE(folder.exists("BOX.jnl"));
    }
  }
}

// A read that comes back short while an operation's writes are held back was
// taken for the whole block, and the block written back half stale; it is
// a failure of the operation now.
TEST(FaultCases, AShortReadUnderTheJournalIsAFailure) {
  static const OperationList list = make_operation_list(90, 11);
  box_loop::LoopSettings settings;
  settings.effects.kinds = {"short"};
  settings.ops = {"read"};
  const auto result = box_loop::run_box_loop(list, settings);
  EXPECT_EQ(result.failed, 0) << result.summary();
}

}  // namespace
