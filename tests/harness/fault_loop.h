// The fault loop: a run is made once with the file layer's trace to count its
// calls, then once for every call N of every operation with each effect (an
// I/O error once, no space from N on, a short count, a crash before the call,
// a torn write), and each faulted run is handed to the caller's checks.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace harness {

// One fault: the N-th call of an operation on names matching the glob.
struct Fault {
  std::string op;      // write, seek, read, ...
  std::string glob;    // "*", "*.crd", ...
  long n = 1;
  std::string effect;  // EIO, ENOSPC, short:K, crash, torn:K
  bool persistent = false;  // from N on
  // The KARTOS_FAULTS text of the fault.
  std::string rules() const;
};

// The calls of each operation in a trace (KARTOS_FAULTS_TRACE) on names whose
// final component matches the glob, case-insensitively.
std::map<std::string, long> count_calls(const std::string& trace, const std::string& glob);

// The effects tried for each call: EIO once, ENOSPC from N on, short by
// `short_bytes` (reads and writes), crash, and for writes a torn write of
// `torn_bytes`. `kinds` limits them ("EIO", "ENOSPC", "short", "crash", "torn"),
// and may add a power cut at each write and sync call ("powercut", and
// "powercut:SEED", which keeps a random half of the unsynced writes, seeded
// by the call's number).
struct EffectSet {
  std::vector<std::string> kinds = {"EIO", "ENOSPC", "short", "crash", "torn"};
  long short_bytes = 100;
  long torn_bytes = 8;
};

// Every fault for the counted calls: for each operation of `ops` (all counted
// ones when empty), each call N and each effect that applies to it. `stride`
// above 1 takes every stride-th N only (the first and last always).
std::vector<Fault> all_faults(const std::map<std::string, long>& counts, const std::string& glob,
                              const EffectSet& effects, const std::vector<std::string>& ops = {}, long stride = 1);

// The faults whose place in `faults` is `shard` modulo `shards`: one of
// `shards` processes that split a long loop between them.
std::vector<Fault> shard_of(const std::vector<Fault>& faults, long shard, long shards);

// Runs `check` for every fault (it makes the faulted run and judges it) and
// counts the runs it found wrong.
struct LoopResult {
  long runs = 0;
  long failed = 0;
  std::vector<std::string> first_failures;  // the rules and why, of the first few
  std::string summary() const;               // "1234 fault runs, 2 wrong: ..."
};
LoopResult run_fault_loop(const std::vector<Fault>& faults,
                          const std::function<bool(const Fault&, std::string& why)>& check);

}  // namespace harness
