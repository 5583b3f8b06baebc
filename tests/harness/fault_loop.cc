/*
 * Turns a call trace into a list of single faults and runs a caller's check on each. Counts per
 * operation come from count_calls, all_faults expands them into faults, and shard_of can take one
 * process's portion. run_fault_loop then tallies the outcomes. The functions share no state, so
 * each result is passed on by the caller.
 */
#include "tests/harness/fault_loop.h"

#include <fnmatch.h>

#include <algorithm>
#include <sstream>

namespace harness {

std::string Fault::rules() const {
  // The third ENOSPC write on card files reads "write:*.crd:3+=ENOSPC"; the plus marks a fault
  // that persists from that call on.
  return op + ":" + glob + ":" + std::to_string(n) + (persistent ? "+" : "") + "=" + effect;
}

std::map<std::string, long> count_calls(const std::string& trace, const std::string& glob) {
  std::map<std::string, long> counts;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string op;
    std::string name;
    // Lines with fewer than two words, blank ones included, are not counted.
    if (!(words >> op >> name)) continue;
    // Slash, backslash and colon all end a directory or drive part, so "C:\a\x.crd" is matched as
    // "x.crd".
    const std::size_t cut = name.find_last_of("/\\:");
    const std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
    if (fnmatch(glob.c_str(), file.c_str(), FNM_CASEFOLD) == 0) ++counts[op];
  }
  return counts;
}

std::vector<Fault> all_faults(const std::map<std::string, long>& counts, const std::string& glob,
                              const EffectSet& effects, const std::vector<std::string>& ops, long stride) {
  const auto wanted = [&effects](const char* kind) {
    return std::find(effects.kinds.begin(), effects.kinds.end(), kind) != effects.kinds.end();
  };
  std::vector<Fault> faults;
  // The map iterates in sorted order, so equal counts give the same list in every process, which
  // sharding relies on.
  for (const auto& [op, count] : counts) {
    if (!ops.empty() && std::find(ops.begin(), ops.end(), op) == ops.end()) continue;
    const bool moves_bytes = op == "write" || op == "read";
    for (long n = 1; n <= count; ++n) {
      // With count 10 and stride 4, calls 1, 4, 8 and 10 remain.
      if (stride > 1 && n != 1 && n != count && n % stride != 0) continue;
      if (wanted("EIO")) faults.push_back({op, glob, n, "EIO", false});
      if (wanted("ENOSPC")) faults.push_back({op, glob, n, "ENOSPC", true});
      if (wanted("short") && moves_bytes) faults.push_back({op, glob, n, "short:" + std::to_string(effects.short_bytes), false});
      if (wanted("crash")) faults.push_back({op, glob, n, "crash", false});
      if (wanted("torn") && op == "write") faults.push_back({op, glob, n, "torn:" + std::to_string(effects.torn_bytes), false});
      const bool cuts = op == "write" || op == "sync";
      if (wanted("powercut") && cuts) faults.push_back({op, glob, n, "powercut", false});
      if (wanted("powercut:SEED") && cuts) faults.push_back({op, glob, n, "powercut:" + std::to_string(n), false});
    }
  }
  return faults;
}

std::vector<Fault> shard_of(const std::vector<Fault>& faults, long shard, long shards) {
  // Also keeps the modulo below from dividing by zero.
  if (shards <= 1) return faults;
  std::vector<Fault> part;
  // Shards are numbered from 0: of three, shard 1 takes indexes 1, 4, 7 and so on.
  for (std::size_t i = 0; i < faults.size(); ++i)
    if (static_cast<long>(i % static_cast<std::size_t>(shards)) == shard) part.push_back(faults[i]);
  return part;
}

LoopResult run_fault_loop(const std::vector<Fault>& faults,
                          const std::function<bool(const Fault&, std::string& why)>& check) {
  LoopResult result;
  for (const Fault& f : faults) {
    ++result.runs;
    std::string why;
    if (check(f, why)) continue;
    ++result.failed;
    // Only the first ten are described, but failed keeps counting beyond them.
    if (result.first_failures.size() < 10) result.first_failures.push_back(f.rules() + ": " + why);
  }
  return result;
}

std::string LoopResult::summary() const {
  std::string text = std::to_string(runs) + " fault runs, " + std::to_string(failed) + " wrong";
  for (const std::string& f : first_failures) text += "\n  " + f;
  return text;
}

}  // namespace harness
