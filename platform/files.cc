// Files named the way the programs name them, resolved onto host folders.
// Every operation passes the fault rules and the trace of fault_injection.h.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/cp437.h"
#include "platform/fault_injection.h"

namespace platform {
namespace {

using faults::Effect;
using faults::Op;

// The system's error number of the last failure turned into a code, with
// that code, for the reason a tool gives (file_failure_reason).
int g_last_errno = 0;
int g_last_errno_code = kFileOk;

int code_of(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return kFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return kFileAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kFileNoSpace;
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return kFileBadName;
    default:
      return kFileIoError;
  }
}

int code_of_errno(int e) {
  g_last_errno = e;
  g_last_errno_code = code_of(e);
  return g_last_errno_code;
}

// Call it only after checking that an effect was hit: Effect::none would come out as kFileIoError,
// not as success.
int code_of_hit(const faults::Hit& hit) { return hit.effect == Effect::no_space ? kFileNoSpace : kFileIoError; }

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 are where char is signed.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The entry of a folder that matches a name whatever its case; the exact case
// wins, then the first in byte order, so the choice is the same every run.
bool find_entry(const std::string& folder, const std::string& name, std::string& found) {
  struct stat st;
  // lstat, not stat, so a symbolic link counts as an entry even when its target is gone. This
  // exact match also settles names that need no search.
  if (lstat((folder + "/" + name).c_str(), &st) == 0) {
    found = name;
    return true;
  }
  // The name in capitals, as the directory search gives names, is also the
  // first in byte order of the names that match: trying it spares reading a
  // large folder once per file (cataloging opens every document of one).
  std::string capitals = name;
  for (char& c : capitals) c = upper(c);
  if (capitals != name && lstat((folder + "/" + capitals).c_str(), &st) == 0) {
    found = capitals;
    return true;
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool ok = false;
  std::string best;
  while (const dirent* e = readdir(dir)) {
    // The second test keeps the smallest match in byte order, since readdir returns entries in no
    // promised order. The name is copied into best because a later readdir may overwrite the
    // entry.
    if (equal_ignoring_case(e->d_name, name) && (!ok || std::string_view(e->d_name) < best)) {
      best = e->d_name;
      ok = true;
    }
  }
  closedir(dir);
  if (ok) found = best;
  return ok;
}

// The result of split_name: a host folder plus component names that have not been looked up yet,
// so their case may differ from the host's.
struct SplitName {
  std::string folder;                   // the drive's folder
  std::vector<std::string> components;  // below it, "." and ".." already applied
};

// Splits "D:\A\B" into the drive's folder and the components below it. ".."
// stops at the drive's folder. The components are in the host's form: a name
// byte above 127 (code page 437) is its character in UTF-8.
int split_name(std::string_view name, SplitName& out) {
  // A zero byte is refused because the path later goes to the system as a C string, which would
  // end there and name a different file.
  if (name.empty() || name.find('\0') != std::string_view::npos) return kFileBadName;
  std::string_view rest = name;
  int drive = 0;
  if (name.size() >= 2 && name[1] == ':') {
    const char letter = upper(name[0]);
    if (letter < 'A' || letter > 'Z') return kFileBadName;
    // Drive 0 stands for a name without a letter and A is 1, so "C:\X" gives 3. This is the
    // numbering passed to drive_folder.
    drive = letter - 'A' + 1;
    rest = name.substr(2);
  }
  // The drive's colon is already cut off here, so one that remains is misplaced, as in "AB:C" or
  // "A:B:C".
  if (rest.find(':') != std::string_view::npos) return kFileBadName;
  if (int rc = drive_folder(drive, out.folder); rc != kFileOk) return rc;
  std::string part;
  // Ends one component. Empty parts are dropped, so doubled, leading and trailing separators do no
  // harm. ".." is applied to the text alone: "A:\X\..\Y.CRD" leaves just "Y.CRD", and X is never
  // looked up and need not exist.
  auto flush = [&] {
    if (part == "..") {
      if (!out.components.empty()) out.components.pop_back();
    } else if (!part.empty() && part != ".") {
      out.components.push_back(cp437_name_to_utf8(part));
    }
    part.clear();
  };
  for (char c : rest) {
    if (c == '/' || c == '\\')
      flush();
    else
      part += c;
  }
  // The last component has no separator after it, so it must be flushed here or the file name
  // itself would be lost.
  flush();
  return kFileOk;
}

// Resolves every component, each of which must exist.
int resolve_all(const SplitName& split, std::size_t count, std::string& path) {
  path = split.folder;
  for (std::size_t i = 0; i < count; ++i) {
    std::string found;
    if (!find_entry(path, split.components[i], found)) return kFileNotFound;
    path += "/" + found;
  }
  return kFileOk;
}

// The host folder a pattern's folder part names ("A:", "C:\DOCS\", "").
int resolve_folder(std::string_view folder_part, std::string& path) {
  // Handled before split_name, which refuses an empty name. A pattern with no folder part searches
  // the host's current folder.
  if (folder_part.empty()) {
    path = ".";
    return kFileOk;
  }
  SplitName split;
  if (int rc = split_name(folder_part, split); rc != kFileOk) return rc;
  if (int rc = resolve_all(split, split.components.size(), path); rc != kFileOk) return rc;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kFileNotFound;
  return kFileOk;
}

// Gives 0 for a missing path and for anything but a regular file, so callers can use the result in
// budget sums without a separate check.
std::uint64_t file_size_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// Writes all of the bytes at `offset` unless the system stops it; the count written.
// Writes the first `size` bytes of the pieces, one after another, from
// `offset`: one system call when it writes them all.
std::size_t write_all(int fd, std::span<const std::span<const std::uint8_t>> pieces, std::size_t size, long offset,
                      int& error) {
  std::size_t total = 0;
  while (total < size) {
    // The pieces from the first byte not yet written, cut at `size`.
    std::array<iovec, 16> iov{};
    int count = 0;
    // Finds where to resume after a partial write. With pieces of 10 and 20 bytes and 12 already
    // written, the first piece is passed over, skip becomes 2, and the second is taken from its
    // byte 2 with 18 bytes left.
    std::size_t skip = total;
    std::size_t left = size - total;
    for (const auto& piece : pieces) {
      if (skip >= piece.size()) {
        skip -= piece.size();
        continue;
      }
      // One call takes at most 16 pieces. Further ones are picked up by the next round of the
      // outer loop, which starts again from total.
      if (left == 0 || count == static_cast<int>(iov.size())) break;
      const std::size_t length = std::min(piece.size() - skip, left);
      iov[static_cast<std::size_t>(count++)] = {const_cast<std::uint8_t*>(piece.data() + skip), length};
      left -= length;
      skip = 0;
    }
    const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(total);
    const ssize_t n = count == 1 ? ::pwrite(fd, iov[0].iov_base, iov[0].iov_len, at) : ::pwritev(fd, iov.data(), count, at);
    if (n < 0) {
      // A signal stopped the call before it wrote anything. The next round builds the same list
      // for the same offset.
      if (errno == EINTR) continue;
      error = code_of_errno(errno);
      break;
    }
    // No progress without an errno is treated as a full disk; going on would loop for ever.
    if (n == 0) {
      error = kFileNoSpace;
      break;
    }
    total += static_cast<std::size_t>(n);
  }
  return total;
}

// 8.3 names: the 11-character form, or false when the name does not fit.
bool eleven_of(std::string_view name, std::string& eleven) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  // A trailing dot is refused, so "A." and "A" cannot both yield the same 11 characters.
  if (dot != std::string_view::npos && ext.empty()) return false;
  static constexpr std::string_view kRefused = "*?/\\:<>|+,;=[]\". ";
  for (std::string_view part : {base, ext})
    for (char c : part) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 32 || b == 127 || kRefused.find(c) != std::string_view::npos) return false;
    }
  eleven.assign(11, ' ');
  for (std::size_t i = 0; i < base.size(); ++i) eleven[i] = upper(base[i]);
  for (std::size_t i = 0; i < ext.size(); ++i) eleven[8 + i] = upper(ext[i]);
  return true;
}

// A search pattern as 11 characters: "*" fills the rest of its part with "?".
std::string pattern_of(std::string_view pattern) {
  std::string out(11, ' ');
  const std::size_t dot = pattern.find('.');
  const std::string_view base = pattern.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
  auto fill = [&out](std::string_view part, std::size_t start, std::size_t width) {
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[start + j] = '?';
        return;
      }
      out[start + i] = upper(part[i]);
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

// Both strings must be 11 characters long. "?" also matches a padding blank, so "A?" finds "A" as
// well as "AB".
bool matches(const std::string& pattern, const std::string& eleven) {
  for (std::size_t i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != eleven[i]) return false;
  return true;
}

// The operation counts, by upper-case final name. Entries are only ever added
// (a reset zeroes them), so the pointers Files hold stay valid.
struct CounterState {
  // Off until the first reset_file_counters(). While it is off no map entries are made and
  // counters_for gives null.
  bool on = false;
  std::unordered_map<std::string, FileCounters> by_name;
};

// A function-local static is built on first use, so counting works even when called while other
// static objects are being set up.
CounterState& counter_state() {
  static CounterState s;
  return s;
}

// Files are counted by final name alone: "A:\BOXES\letters.crd" and "B:LETTERS.CRD" share the
// entry "LETTERS.CRD". Asking creates the entry, so a file whose open fails is counted too.
FileCounters* counters_for(std::string_view name) {
  CounterState& s = counter_state();
  if (!s.on) return nullptr;
  const std::size_t cut = name.find_last_of("/\\:");
  std::string key(cut == std::string_view::npos ? name : name.substr(cut + 1));
  for (char& c : key) c = upper(c);
  return &s.by_name[key];
}

// The start every file call shares: the fault rules asked and the call traced
// (at `offset`, for `length` bytes), a crash rule ending the process there.
// The rule's effect, for a call that applies it (a short count, a torn write).
faults::Hit guard_effect(Op op, std::string_view name, long offset = 0, long length = 0) {
  const faults::Hit hit = faults::before(op, name);
  faults::trace(op, name, offset, length, hit);
  if (hit.effect == Effect::crash) faults::crash_now();
  return hit;
}

// The same for a call that any rule fails whole: kFileOk, or the rule's error.
int guard(Op op, std::string_view name, long offset = 0, long length = 0) {
  const faults::Hit hit = guard_effect(op, name, offset, length);
  return hit.effect == Effect::none ? kFileOk : code_of_hit(hit);
}

// The start of an open or a create: the call counted, then the guard.
int named_call(Op op, OpCount FileCounters::*counted, std::string_view name, FileCounters*& counts) {
  counts = counters_for(name);
  if (counts != nullptr) ++(counts->*counted).calls;
  return guard(op, name);
}

int open_call(std::string_view name, FileCounters*& counts) {
  return named_call(Op::open, &FileCounters::open, name, counts);
}

// A sign of 1 adds and -1 subtracts, so one function serves both operators. Subtracting an earlier
// sum from a later one gives the operations in between.
OpCount combine(const OpCount& a, const OpCount& b, long sign) {
  return {a.calls + sign * b.calls, a.bytes + sign * b.bytes};
}

FileCounters combine(const FileCounters& a, const FileCounters& b, long sign) {
  return {combine(a.open, b.open, sign),   combine(a.create, b.create, sign), combine(a.read, b.read, sign),
          combine(a.write, b.write, sign), combine(a.seek, b.seek, sign),     combine(a.close, b.close, sign)};
}

// The temporaries with a name on disk, for an end by a signal: fixed slots,
// each filled before its name exists and emptied once the name is gone, so a
// handler that reads them needs no memory and no lock.
struct TemporarySlot {
  volatile std::sig_atomic_t used = 0;
  std::array<char, PATH_MAX> path{};
};
std::array<TemporarySlot, 16> g_temporaries;

constexpr std::array<int, 4> kEndingSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// A signal that would end the program at once (nothing of the program's own
// catches it): the temporaries go first, then it ends as it would have.
void on_ending_signal(int signal_number) {
  remove_temporaries_at_once();
  std::raise(signal_number);  // the handler was reset: the default action
}

// Once, at the first temporary with a name: the signals still at their default
// action remove the temporaries first (those a front end catches reach
// remove_temporaries_at_once through its own end; ignored ones stay ignored),
// and so does a normal exit.
void watch_for_ends() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  for (const int s : kEndingSignals) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    action.sa_handler = on_ending_signal;
    sigaction(s, &action, nullptr);
  }
  std::atexit(remove_temporaries_at_once);
}

// Holds a host path in the list: false when it is full or the path too long.
bool hold_temporary(const std::string& path) {
  watch_for_ends();
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.used != 0) continue;
    if (path.size() >= slot.path.size()) return false;
    std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.used = 1;
    return true;
  }
  return false;
}

void let_go_of_temporary(const std::string& path) {
  for (TemporarySlot& slot : g_temporaries)
    if (slot.used != 0 && path == slot.path.data()) {
      slot.used = 0;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      return;
    }
}

bool g_unnamed_temporaries = true;

// KARTOS_NAMED_TEMPORARIES=1 makes every new file take a name of the
// process's own from the start, as on a file system without unnamed files
// (for tests of the named form in whole programs).
bool named_temporaries_asked() {
  static const bool asked = [] {
    const char* v = std::getenv("KARTOS_NAMED_TEMPORARIES");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return asked;
}

// When a process started, in clock ticks after the system's start (field 22
// of /proc/PID/stat): with its number it names one process for ever, though
// numbers are used again. 0 when it cannot be read (no such process).
unsigned long long process_start(long pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::array<char, 1024> text{};
  const ssize_t n = ::read(fd, text.data(), text.size() - 1);
  ::close(fd);
  if (n <= 0) return 0;
  // The name in parentheses may hold blanks: the fields are counted after it.
  const std::string_view stat(text.data(), static_cast<std::size_t>(n));
  std::size_t at = stat.rfind(')');
  if (at == std::string_view::npos) return 0;
  for (int field = 2; field < 22 && at != std::string_view::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string_view::npos) return 0;
  return std::strtoull(stat.data() + at + 1, nullptr, 10);
}

// This process as "<pid>-<start>", the part of its own names that says whose they are.
const std::string& process_mark() {
  static pid_t of = 0;  // a child made by fork works its own out again
  static std::string mark;
  if (of != getpid()) {
    of = getpid();
    mark = std::to_string(of) + "-" + std::to_string(process_start(of));
  }
  return mark;
}

// Names of their own that processes now gone left in the folder for this
// output (a kill, a crash or a power loss before the rename): removed, so
// that none stays in the way or in the folder for ever. A name whose process
// lives is left alone; one whose number a later process has taken is not
// (the start time in the name tells them apart).
void remove_stale_temporaries(const std::string& folder, const std::string& final_name) {
  const std::string prefix = ".~" + final_name.substr(0, 160) + ".";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* e = readdir(dir)) {
    const std::string_view entry = e->d_name;
    if (!entry.starts_with(prefix)) continue;
    const std::string_view rest = entry.substr(prefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == rest.size()) continue;
    const std::string_view mark = rest.substr(0, dot);
    const std::string_view count = rest.substr(dot + 1);
    const std::size_t dash = mark.find('-');
    auto digits = [](std::string_view t) {
      return !t.empty() && t.size() <= 19 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string_view::npos || !digits(mark.substr(0, dash)) || !digits(mark.substr(dash + 1)) ||
        !digits(count) || mark == process_mark())
      continue;
    const long pid = std::strtol(std::string(mark.substr(0, dash)).c_str(), nullptr, 10);
    const unsigned long long start = std::strtoull(std::string(mark.substr(dash + 1)).c_str(), nullptr, 10);
    const bool gone = pid <= 0 || pid > INT_MAX || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    if (!gone && (start == 0 || process_start(pid) == start)) continue;
    stale.emplace_back(entry);
  }
  closedir(dir);
  for (const std::string& name : stale) {
    const std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
}

// A name in the output's folder that is this process's alone and that no
// directory search lists (it starts with "." and is longer than 8.3).
std::string own_name(const std::string& output_path) {
  static unsigned long made = 0;
  const std::size_t cut = output_path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "." : output_path.substr(0, cut == 0 ? 1 : cut);
  const std::string final_name = cut == std::string::npos ? output_path : output_path.substr(cut + 1);
  return folder + "/.~" + final_name.substr(0, 160) + "." + process_mark() + "." + std::to_string(++made);
}

std::string folder_of(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
}

// What stands at an output's name: kFileOk when nothing, a regular file that
// may be written or a symlink; kFileAccessDenied for anything else.
int output_may_be_replaced(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? kFileOk : code_of_errno(errno);
  if (S_ISLNK(st.st_mode)) return kFileOk;
  if (!S_ISREG(st.st_mode)) return kFileAccessDenied;
  // The system could not delete a read-only file: one is not replaced either
  // (a file without any write permission is read-only also to the superuser).
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0) return kFileAccessDenied;
  return kFileOk;
}

}  // namespace

void remove_temporaries_at_once() {
  for (TemporarySlot& slot : g_temporaries)
    if (slot.used != 0) {
      ::unlink(slot.path.data());
      slot.used = 0;
    }
}

void use_unnamed_temporaries(bool on) { g_unnamed_temporaries = on; }

FileCounters operator+(const FileCounters& a, const FileCounters& b) { return combine(a, b, 1); }
FileCounters operator-(const FileCounters& a, const FileCounters& b) { return combine(a, b, -1); }

// Also switches counting on. Values are zeroed in place instead of clearing the map, because open
// files keep pointers into it.
void reset_file_counters() {
  CounterState& s = counter_state();
  s.on = true;
  for (auto& [name, counts] : s.by_name) counts = FileCounters{};
}

// The names in the map are upper case, so matching ignores the case of the glob. When nothing
// matches, the sum is zero.
FileCounters file_counters(std::string_view glob) {
  const std::string pattern(glob);
  FileCounters sum;
  for (const auto& [name, counts] : counter_state().by_name)
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) sum = sum + counts;
  return sum;
}

// Looks the entry up late for a file that was opened while counting was off, then remembers it. A
// closed file gives null, so calls on one are not counted.
FileCounters* File::counters() {
  if (!counter_state().on || fd_ < 0) return nullptr;
  if (counters_ == nullptr) counters_ = counters_for(name_);
  return counters_;
}

// The folders on the way must exist in either mode; must_exist is about the last component alone.
// If that is missing and allowed to be, the path takes the name as the program spelled it.
// host_path is set only on success.
int resolve_name(std::string_view name, bool must_exist, std::string& host_path) {
  SplitName split;
  if (int rc = split_name(name, split); rc != kFileOk) return rc;
  // A bare drive or a path that ".." cancels out, such as "A:\" or "A:X\..", names a folder and
  // leaves no file name to resolve.
  if (split.components.empty()) return kFileBadName;
  const std::size_t last = split.components.size() - 1;
  std::string path;
  if (int rc = resolve_all(split, last, path); rc != kFileOk) return rc;
  std::string found;
  if (find_entry(path, split.components[last], found))
    path += "/" + found;
  else if (!must_exist)
    path += "/" + split.components[last];
  else
    return kFileNotFound;
  host_path = path;
  return kFileOk;
}

// Closing here still passes the fault rules, the trace and the counters, but its result is lost.
// Callers who must know whether close failed have to call close() themselves first.
File::~File() { close(); }

// The assignment begins with close(), so this relies on the members' initial values marking the
// new object as closed.
File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    position_ = other.position_;
    kind_ = other.kind_;
    last_error_ = other.last_error_;
    text_ended_ = other.text_ended_;
    read_only_ = other.read_only_;
    budget_ = other.budget_;
    name_ = std::move(other.name_);
    host_path_ = std::move(other.host_path_);
    counters_ = other.counters_;
    temporary_ = other.temporary_;
    output_path_ = std::move(other.output_path_);
    temporary_path_ = std::move(other.temporary_path_);
    other.fd_ = -1;
    other.budget_ = -1;
    other.temporary_ = false;
    other.temporary_path_.clear();
  }
  return *this;
}

int File::open(std::string_view name, OpenMode mode, FileKind kind) {
  close();
  FileCounters* counts = nullptr;
  if (int rc = open_call(name, counts); rc != kFileOk) return last_error_ = rc;
  std::string path;
  if (int rc = resolve_name(name, true, path); rc != kFileOk) return last_error_ = rc;
  // Only a regular file opens (O_NONBLOCK: a FIFO does not wait for a
  // writer before it is refused); a file opened to be written in place is
  // never reached through a symlink.
  const int flags = mode == OpenMode::read ? O_RDONLY : O_RDWR | O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return last_error_ = errno == ELOOP ? kFileAccessDenied : code_of_errno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return last_error_ = kFileAccessDenied;
  }
  const bool budgeted = faults::any_budget() && mode == OpenMode::read_write;
  take(fd, name, path, kind, counts, budgeted ? faults::budget_for(path) : -1);
  read_only_ = mode == OpenMode::read;
  return last_error_ = kFileOk;
}

void File::take(int fd, std::string_view name, const std::string& host_path, FileKind kind, FileCounters* counts,
                int budget) {
  fd_ = fd;
  position_ = 0;
  kind_ = kind;
  text_ended_ = false;
  read_only_ = false;
  name_ = std::string(name);
  host_path_ = host_path;
  counters_ = counts;
  budget_ = budget;
}

FoundFolder::~FoundFolder() { close(); }

FoundFolder::FoundFolder(FoundFolder&& other) noexcept { *this = std::move(other); }

FoundFolder& FoundFolder::operator=(FoundFolder&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    keep_access_times_ = other.keep_access_times_;
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

void FoundFolder::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  keep_access_times_ = true;
  path_.clear();
}

int File::open_found(std::string_view name, const FoundFolder& folder, const std::string& host_name) {
  close();
  FileCounters* counts = nullptr;
  if (int rc = open_call(name, counts); rc != kFileOk) return last_error_ = rc;
  // One name in the folder the search held open (never a path: the search's
  // host names hold no "/"). The search saw a regular file; should the entry
  // have become something else since, the open does not wait on it, and
  // reading it fails.
  if (host_name.empty() || host_name.find('/') != std::string::npos) return last_error_ = kFileNotFound;
  // The host path is made where the file keeps it (a File used again for
  // the next file keeps the room).
  std::string& path = host_path_;
  path.assign(folder.path_);
  path += '/';
  path += host_name;
  // (A folder the search could not hold open is looked up by its path.) A
  // file only read keeps its access time where the system lets the reader
  // say so (the owner's files); once refused, the folder's files open as usual.
  const auto open_with = [&](int flags) {
    return folder.is_open() ? ::openat(folder.fd_, host_name.c_str(), flags) : ::open(path.c_str(), flags);
  };
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  int fd = folder.keep_access_times_ ? open_with(flags | O_NOATIME) : -1;
  if (fd < 0 && (!folder.keep_access_times_ || errno == EPERM)) {
    folder.keep_access_times_ = false;
    fd = open_with(flags);
  }
  if (fd < 0) return last_error_ = code_of_errno(errno);
  take(fd, name, path, FileKind::binary, counts, -1);
  read_only_ = true;
  return last_error_ = kFileOk;
}

int File::create(std::string_view name, FileKind kind) { return create_file(name, kind, 0); }

// Keeps up to keep bytes of the old content in place, to be written over. A negative keep counts
// as 0, which makes this the same as create().
int File::create_over(std::string_view name, long keep, FileKind kind) {
  return create_file(name, kind, std::max(keep, 0L));
}

// keep == 0: emptied by the open; else cut to at most keep bytes.
int File::create_file(std::string_view name, FileKind kind, long keep) {
  close();
  FileCounters* counts = nullptr;
  if (int rc = named_call(Op::create, &FileCounters::create, name, counts); rc != kFileOk) return last_error_ = rc;
  std::string path;
  if (int rc = resolve_name(name, false, path); rc != kFileOk) return last_error_ = rc;
  // Opened without following a final symlink and without cutting it yet, so
  // that a name that is not a regular file is refused untouched.
  if (faults::logging_for_power_cut()) faults::log_create(path, keep);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return last_error_ = errno == ELOOP ? kFileAccessDenied : code_of_errno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return last_error_ = kFileAccessDenied;
  }
  const std::uint64_t old_size = static_cast<std::uint64_t>(st.st_size);
  const long cut_to = keep == 0 ? 0 : keep;
  if (st.st_size > cut_to && ::ftruncate(fd, static_cast<off_t>(cut_to)) != 0) {
    const int rc = code_of_errno(errno);
    ::close(fd);
    return last_error_ = rc;
  }
  const std::uint64_t kept = static_cast<std::uint64_t>(std::min<off_t>(st.st_size, cut_to));
  take(fd, name, path, kind, counts, faults::any_budget() ? faults::budget_for(path) : -1);
  faults::budget_give_back(budget_, old_size > kept ? old_size - kept : 0);
  return last_error_ = kFileOk;
}

int File::create_temporary(std::string_view name, std::string_view output, FileKind kind) {
  return create_temporary_file(name, output, kind, !g_unnamed_temporaries || named_temporaries_asked());
}

int File::renew_temporary(std::string_view name, std::string_view output) {
  if (fd_ < 0 || !temporary_ || !temporary_path_.empty() || name_ != name) return create_temporary(name, output);
  FileCounters* counts = nullptr;
  int rc = named_call(Op::create, &FileCounters::create, name, counts);
  if (rc == kFileOk) rc = output_may_be_replaced(output_path_);
  const long used = budget_ >= 0 ? size() : 0;
  if (rc == kFileOk && ::ftruncate(fd_, 0) != 0) rc = code_of_errno(errno);
  if (rc != kFileOk) {
    close();
    return last_error_ = rc;
  }
  faults::budget_give_back(budget_, static_cast<std::uint64_t>(std::max(used, 0L)));
  position_ = 0;
  text_ended_ = false;
  counters_ = counts;
  budget_ = faults::any_budget() ? faults::budget_for(folder_of(output_path_)) : -1;
  return last_error_ = kFileOk;
}

int File::create_named_temporary(std::string_view name, std::string_view output) {
  return create_temporary_file(name, output, FileKind::binary, true);
}

int File::create_temporary_file(std::string_view name, std::string_view output, FileKind kind, bool named) {
  close();
  FileCounters* counts = nullptr;
  if (int rc = named_call(Op::create, &FileCounters::create, name, counts); rc != kFileOk) return last_error_ = rc;
  std::string output_path;
  if (int rc = resolve_name(output, false, output_path); rc != kFileOk) return last_error_ = rc;
  if (int rc = output_may_be_replaced(output_path); rc != kFileOk) return last_error_ = rc;
  const std::string folder = folder_of(output_path);
  int fd = -1;
  std::string own;
  if (!named) {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return last_error_ = code_of_errno(errno);
  }
  // Without unnamed files: a name of the process's own, made exclusively.
  if (fd < 0) remove_stale_temporaries(folder, output_path.substr(output_path.find_last_of('/') + 1));
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    own = own_name(output_path);
    if (!hold_temporary(own)) return last_error_ = kFileBadName;
    fd = ::open(own.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    const int e = errno;
    let_go_of_temporary(own);
    if (e != EEXIST) return last_error_ = code_of_errno(e);
  }
  if (fd < 0) return last_error_ = kFileIoError;
  const int budget = faults::any_budget() ? faults::budget_for(folder) : -1;
  take(fd, name, own.empty() ? output_path : own, kind, counts, budget);
  temporary_ = true;
  output_path_ = output_path;
  temporary_path_ = own;
  return last_error_ = kFileOk;
}

// The temporary's own name, if it has one, removed and let go of.
void File::forget_temporary() {
  if (!temporary_path_.empty()) {
    ::unlink(temporary_path_.c_str());
    let_go_of_temporary(temporary_path_);
    temporary_path_.clear();
  }
  temporary_ = false;
}

int File::put_in_place(Placing placing) {
  if (fd_ < 0 || !temporary_) return last_error_ = kFileIoError;
  const int budget_used = budget_;
  const long size_used = budget_used >= 0 ? size() : 0;
  // An unnamed file is given a name of the process's own first: the output's
  // name is then taken in one step by rename, over whatever file has it.
  if (temporary_path_.empty()) {
    const std::string own = own_name(output_path_);
    if (!hold_temporary(own)) {
      close();
      return last_error_ = kFileBadName;
    }
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, own.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
        ::linkat(fd_, "", AT_FDCWD, own.c_str(), AT_EMPTY_PATH) != 0) {
      const int rc = code_of_errno(errno);
      let_go_of_temporary(own);
      close();
      return last_error_ = rc;
    }
    temporary_path_ = own;
  }
  if (placing == Placing::close_first) {
    if (const int rc = close_descriptor(); rc != kFileOk) {
      forget_temporary();
      faults::budget_give_back(budget_used, static_cast<std::uint64_t>(std::max(size_used, 0L)));
      return last_error_ = rc;
    }
  }
  int rc = guard(Op::rename, name_);
  if (rc == kFileOk) rc = output_may_be_replaced(output_path_);
  const int budget = rc == kFileOk && faults::any_budget() ? faults::budget_for(output_path_) : -1;
  const std::uint64_t replaced = budget >= 0 ? file_size_of(output_path_) : 0;
  if (rc == kFileOk && ::rename(temporary_path_.c_str(), output_path_.c_str()) != 0) rc = code_of_errno(errno);
  if (rc != kFileOk) {
    if (fd_ >= 0) close_descriptor();
    forget_temporary();
    faults::budget_give_back(budget_used, static_cast<std::uint64_t>(std::max(size_used, 0L)));
    return last_error_ = rc;
  }
  faults::budget_give_back(budget, replaced);
  let_go_of_temporary(temporary_path_);
  temporary_path_.clear();
  temporary_ = false;
  host_path_ = output_path_;
  return last_error_ = kFileOk;
}

// Wraps read_bytes to count it. A failed call still counts as a call but adds no bytes; in text
// mode the bytes are those handed to the program.
long File::read(void* buffer, std::size_t size) {
  FileCounters* const counts = counters();
  const long n = read_bytes(buffer, size);
  if (counts != nullptr) {
    ++counts->read.calls;
    if (n > 0) counts->read.bytes += n;
  }
  return n;
}

long File::read_bytes(void* buffer, std::size_t size) {
  if (fd_ < 0) {
    last_error_ = kFileIoError;
    return -1;
  }
  const faults::Hit hit = guard_effect(Op::read, name_, position_, static_cast<long>(size));
  if (hit.effect == Effect::io_error || hit.effect == Effect::no_space) {
    last_error_ = code_of_hit(hit);
    return -1;
  }
  if (hit.effect == Effect::short_count) size = std::min(size, static_cast<std::size_t>(hit.bytes));
  auto* out = static_cast<unsigned char*>(buffer);
  if (kind_ == FileKind::binary) {
    std::size_t total = 0;
    while (total < size) {
      const ssize_t n = ::pread(fd_, out + total, size - total, static_cast<off_t>(position_) + static_cast<off_t>(total));
      if (n < 0) {
        if (errno == EINTR) continue;
        last_error_ = code_of_errno(errno);
        position_ += static_cast<long>(total);
        return total > 0 ? static_cast<long>(total) : -1;
      }
      if (n == 0) break;
      total += static_cast<std::size_t>(n);
    }
    position_ += static_cast<long>(total);
    return static_cast<long>(total);
  }
  // Text mode: CR dropped, SUB ends the file (the position stays at the SUB).
  std::size_t total = 0;
  unsigned char chunk[4096];
  while (total < size && !text_ended_) {
    const std::size_t want = std::min(sizeof chunk, size - total);
    const ssize_t n = ::pread(fd_, chunk, want, static_cast<off_t>(position_));
    if (n < 0) {
      if (errno == EINTR) continue;
      last_error_ = code_of_errno(errno);
      return total > 0 ? static_cast<long>(total) : -1;
    }
    if (n == 0) break;
    ssize_t i = 0;
    for (; i < n; ++i) {
      if (chunk[i] == 0x1A) {
        text_ended_ = true;
        break;
      }
      if (chunk[i] != '\r') out[total++] = chunk[i];
    }
    position_ += static_cast<long>(i);
  }
  return static_cast<long>(total);
}

long File::write(const void* buffer, std::size_t size) {
  FileCounters* const counts = counters();
  const long n = write_bytes(buffer, size);
  if (counts != nullptr) {
    ++counts->write.calls;
    if (n > 0) counts->write.bytes += n;
  }
  return n;
}

// Text mode expands each LF to CR LF in memory first, so the whole call still goes out as one
// write to the fault rules and the trace.
long File::write_bytes(const void* buffer, std::size_t size) {
  if (fd_ < 0) {
    last_error_ = kFileIoError;
    return -1;
  }
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::string converted;
  if (kind_ == FileKind::text) {
    converted.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
      if (in[i] == '\n') converted += '\r';
      converted += static_cast<char>(in[i]);
    }
  }
  const auto* bytes = kind_ == FileKind::text ? reinterpret_cast<const unsigned char*>(converted.data()) : in;
  const std::size_t count = kind_ == FileKind::text ? converted.size() : size;
  const std::span<const std::uint8_t> piece(bytes, count);
  // The piece holds the converted bytes, while size is the program's own count for the trace. The
  // result is in converted bytes and is translated back below.
  const long total = write_pieces_once(std::span(&piece, 1), size);
  if (total <= 0 || kind_ == FileKind::binary) return total;
  // Text mode counts the program's bytes: those whose output was written whole.
  std::size_t done = 0;
  // Replays the expansion to see which program bytes fit in total. For "a", LF, "b" with 2 bytes
  // written, "a" ends at 1 and LF would end at 3, so the result is 1: half a line end does not
  // count.
  for (std::size_t out = 0; done < size; ++done) {
    out += in[done] == '\n' ? 2 : 1;
    if (out > static_cast<std::size_t>(total)) break;
  }
  return static_cast<long>(done);
}

// Gathers several buffers into one counted write. Text files are refused, since the pieces go out
// without line-end conversion.
long File::write_pieces(std::span<const std::span<const std::uint8_t>> pieces) {
  FileCounters* const counts = counters();
  std::size_t size = 0;
  for (const auto& piece : pieces) size += piece.size();
  long n = -1;
  if (fd_ < 0 || kind_ != FileKind::binary) {
    last_error_ = kFileIoError;
  } else {
    n = write_pieces_once(pieces, size);
  }
  if (counts != nullptr) {
    ++counts->write.calls;
    if (n > 0) counts->write.bytes += n;
  }
  return n;
}

// One write call as the fault rules and the trace see it: the pieces' bytes
// one after another from the position (`size` the program's count, for the
// trace). The count written, or -1.
long File::write_pieces_once(std::span<const std::span<const std::uint8_t>> pieces, std::size_t size) {
  std::size_t count = 0;
  for (const auto& piece : pieces) count += piece.size();
  const long start = budget_ >= 0 || faults::tracing() ? position() : 0;
  const faults::Hit hit = guard_effect(Op::write, name_, start, static_cast<long>(size));
  if (hit.effect == Effect::io_error || hit.effect == Effect::no_space) {
    last_error_ = code_of_hit(hit);
    return -1;
  }
  std::size_t limit = count;
  int error = kFileOk;
  if (hit.effect == Effect::short_count || hit.effect == Effect::torn) {
    limit = std::min(count, static_cast<std::size_t>(hit.bytes));
    if (limit < count) error = kFileNoSpace;
  }
  // The space budget: bytes that make the file longer must fit.
  std::uint64_t old_size = 0;
  if (budget_ >= 0 && start >= 0) {
    old_size = static_cast<std::uint64_t>(std::max(this->size(), 0L));
    const std::uint64_t room = old_size + faults::budget_left(budget_);
    const auto from = static_cast<std::uint64_t>(start);
    const std::uint64_t fits = room > from ? room - from : 0;
    if (fits < limit) {
      limit = static_cast<std::size_t>(fits);
      error = kFileNoSpace;
    }
  }
  const long logged = faults::logging_for_power_cut() ? faults::log_write_begin(fd_, host_path_, position_, limit) : -1;
  std::size_t total = write_all(fd_, pieces, limit, position_, error);
  faults::log_write_end(logged, pieces, total);
  position_ += static_cast<long>(total);
  if (hit.effect == Effect::torn) faults::crash_now();
  if (budget_ >= 0 && start >= 0) {
    const std::uint64_t end = static_cast<std::uint64_t>(start) + total;
    if (end > old_size) faults::budget_use(budget_, end - old_size);
  }
  if (total < count) {
    last_error_ = error != kFileOk ? error : kFileIoError;
    if (total == 0 && hit.effect != Effect::short_count) return -1;
  }
  return static_cast<long>(total);
}

int File::seek(long offset, Whence whence) {
  if (FileCounters* counts = counters()) ++counts->seek.calls;
  if (fd_ < 0) return last_error_ = kFileIoError;
  // Where the trace says the seek goes (the size is asked only for a trace).
  long target = offset;
  if (faults::tracing()) {
    if (whence == Whence::current) target = position() + offset;
    if (whence == Whence::end) target = size() + offset;
  }
  if (const int rc = guard(Op::seek, name_, target); rc != kFileOk) return last_error_ = rc;
  // The position is kept here and every read and write says where it goes,
  // so a seek is no system call (but for one from the end).
  long base = 0;
  if (whence == Whence::current) base = position_;
  if (whence == Whence::end && (base = size()) < 0) return last_error_ = kFileIoError;
  if ((offset < 0 && base < -offset) || (offset > 0 && base > LONG_MAX - offset)) return last_error_ = kFileIoError;
  position_ = base + offset;
  text_ended_ = false;
  return kFileOk;
}

long File::position() const {
  if (fd_ < 0) return -1;
  return position_;
}

// Asks the system at each call, so growth through other descriptors is seen. -1 means closed or
// not known.
long File::size() const {
  if (fd_ < 0) return -1;
  struct stat st;
  if (fstat(fd_, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

int File::truncate(long size) {
  if (fd_ < 0 || size < 0) return last_error_ = kFileIoError;
  if (const int rc = guard(Op::truncate, name_, size); rc != kFileOk) return last_error_ = rc;
  const long old_size = budget_ >= 0 ? this->size() : -1;
  if (faults::logging_for_power_cut()) faults::log_truncate(fd_, host_path_, size);
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return last_error_ = code_of_errno(errno);
  if (old_size > size) faults::budget_give_back(budget_, static_cast<std::uint64_t>(old_size - size));
  if (old_size >= 0 && size > old_size) faults::budget_use(budget_, static_cast<std::uint64_t>(size - old_size));
  return kFileOk;
}

int File::sync() {
  if (fd_ < 0) return last_error_ = kFileIoError;
  if (const int rc = guard(Op::sync, name_); rc != kFileOk) return last_error_ = rc;
  if (::fsync(fd_) != 0 && errno != EINVAL) return last_error_ = code_of_errno(errno);
  if (faults::logging_for_power_cut()) faults::log_file_synced(fd_);
  return kFileOk;
}

int File::close() {
  if (fd_ < 0) return kFileOk;
  const int budget = temporary_ ? budget_ : -1;
  const long used = budget >= 0 ? size() : 0;
  const int rc = close_descriptor();
  // A temporary not put in place goes with its descriptor.
  if (temporary_) {
    forget_temporary();
    faults::budget_give_back(budget, static_cast<std::uint64_t>(std::max(used, 0L)));
  }
  return rc;
}

int File::close_into(CloseBatch& batch) {
  if (fd_ < 0) return kFileOk;
  if (!read_only_ || temporary_ || faults::logging_for_power_cut()) return close();
  return close_descriptor(&batch);
}

void CloseBatch::add(int fd) {
  if (count_ == fds_.size()) flush();
  fds_[count_++] = fd;
}

void CloseBatch::flush() {
  std::sort(fds_.begin(), fds_.begin() + static_cast<std::ptrdiff_t>(count_));
  for (std::size_t i = 0; i < count_;) {
    // A run of consecutive numbers, every one of them held here, goes in one
    // call; a lone one (or a run the call refuses) one by one.
    std::size_t last = i;
    while (last + 1 < count_ && fds_[last + 1] == fds_[last] + 1) ++last;
    if (last == i || ::close_range(static_cast<unsigned>(fds_[i]), static_cast<unsigned>(fds_[last]), 0) != 0) {
      for (std::size_t k = i; k <= last; ++k) ::close(fds_[k]);
    }
    i = last + 1;
  }
  count_ = 0;
}

int File::close_descriptor(CloseBatch* batch) {
  if (fd_ < 0) return kFileOk;
  if (FileCounters* counts = counters()) ++counts->close.calls;
  const int fault = guard(Op::close, name_);
  // The descriptor goes whatever is reported, so nothing leaks.
  int rc = 0;
  if (batch != nullptr)
    batch->add(fd_);
  else
    rc = ::close(fd_);
  const int e = errno;
  fd_ = -1;
  budget_ = -1;
  read_only_ = false;
  if (fault != kFileOk) return last_error_ = fault;
  if (rc != 0 && e != EINTR) return last_error_ = code_of_errno(e);
  return kFileOk;
}

int File::lock(LockKind kind) {
  if (fd_ < 0) return last_error_ = kFileIoError;
  // A lock of the open file description (not of the process), so that
  // another open of the file in this process conflicts too and closing
  // another descriptor of it leaves the lock alone.
  struct flock range {};
  range.l_type = kind == LockKind::exclusive ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  while (::fcntl(fd_, F_OFD_SETLK, &range) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return last_error_ = kFileInUse;
    return last_error_ = code_of_errno(errno);
  }
  return kFileOk;
}

// Device and inode together tell host files apart, so two names for one file compare equal. A
// closed file or a failed fstat gives the default value.
FileIdentity File::identity() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

// Repeats reads that come back short until the buffer is full or the file ends. The flag is only
// ever set, never cleared, so the caller must start it as false. After a failure the result still
// tells how many bytes are good.
std::size_t read_full(File& file, std::span<std::uint8_t> buffer, bool& failed) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const long n = file.read(buffer.data() + got, buffer.size() - got);
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

int remove_file(std::string_view name) {
  if (const int rc = guard(Op::remove, name); rc != kFileOk) return rc;
  std::string path;
  if (int rc = resolve_name(name, true, path); rc != kFileOk) return rc;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return kFileAccessDenied;
  const int budget = faults::any_budget() ? faults::budget_for(path) : -1;
  const std::uint64_t old_size = budget >= 0 ? file_size_of(path) : 0;
  if (faults::logging_for_power_cut()) faults::log_remove(path);
  if (::unlink(path.c_str()) != 0) return code_of_errno(errno);
  faults::budget_give_back(budget, old_size);
  return kFileOk;
}

int rename_file(std::string_view from, std::string_view to) {
  if (const int rc = guard(Op::rename, from); rc != kFileOk) return rc;
  std::string old_path;
  if (int rc = resolve_name(from, true, old_path); rc != kFileOk) return rc;
  std::string new_path;
  if (int rc = resolve_name(to, false, new_path); rc != kFileOk) return rc;
  struct stat st;
  if (lstat(new_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return kFileAccessDenied;
  const int budget = faults::any_budget() ? faults::budget_for(new_path) : -1;
  const std::uint64_t replaced = budget >= 0 ? file_size_of(new_path) : 0;
  if (faults::logging_for_power_cut()) faults::log_rename(old_path, new_path);
  if (::rename(old_path.c_str(), new_path.c_str()) != 0) return code_of_errno(errno);
  faults::budget_give_back(budget, replaced);
  return kFileOk;
}

int sync_folder(std::string_view name) {
  if (const int rc = guard(Op::sync, name); rc != kFileOk) return rc;
  std::string path;
  if (int rc = resolve_name(name, false, path); rc != kFileOk) return rc;
  const std::size_t cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return code_of_errno(errno);
  const int rc = ::fsync(fd) != 0 && errno != EINVAL ? code_of_errno(errno) : kFileOk;
  ::close(fd);
  if (rc == kFileOk && faults::logging_for_power_cut()) faults::log_folder_synced(folder);
  return rc;
}

// A query only: it uses no fault rule, trace line or counter, so asking does not shift the N of a
// rule. Folders give false.
bool file_exists(std::string_view name) {
  std::string path;
  if (resolve_name(name, true, path) != kFileOk) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool names_other_than_file(std::string_view name) {
  std::string path;
  if (resolve_name(name, true, path) != kFileOk) return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

bool may_be_replaced(std::string_view name) {
  std::string path;
  return resolve_name(name, false, path) == kFileOk && output_may_be_replaced(path) == kFileOk;
}

// As File::identity() but without opening the file. It also answers for folders, because the file
// type is not checked.
FileIdentity file_identity(std::string_view name) {
  std::string path;
  struct stat st;
  if (resolve_name(name, true, path) != kFileOk || stat(path.c_str(), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

// Gives 0 on success, -2 when there is no such drive or folder, and -1 when the space cannot be
// asked. These are not the kFile codes, apart from the 0.
int disk_space(int drive, std::uint64_t& total_units, std::uint64_t& free_units) {
  std::string folder;
  if (drive_folder(drive, folder) != kFileOk) return -2;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? -2 : -1;
  if (!S_ISDIR(st.st_mode)) return -2;
  // Comes after the folder checks, so a disk rule cannot make a missing drive appear.
  if (const int o = faults::disk_override(folder, total_units, free_units); o != 0) return o > 0 ? kFileOk : -1;
  struct statvfs sv;
  if (statvfs(folder.c_str(), &sv) != 0) return -1;
  total_units = sv.f_blocks;
  free_units = sv.f_bavail;
  if (const int budget = faults::any_budget() ? faults::budget_for(folder) : -1; budget >= 0) {
    // The budget is in bytes but the result in the file system's units, so it is divided and
    // rounded down: with 4096-byte units, 4095 bytes left report 0 free. The final 1 avoids
    // dividing by zero.
    const std::uint64_t unit = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize != 0 ? sv.f_bsize : 1;
    free_units = std::min<std::uint64_t>(free_units, faults::budget_left(budget) / unit);
  }
  return kFileOk;
}

namespace {

// The search's entries as (11 characters, host name), sorted by the first;
// with `keep`, the folder's descriptor stays open in it.
int found_entries(std::string_view pattern, std::vector<std::pair<std::string, std::string>>& entries,
                  std::string& folder, int* keep = nullptr) {
  entries.clear();
  const std::size_t cut = pattern.find_last_of("/\\:");
  const std::string_view folder_part = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  const std::string_view file_part = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  if (int rc = resolve_folder(folder_part, folder); rc != kFileOk) return rc;
  if (file_part.empty()) return kFileOk;
  const std::string wanted = pattern_of(file_part);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return kFileNotFound;
  std::string eleven;
  std::string name;  // the host's UTF-8 name in code page 437
  while (const dirent* e = readdir(dir)) {
    if (!utf8_name_to_cp437(e->d_name, name) || !eleven_of(name, eleven) || !matches(wanted, eleven)) continue;
    // The entry's type, where the folder tells it, spares a stat of each file.
    if (e->d_type != DT_REG) {
      struct stat st;
      if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) continue;
      if (stat((folder + "/" + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    entries.emplace_back(eleven, e->d_name);
  }
  if (keep != nullptr) *keep = fcntl(dirfd(dir), F_DUPFD_CLOEXEC, 0);
  closedir(dir);
  std::sort(entries.begin(), entries.end());
  return kFileOk;
}

}  // namespace

int find_files(std::string_view pattern, std::vector<std::string>& names) {
  names.clear();
  std::vector<std::pair<std::string, std::string>> entries;
  std::string folder;
  if (int rc = found_entries(pattern, entries, folder); rc != kFileOk) return rc;
  for (auto& entry : entries) {
    // Two host names that differ only in case are one name here.
    if (names.empty() || names.back() != entry.first) names.push_back(std::move(entry.first));
  }
  return kFileOk;
}

int find_files(std::string_view pattern, std::vector<std::string>& names, std::vector<std::string>& host_names,
               FoundFolder& folder) {
  names.clear();
  host_names.clear();
  folder.close();
  std::vector<std::pair<std::string, std::string>> entries;
  if (int rc = found_entries(pattern, entries, folder.path_, &folder.fd_); rc != kFileOk) {
    folder.close();
    return rc;
  }
  for (auto& entry : entries) {
    if (!names.empty() && names.back() == entry.first) {
      host_names.back().clear();  // which of them a name stands for is the look-up's choice
      continue;
    }
    names.push_back(std::move(entry.first));
    host_names.push_back(std::move(entry.second));
  }
  return kFileOk;
}

std::string last_file_failure_reason() {
  return g_last_errno != 0 ? std::strerror(g_last_errno) : "a file call failed";
}

std::string file_failure_reason(int code) {
  if (code == g_last_errno_code && g_last_errno != 0) return std::strerror(g_last_errno);
  switch (code) {
    case kFileNotFound:
      return std::strerror(ENOENT);
    case kFileAccessDenied:
      return std::strerror(EACCES);
    case kFileBadName:
      return "not a file name the programs can use";
    case kFileNoSpace:
      return std::strerror(ENOSPC);
    case kFileIoError:
      return std::strerror(EIO);
    default:
      return "failed";
  }
}

}  // namespace platform
