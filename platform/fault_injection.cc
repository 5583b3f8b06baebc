// KARTOS_FAULTS and KARTOS_FAULTS_TRACE (the syntax is drawn in fault_injection.h).
#include "platform/fault_injection.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/file_results.h"
#include "platform/program.h"

namespace platform::faults {
namespace {

// One OP:GLOB:N=EFFECT rule. calls counts the matching operations since the rules were loaded; the
// rule strikes when it reaches n, and with a + at each later one too.
struct Rule {
  Op op = Op::open;
  std::string glob;
  std::uint64_t n = 1;
  bool from_then_on = false;
  Hit hit;
  std::uint64_t calls = 0;
};

// A byte allowance for a folder and what lies under it. Its place in State::budgets is the handle
// budget_for hands out, so the vector's order must hold until the next reload.
struct Budget {
  std::string folder;  // canonical
  std::uint64_t left = 0;
};

struct DiskRule {
  std::string folder;  // canonical
  bool fails = false;
  std::uint64_t total = 0;
  std::uint64_t free = 0;
};

// One file operation a power cut may undo, with what undoing it needs.
struct Unsynced {
  // write and truncate change a file's data and become durable when that file is synced; create,
  // remove and rename change names and become durable when a folder holding the name is synced.
  enum class Kind : std::uint8_t { write, truncate, create, remove, rename } kind = Kind::write;
  std::string path;  // for a rename, the old name
  std::string to;    // a rename's new name
  long offset = 0;   // write: where; truncate: the new size
  long old_size = 0;           // the file's size before (write, truncate)
  std::string old_bytes;       // write: the bytes it covered; truncate, remove, a replacing rename: the content
  std::string new_bytes;       // write: the bytes written
  bool replaced = false;       // rename: a file of the new name was there
  std::uint64_t device = 0, inode = 0;  // write and truncate: the file
  // A durable entry stays in the log: power_cut still needs durable renames and deletes to find
  // where a file is now.
  bool durable = false;
};

// unsynced is in the order of the operations, and its indexes serve as the tokens of
// log_write_begin, so entries are appended and none is taken out short of a reload.
struct State {
  bool loaded = false;
  bool power_log = false;  // a rule may cut the power
  std::vector<Unsynced> unsynced;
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
  // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits.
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

// The number in hit is a byte count for short and torn and the seed for powercut. A plain powercut
// gets -1, which no parsed seed can be, so powercut:0 still counts as a seed.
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
  } else if (text == "powercut") {
    hit = {Effect::powercut, -1};
  } else if (text.rfind("powercut:", 0) == 0 && parse_number(text.substr(9), k) && k <= LONG_MAX) {
    hit = {Effect::powercut, static_cast<long>(k)};
  } else {
    return false;
  }
  return true;
}

// The canonical folder of a drive letter, or false when it has none.
bool letter_folder(std::string_view letter, std::string& canonical) {
  if (letter.size() != 1) return false;
  const char c = letter[0];
  const int drive = c >= 'A' && c <= 'Z' ? c - 'A' + 1 : c >= 'a' && c <= 'z' ? c - 'a' + 1 : 0;
  std::string folder;
  // 0 stands for no letter here but for the current directory in drive_folder, so it is turned
  // away before the call.
  if (drive == 0 || drive_folder(drive, folder) != kFileOk) return false;
  // realpath removes links and dots, so that folders can be compared as text with the realpath
  // results in budget_for and disk_override. It fails when the folder does not exist.
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) return false;
  canonical = real;
  std::free(real);
  return true;
}

// Splits at the first colon and the first equals sign. "write:*.DAT:3+=short:10" gives the head
// write, the value short:10 and between them *.DAT:3+, from which come the pattern *.DAT, n = 3
// and from_then_on. On false, error holds the message and nothing was added to s.
bool parse_rule(std::string_view text, State& s, std::string& error) {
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
    error = "unknown effect \"" + std::string(value) + "\" (EIO, ENOSPC, short:K, crash, torn:K, powercut, powercut:SEED)";
    return false;
  }
  s.rules.push_back(std::move(r));
  return true;
}

// The patterns see no folders or drive: "C:\DATA\A.DAT" and "/data/A.DAT" both give "A.DAT".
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
    case Effect::powercut: return hit.bytes < 0 ? "powercut" : "powercut:" + std::to_string(hit.bytes);
  }
  return "";
}

// "/a/b" gives "/a", "/a" gives "/", and a bare name gives ".". log_folder_synced compares folders
// in this spelling.
std::string folder_of(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
}

// The whole content of a file (empty when it cannot be read).
std::string content_of(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Creates the file or empties it first. Failures are passed over, as the process ends right after
// the undoing.
void put_content(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Writes bytes at an offset of an existing file and cuts it to `size` (-1: leaves its size).
void put_at(const std::string& path, long offset, const std::string& bytes, long size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The old bytes go back before the cut. A write of 50 bytes at 80 in a file of 100 covered 20
  // bytes: those return at 80, then the file shrinks from 130 to 100.
  if (size >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // The file stays as it is; a power cut does what it can.
  }
  ::close(fd);
}

void trace_line(const std::string& line);

const char* kind_name(Unsynced::Kind kind) {
  switch (kind) {
    case Unsynced::Kind::write: return "write";
    case Unsynced::Kind::truncate: return "truncate";
    case Unsynced::Kind::create: return "create";
    case Unsynced::Kind::remove: return "delete";
    case Unsynced::Kind::rename: return "rename";
  }
  return "?";
}

// The power fails: every operation not made durable by a sync is undone,
// newest first; then, for powercut:SEED, the unsynced writes chosen to stay
// are made again in their order. The process ends as a crash does.
[[noreturn]] void power_cut(long seed) {
  std::vector<Unsynced>& log = state().unsynced;
  std::vector<bool> keep(log.size(), false);
  if (seed >= 0) {
    std::mt19937_64 random(static_cast<std::uint64_t>(seed));
    // The same seed over the same log keeps the same writes: the generator's sequence is fixed by
    // the C++ standard, and one number is drawn for each write that is not durable, in log order.
    for (std::size_t i = 0; i < log.size(); ++i)
      keep[i] = !log[i].durable && log[i].kind == Unsynced::Kind::write && (random() & 1) != 0;
  }
  // Where the file an older operation names is now: a rename or delete that
  // stays moves or ends it.
  std::map<std::string, std::string> now;
  // Maps a name from before the later durable operations to the file's name now; an empty string
  // means that a durable delete ended it.
  const auto where = [&now](const std::string& path) {
    const auto at = now.find(path);
    return at == now.end() ? path : at->second;
  };
  for (std::size_t i = log.size(); i-- > 0;) {
    Unsynced& u = log[i];
    if (u.durable) {
      // If A.TMP was written and then renamed to A.DAT and just the rename is durable, the older
      // write is undone in A.DAT. Going through where(u.to) follows a chain of renames.
      if (u.kind == Unsynced::Kind::rename) now[u.path] = where(u.to);
      if (u.kind == Unsynced::Kind::remove) now[u.path] = std::string();
      continue;
    }
    const std::string path = where(u.path);
    if (path.empty()) continue;
    trace_line(std::string("undo ") + kind_name(u.kind) + " " + path + " " + std::to_string(u.offset) + " " +
               std::to_string(u.kind == Unsynced::Kind::write ? u.new_bytes.size() : u.old_bytes.size()) + "\n");
    switch (u.kind) {
      case Unsynced::Kind::write:
        put_at(path, u.offset, u.old_bytes, u.old_size);
        break;
      case Unsynced::Kind::truncate:
        put_at(path, u.offset, u.old_bytes, u.old_size);
        break;
      case Unsynced::Kind::create:
        ::unlink(path.c_str());
        break;
      case Unsynced::Kind::remove:
        put_content(path, u.old_bytes);
        break;
      case Unsynced::Kind::rename: {
        const std::string to = where(u.to);
        if (!to.empty()) ::rename(to.c_str(), path.c_str());
        // After the rename back, since content put under the new name before it would be moved
        // along.
        if (u.replaced && !to.empty()) put_content(to, u.old_bytes);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (!keep[i]) continue;
    const Unsynced& u = log[i];
    struct stat st;
    if (::stat(u.path.c_str(), &st) != 0) continue;  // its file was not kept
    trace_line("keep write " + u.path + " " + std::to_string(u.offset) + " " + std::to_string(u.new_bytes.size()) + "\n");
    // Log order lets the later of two overlapping writes win. The size is left alone, so a kept
    // write past the end lengthens the file, and a gap left by a lost earlier write reads as
    // zeros.
    put_at(u.path, u.offset, u.new_bytes, -1);
  }
  crash_now();
}

bool inside(const std::string& path, const std::string& folder) {
  if (path.compare(0, folder.size(), folder) != 0) return false;
  // The next character must be a slash, or "/data" would take in "/database". The root already
  // ends in its slash and needs its own case.
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

}  // namespace

bool reload(std::string& error) {
  const char* text = std::getenv("KARTOS_FAULTS");
  return reload_rules(text != nullptr ? std::string_view(text) : std::string_view(), error);
}

// Starts from nothing: rule counts, budgets and the power cut log are dropped, and tokens and
// budget numbers handed out before no longer hold. After a malformed rule the trace file stays
// open and the state counts as loaded.
bool reload_rules(std::string_view rules, std::string& error) {
  State& s = state();
  if (s.trace_fd >= 0) ::close(s.trace_fd);
  s = State{};
  s.loaded = true;
  if (const char* t = std::getenv("KARTOS_FAULTS_TRACE"); t != nullptr && *t != '\0')
    s.trace_fd = ::open(t, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  std::string_view all = rules;
  // Rules gather here and move to the state once all have parsed, so a bad one leaves none half
  // installed.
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
  for (const Rule& r : s.rules)
    if (r.hit.effect == Effect::powercut) s.power_log = true;
  return true;
}

// Counts the call in each matching rule, even when an earlier one has struck, so later counts do
// not depend on earlier rules; the first rule in the list that strikes decides. With
// write:*:2=EIO;write:*:3+=ENOSPC the second write gives EIO and those after it ENOSPC.
Hit before(Op op, std::string_view name) {
  load_once();
  Hit result;
  if (state().rules.empty()) return result;
  const std::string file(final_name(name));
  for (Rule& r : state().rules) {
    if (r.op != op || fnmatch(r.glob.c_str(), file.c_str(), FNM_CASEFOLD) != 0) continue;
    ++r.calls;
    if (result.effect == Effect::none && (r.calls == r.n || (r.from_then_on && r.calls > r.n)))
      result = r.hit;
  }
  // Moving no bytes, short and torn fail like an I/O error (torn still ends the process).
  if (op != Op::write && op != Op::read && result.effect == Effect::short_count) result.effect = Effect::io_error;
  if (op != Op::write && result.effect == Effect::torn) result.effect = Effect::crash;
  if (result.effect == Effect::powercut) {
    // power_cut does not return, so this operation is traced here or not at all.
    trace(op, name, 0, 0, result);
    power_cut(result.bytes);
  }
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

namespace {
void trace_line(const std::string& line) {
  if (!tracing()) return;
  if (::write(state().trace_fd, line.data(), line.size()) < 0) return;
}
}  // namespace

// The log_ functions do not test this themselves; a caller asks first to spare itself copying old
// file content that no rule can use.
bool logging_for_power_cut() {
  load_once();
  return state().power_log;
}

namespace {
// The start of a write's or a truncation's entry: the file, where, and its
// size before; false when the file cannot be looked at.
bool entry_for_file(int fd, const std::string& path, Unsynced::Kind kind, long offset, Unsynced& u) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  u.kind = kind;
  u.path = path;
  u.offset = offset;
  u.old_size = static_cast<long>(st.st_size);
  u.device = static_cast<std::uint64_t>(st.st_dev);
  u.inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}
}  // namespace

// Must run before the write, while the bytes it will cover can still be read. Returns the entry's
// index for log_write_end, or -1 when the file cannot be looked at.
long log_write_begin(int fd, const std::string& path, long offset, std::size_t length) {
  Unsynced u;
  if (!entry_for_file(fd, path, Unsynced::Kind::write, offset, u)) return -1;
  // In a file of 100 bytes, 50 bytes at 80 cover 20, and at 120 they cover none: min gives -20 and
  // max makes it 0.
  const long covered = std::max(0L, std::min(u.old_size - offset, static_cast<long>(length)));
  u.old_bytes.resize(static_cast<std::size_t>(covered));
  std::size_t got = 0;
  while (got < u.old_bytes.size()) {
    // pread leaves the descriptor's own position alone, so a write that follows at that position
    // still goes where it was meant to.
    const ssize_t n = ::pread(fd, u.old_bytes.data() + got, u.old_bytes.size() - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  u.old_bytes.resize(got);
  state().unsynced.push_back(std::move(u));
  return static_cast<long>(state().unsynced.size()) - 1;
}

// Called after the write with what it really wrote. Pieces of 10 and 20 bytes with 15 written give
// 10 bytes of the first and 5 of the second. A token of -1 is ignored.
void log_write_end(long token, std::span<const std::span<const std::uint8_t>> pieces, std::size_t written) {
  if (token < 0 || static_cast<std::size_t>(token) >= state().unsynced.size()) return;
  Unsynced& u = state().unsynced[static_cast<std::size_t>(token)];
  for (const auto& piece : pieces) {
    if (u.new_bytes.size() >= written) break;
    const std::size_t take = std::min(piece.size(), written - u.new_bytes.size());
    u.new_bytes.append(reinterpret_cast<const char*>(piece.data()), take);
  }
}

// Must run before the cut. A cut from 100 to 40 saves bytes 40 to 99; a file that grows saves
// none, and undoing it just returns the old size.
void log_truncate(int fd, const std::string& path, long size) {
  Unsynced u;
  if (!entry_for_file(fd, path, Unsynced::Kind::truncate, size, u)) return;
  if (u.old_size > size) u.old_bytes = content_of(path).substr(static_cast<std::size_t>(std::min(size, u.old_size)));
  state().unsynced.push_back(std::move(u));
}

// Must run before the file is made, since whether it exists chooses the entry: a new name is
// undone by deleting it, an old file by giving back the data past `keep`.
void log_create(const std::string& path, long keep) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    Unsynced u;
    u.kind = Unsynced::Kind::create;
    u.path = path;
    state().unsynced.push_back(std::move(u));
    return;
  }
  // An existing file cut to `keep` bytes: a truncation of its data.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (static_cast<long>(st.st_size) > keep) log_truncate(fd, path, keep);
  ::close(fd);
}

void log_remove(const std::string& path) {
  Unsynced u;
  u.kind = Unsynced::Kind::remove;
  u.path = path;
  u.old_bytes = content_of(path);
  state().unsynced.push_back(std::move(u));
}

void log_rename(const std::string& from, const std::string& to) {
  Unsynced u;
  u.kind = Unsynced::Kind::rename;
  u.path = from;
  u.to = to;
  struct stat st;
  // A rename replaces a file of the new name, so that content is saved now; power_cut writes it
  // back.
  u.replaced = ::stat(to.c_str(), &st) == 0;
  if (u.replaced) u.old_bytes = content_of(to);
  state().unsynced.push_back(std::move(u));
}

// Matches by device and inode, so it covers entries logged under another name or descriptor. The
// file's own create entry is not touched: until its folder is synced, a power cut still deletes
// the new file.
void log_file_synced(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  for (Unsynced& u : state().unsynced)
    if ((u.kind == Unsynced::Kind::write || u.kind == Unsynced::Kind::truncate) &&
        u.device == static_cast<std::uint64_t>(st.st_dev) && u.inode == static_cast<std::uint64_t>(st.st_ino)) {
      u.durable = true;
    }
}

// `folder` is compared as text and must be spelled as folder_of gives it, without a slash at the
// end unless it is the root. For a rename, a sync of either folder counts for the whole.
void log_folder_synced(const std::string& folder) {
  for (Unsynced& u : state().unsynced) {
    const bool names = u.kind == Unsynced::Kind::create || u.kind == Unsynced::Kind::remove || u.kind == Unsynced::Kind::rename;
    if (names && (folder_of(u.path) == folder || (u.kind == Unsynced::Kind::rename && folder_of(u.to) == folder))) {
      u.durable = true;
    }
  }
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

// The deepest folder wins: with budgets on /d and /d/sub, /d/sub/x counts against the second, and
// of two on one folder the first is taken. The path must exist, as realpath fails otherwise and
// the answer is -1, no budget.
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
  // The -1 of budget_for lands here and reads as no limit.
  if (budget < 0 || static_cast<std::size_t>(budget) >= s.budgets.size()) return UINT64_MAX;
  return s.budgets[static_cast<std::size_t>(budget)].left;
}

void budget_use(int budget, std::uint64_t bytes) {
  State& s = state();
  if (budget < 0 || static_cast<std::size_t>(budget) >= s.budgets.size()) return;
  std::uint64_t& left = s.budgets[static_cast<std::size_t>(budget)].left;
  left = bytes >= left ? 0 : left - bytes;
}

void budget_give_back(int budget, std::uint64_t bytes) {
  State& s = state();
  if (budget < 0 || static_cast<std::size_t>(budget) >= s.budgets.size()) return;
  std::uint64_t& left = s.budgets[static_cast<std::size_t>(budget)].left;
  left = UINT64_MAX - left < bytes ? UINT64_MAX : left + bytes;
}

// Returns 0 when no rule covers the folder, -1 when the disk is to fail and 1 with both numbers
// set; they are left alone otherwise. Unlike a budget, a rule covers its folder alone and not
// those below, and the first match decides.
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
