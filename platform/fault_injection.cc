// KARTOS_FAULTS and KARTOS_FAULTS_TRACE (the syntax is drawn in fault_injection.h).
#include "platform/fault_injection.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/file_results.h"
#include "platform/program.h"

namespace platform::faults {
namespace {

// One OP:GLOB:N=EFFECT rule with its running count. It takes effect at the n-th call that matches
// both the operation and the final part of the file name, or from that call on when the number was
// written with a "+".
struct Rule {
  Op op = Op::open;
  std::string glob;
  std::uint64_t n = 1;
  bool from_then_on = false;
  Hit hit;
  // Matching calls so far; before() raises it even when an earlier rule has already supplied the
  // effect.
  std::uint64_t calls = 0;
};

// Bytes left for files below a folder. The folder is in realpath form because inside() compares it
// as text with a resolved path.
struct Budget {
  std::string folder;  // canonical
  std::uint64_t left = 0;
};

// A made-up answer for the disk space of one folder: total and free units, or a failure when
// "fails" is set.
struct DiskRule {
  std::string folder;  // canonical
  bool fails = false;
  std::uint64_t total = 0;
  std::uint64_t free = 0;
};

struct State {
  bool loaded = false;
  std::vector<Rule> rules;
  std::vector<Budget> budgets;
  std::vector<DiskRule> disks;
  int trace_fd = -1;
};

// Never destroyed: a program-wide File closed by a static destructor at exit
// still passes through here.
State& state() {
  static State* s = new State;
  return *s;
}

// Reads the rules at first use. A bad rule ends the process with status 2 instead of letting it
// run without the faults asked for.
void load_once() {
  State& s = state();
  if (s.loaded) return;
  std::string error;
  if (!reload(error)) {
    restore_terminal_at_once();  // the message shows in the shell, which gets its terminal back
    std::fprintf(stderr, "KARTOS_FAULTS: %s\n", error.c_str());
    std::fflush(stderr);
    std::_Exit(2);
  }
}

bool parse_number(std::string_view text, std::uint64_t& value) {
  // 18 digits at most, so the value stays below 10^18 and the multiplication cannot overflow 64
  // bits.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool parse_op(std::string_view text, Op& op) {
  struct Name {
    std::string_view text;
    Op op;
  };
  static constexpr Name kNames[] = {{"open", Op::open},   {"create", Op::create}, {"read", Op::read},
                                    {"write", Op::write}, {"seek", Op::seek},     {"close", Op::close},
                                    {"delete", Op::remove}, {"unlink", Op::remove}, {"truncate", Op::truncate},
                                    {"sync", Op::sync},     {"rename", Op::rename}};
  for (const Name& n : kNames)
    if (n.text == text) {
      op = n.op;
      return true;
    }
  return false;
}

// Reads K after the prefix: "short:100" gives short_count with 100 bytes. K is limited to LONG_MAX
// because it is stored through a cast to long.
bool parse_effect(std::string_view text, Hit& hit) {
  std::uint64_t k = 0;
  if (text == "EIO") {
    hit = {Effect::io_error, 0};
  } else if (text == "ENOSPC") {
    hit = {Effect::no_space, 0};
  } else if (text == "crash") {
    hit = {Effect::crash, 0};
  } else if (text.rfind("short:", 0) == 0 && parse_number(text.substr(6), k) && k <= LONG_MAX) {
    hit = {Effect::short_count, static_cast<long>(k)};
  } else if (text.rfind("torn:", 0) == 0 && parse_number(text.substr(5), k) && k <= LONG_MAX) {
    hit = {Effect::torn, static_cast<long>(k)};
  } else {
    return false;
  }
  return true;
}

// The canonical folder of a drive letter, or false when it has none.
bool letter_folder(std::string_view letter, std::string& canonical) {
  if (letter.size() != 1) return false;
  const char c = letter[0];
  // Gives 1 for A or a up to 26 for Z or z. 0 means no letter and is refused below, since
  // drive_folder would take it as the current directory.
  const int drive = c >= 'A' && c <= 'Z' ? c - 'A' + 1 : c >= 'a' && c <= 'z' ? c - 'a' + 1 : 0;
  std::string folder;
  if (drive == 0 || drive_folder(drive, folder) != kFileOk) return false;
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) return false;
  canonical = real;
  std::free(real);
  return true;
}

// Adds one rule to the state, or fills error and returns false. For "write:*.ktx:3+=ENOSPC" the
// head is "write", the rest is "*.ktx:3+", the pattern is "*.ktx", n is 3 and from_then_on is
// true, so the third and later writes to matching files get the no_space effect.
bool parse_rule(std::string_view text, State& s, std::string& error) {
  // The first "=" ends the left side, so a pattern cannot contain one. A colon after it, as in
  // "short:5", belongs to the effect.
  const std::size_t eq = text.find('=');
  const std::size_t colon = text.find(':');
  if (eq == std::string_view::npos || colon == std::string_view::npos || colon > eq) {
    error = "a rule needs the form OP:GLOB:N=EFFECT, space:D=BYTES or disk:D=...: \"" + std::string(text) + "\"";
    return false;
  }
  const std::string_view head = text.substr(0, colon);
  const std::string_view value = text.substr(eq + 1);
  if (head == "space" || head == "disk") {
    const std::string_view letter = text.substr(colon + 1, eq - colon - 1);
    std::string folder;
    if (!letter_folder(letter, folder)) {
      error = "no drive \"" + std::string(letter) + "\" with an existing folder in \"" + std::string(text) + "\"";
      return false;
    }
    if (head == "space") {
      std::uint64_t bytes = 0;
      if (!parse_number(value, bytes)) {
        error = "space needs a number of bytes: \"" + std::string(text) + "\"";
        return false;
      }
      s.budgets.push_back({folder, bytes});
      return true;
    }
    DiskRule d;
    d.folder = folder;
    const std::size_t slash = value.find('/');
    if (value == "EIO") {
      d.fails = true;
    } else if (slash == std::string_view::npos || !parse_number(value.substr(0, slash), d.total) ||
               !parse_number(value.substr(slash + 1), d.free) || d.free > d.total) {
      error = "disk needs TOTAL/FREE units (FREE <= TOTAL) or EIO: \"" + std::string(text) + "\"";
      return false;
    }
    s.disks.push_back(d);
    return true;
  }
  Rule r;
  if (!parse_op(head, r.op)) {
    error = "unknown operation \"" + std::string(head) + "\"";
    return false;
  }
  const std::string_view rest = text.substr(colon + 1, eq - colon - 1);  // GLOB:N[+]
  const std::size_t last = rest.rfind(':');
  if (last == std::string_view::npos || last == 0) {
    error = "a rule needs a name pattern and a call number: \"" + std::string(text) + "\"";
    return false;
  }
  r.glob = std::string(rest.substr(0, last));
  std::string_view count = rest.substr(last + 1);
  if (!count.empty() && count.back() == '+') {
    r.from_then_on = true;
    count.remove_suffix(1);
  }
  if (!parse_number(count, r.n) || r.n == 0) {
    error = "the call number must be 1 or more: \"" + std::string(text) + "\"";
    return false;
  }
  if (!parse_effect(value, r.hit)) {
    error = "unknown effect \"" + std::string(value) + "\" (EIO, ENOSPC, short:K, crash, torn:K)";
    return false;
  }
  s.rules.push_back(std::move(r));
  return true;
}

// Cuts after the last slash, backslash or colon, so "A:DIR\OUT.KTX" and a host path to the same
// file both come down to "OUT.KTX".
std::string_view final_name(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

const char* op_name(Op op) {
  switch (op) {
    case Op::open: return "open";
    case Op::create: return "create";
    case Op::read: return "read";
    case Op::write: return "write";
    case Op::seek: return "seek";
    case Op::close: return "close";
    case Op::remove: return "delete";
    case Op::truncate: return "truncate";
    case Op::sync: return "sync";
    case Op::rename: return "rename";
  }
  return "?";
}

std::string effect_text(const Hit& hit) {
  switch (hit.effect) {
    case Effect::none: return "";
    case Effect::io_error: return "EIO";
    case Effect::no_space: return "ENOSPC";
    case Effect::short_count: return "short:" + std::to_string(hit.bytes);
    case Effect::crash: return "crash";
    case Effect::torn: return "torn:" + std::to_string(hit.bytes);
  }
  return "";
}

bool inside(const std::string& path, const std::string& folder) {
  if (path.compare(0, folder.size(), folder) != 0) return false;
  // A matching prefix is not enough: "/d/disk2" begins with "/d/disk" but the next character is
  // "2", not "/". The root needs its own test because its slash is already part of the prefix.
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

}  // namespace

bool reload(std::string& error) {
  const char* text = std::getenv("KARTOS_FAULTS");
  return reload_rules(text != nullptr ? std::string_view(text) : std::string_view(), error);
}

// Replaces all rules, budgets, disks and counts, and reopens the trace. After a bad rule no rule
// is in force, though the state counts as loaded and the trace stays open.
bool reload_rules(std::string_view rules, std::string& error) {
  State& s = state();
  if (s.trace_fd >= 0) ::close(s.trace_fd);
  s = State{};
  // Set at once so that a later load_once does not replace these rules with those of the
  // environment.
  s.loaded = true;
  if (const char* t = std::getenv("KARTOS_FAULTS_TRACE"); t != nullptr && *t != '\0')
    s.trace_fd = ::open(t, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  std::string_view all = rules;
  // Rules gather here and are moved over only when all have parsed, so a list takes effect whole
  // or not at all.
  State parsed;
  while (!all.empty()) {
    const std::size_t cut = all.find(';');
    std::string_view rule = all.substr(0, cut);
    all = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    while (!rule.empty() && rule.front() == ' ') rule.remove_prefix(1);
    while (!rule.empty() && rule.back() == ' ') rule.remove_suffix(1);
    if (rule.empty()) continue;
    if (!parse_rule(rule, parsed, error)) return false;
  }
  s.rules = std::move(parsed.rules);
  s.budgets = std::move(parsed.budgets);
  s.disks = std::move(parsed.disks);
  return true;
}

Hit before(Op op, std::string_view name) {
  load_once();
  Hit result;
  if (state().rules.empty()) return result;
  const std::string file(final_name(name));
  for (Rule& r : state().rules) {
    // Patterns are compared without regard to case, so "*.ktx" also finds "OUT.KTX".
    if (r.op != op || fnmatch(r.glob.c_str(), file.c_str(), FNM_CASEFOLD) != 0) continue;
    // Each matching rule counts the call, but the first one due supplies the effect. With n = 3,
    // calls 1 and 2 pass and call 3 is hit; with "+", so are 4 and later.
    ++r.calls;
    if (result.effect == Effect::none && (r.calls == r.n || (r.from_then_on && r.calls > r.n)))
      result = r.hit;
  }
  // Moving no bytes, short and torn fail like an I/O error (torn still ends the process).
  if (op != Op::write && op != Op::read && result.effect == Effect::short_count) result.effect = Effect::io_error;
  if (op != Op::write && result.effect == Effect::torn) result.effect = Effect::crash;
  return result;
}

// A crash on purpose loses what a crash loses, but not the user's terminal.
void crash_now() {
  restore_terminal_at_once();
  std::_Exit(kCrashStatus);
}

bool tracing() {
  load_once();
  return state().trace_fd >= 0;
}

void trace(Op op, std::string_view name, long offset, long length, const Hit& hit) {
  const State& s = state();
  if (!tracing()) return;
  std::string line = op_name(op);
  line += ' ';
  line += name;
  line += ' ' + std::to_string(offset) + ' ' + std::to_string(length);
  if (hit.effect != Effect::none) line += " FAULT " + effect_text(hit);
  line += '\n';
  // One write a line with O_APPEND: lines of parent and child never mix, and
  // a crash right after loses nothing.
  if (::write(s.trace_fd, line.data(), line.size()) < 0) return;
}

bool any_budget() {
  load_once();
  return !state().budgets.empty();
}

// Returns the index of the budget whose folder holds the path, or -1. The path must exist, as
// realpath resolves it first. With nested folders the longest wins: for "/d/a/x", "/d/a" is
// preferred to "/d".
int budget_for(const std::string& host_path) {
  load_once();
  const State& s = state();
  if (s.budgets.empty()) return -1;
  char* real = realpath(host_path.c_str(), nullptr);
  if (real == nullptr) return -1;
  const std::string path = real;
  std::free(real);
  int best = -1;
  for (std::size_t i = 0; i < s.budgets.size(); ++i)
    if (inside(path, s.budgets[i].folder) &&
        (best < 0 || s.budgets[i].folder.size() > s.budgets[static_cast<std::size_t>(best)].folder.size()))
      best = static_cast<int>(i);
  return best;
}

std::uint64_t budget_left(int budget) {
  const State& s = state();
  // The -1 from budget_for lands here and reads as no limit, so it can be passed on unchecked.
  if (budget < 0 || static_cast<std::size_t>(budget) >= s.budgets.size()) return UINT64_MAX;
  return s.budgets[static_cast<std::size_t>(budget)].left;
}

void budget_use(int budget, std::uint64_t bytes) {
  State& s = state();
  if (budget < 0 || static_cast<std::size_t>(budget) >= s.budgets.size()) return;
  std::uint64_t& left = s.budgets[static_cast<std::size_t>(budget)].left;
  // Stops at 0: with 100 left, using 150 gives 0, not a wrapped unsigned number.
  left = bytes >= left ? 0 : left - bytes;
}

void budget_give_back(int budget, std::uint64_t bytes) {
  State& s = state();
  if (budget < 0 || static_cast<std::size_t>(budget) >= s.budgets.size()) return;
  std::uint64_t& left = s.budgets[static_cast<std::size_t>(budget)].left;
  // Written as a subtraction so that the test itself cannot overflow; the sum stops at UINT64_MAX.
  left = UINT64_MAX - left < bytes ? UINT64_MAX : left + bytes;
}

// Returns 1 with the units filled in, -1 for a disk set to fail, and 0 when no rule applies; the
// units are untouched in the last two cases. Unlike a budget, a rule covers only its exact folder,
// and the first one for it wins.
int disk_override(const std::string& folder, std::uint64_t& total_units, std::uint64_t& free_units) {
  load_once();
  const State& s = state();
  if (s.disks.empty()) return 0;
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) return 0;
  const std::string path = real;
  std::free(real);
  for (const DiskRule& d : s.disks) {
    if (d.folder != path) continue;
    if (d.fails) return -1;
    total_units = d.total;
    free_units = d.free;
    return 1;
  }
  return 0;
}

}  // namespace platform::faults
