// The box engine under the fault loop: an operation list (adds, changes that
// keep their place or move, deletes) made and applied once in this process,
// with the state of the box after every operation, then run through
// `boxtool apply` once per fault, each faulted box judged against those states.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/fault_loop.h"
#include "tests/harness/harness.h"

namespace box_loop {

// One operation as boxtool reads it, and what it prints when it works.
struct Operation {
  std::string text;
  std::string output;     // the line boxtool prints for it
  std::uint16_t touched;  // the card it changes or deletes (0 for an add)
};

// A list made on an empty box, with the box's content after each operation:
// states[k] is the content after the first k operations (states[0] empty).
struct OperationList {
  std::vector<Operation> operations;
  std::vector<std::string> states;
  std::string crd, idx, tem;  // the box files after the whole list
  std::string text() const;
  std::string output() const;
};

// `count` operations from a fixed seed: about two adds for every change and
// delete, cards of every size from one line to all 24 full, so that changes
// move and nodes split.
// Without `all_states` only the first and the last state are kept.
OperationList make_operation_list(int count, unsigned seed, bool adds_only = false, bool all_states = true);

// The content of a box as the engine reads it after opening (which rolls
// back what a journal left): every index entry in order and every card by
// number with its data, one line each.
std::string box_content(const std::filesystem::path& folder, const std::string& box = "BOX");
// The integrity check's findings for the box (empty when sound).
std::vector<std::string> box_problems(const std::filesystem::path& folder, const std::string& box = "BOX");
// Applies ten more operations (adds, a change, a delete) through the engine;
// false when one of them fails or the box is not sound afterwards.
bool ten_more_work(const std::filesystem::path& folder, std::string& why);

// The lines boxtool apply printed, one per operation done or failed (the
// closing "index failure CODE" line, which only repeats a failure, left out).
std::vector<std::string> output_lines(const std::string& output);

// The cards of a content text: number -> its data line.
std::vector<std::pair<int, std::string>> cards_of(const std::string& content);

// What a faulted run must show, by durability mode: with the journal
// ("normal", "full") every fault is reported or harmless, the box is sound
// and holds the state before or after the interrupted operation, and ten
// more operations work; without it ("off") no card that the interrupted
// operation did not touch is lost, and the one it touched is kept in its old
// or its new form.
struct LoopSettings {
  std::string durability = "normal";
  harness::EffectSet effects;
  std::vector<std::string> ops;  // the operations faulted (all when empty)
  long stride = 1;
  long shard = 0, shards = 1;  // this process runs the faults numbered shard modulo shards
};
harness::LoopResult run_box_loop(const OperationList& list, const LoopSettings& settings);

// One run of boxtool apply on a fresh empty box in `folder` with the list.
harness::RunResult apply_list(const harness::ScratchFolder& folder, const OperationList& list,
                              const std::string& durability, const std::string& faults = "",
                              const std::string& trace = "");
// One run of boxtool apply with operations text on the box "BOX" the folder holds.
harness::RunResult apply_text(const harness::ScratchFolder& folder, const std::string& text,
                              const std::string& durability, const std::string& faults = "",
                              const std::string& trace = "");
// An empty box "BOX" in the folder.
void put_empty_box(const harness::ScratchFolder& folder);

}  // namespace box_loop
