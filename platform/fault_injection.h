// Faults on purpose, for testing every error path of the file layer, and a
// trace of every file operation. Only platform/files.cc calls this.
//
// KARTOS_FAULTS holds rules separated by ";":
//
//   OP:GLOB:N=EFFECT     the N-th call (1-based) of OP on a file whose final
//                        name matches GLOB fails once
//   OP:GLOB:N+=EFFECT    the N-th call and every later one fail
//   space:D=BYTES        drive D has only BYTES more bytes of room
//   disk:D=TOTAL/FREE    the drive's space is reported as these units
//   disk:D=EIO           the drive's space cannot be asked (disk_space -1)
//
//   OP      open, create, read, write, seek, close, delete (or unlink),
//           truncate, sync, rename (matched against the old name)
//   GLOB    "*", "?" and "[...]" as in the shell, matched case-insensitively
//           against the last component of the name the program gave
//           ("A:\BOXES\LETTERS.CRD" -> "LETTERS.CRD")
//   EFFECT  EIO      the call fails with an I/O error (kFileIoError)
//           ENOSPC   the call fails with no space (kFileNoSpace)
//           short:K  a write writes at most K bytes and reports the short
//                    count; a read reads at most K bytes
//           crash    the process ends at once with status 99, before the call
//           torn:K   a write writes at most K bytes, then the process ends
//                    with status 99 (a torn write); other calls as crash
//           powercut the process ends at that call with status 99, and the
//                    file layer then undoes what a power loss there would
//                    lose: every write and truncation made since the last
//                    sync of its file, and every create, rename and delete
//                    made since the last sync of its folder
//           powercut:SEED  the same, but a random half of those unsynced
//                    writes (chosen by the seed) stays, as a disk that
//                    reorders them keeps some; creates, renames and deletes
//                    are undone all the same
//   short and torn act like EIO on the calls that move no bytes.
//   Each rule counts the calls that match it on its own.
//
// A space budget belongs to the drive's folder and everything below it (the
// innermost budget wins, so two letters of one folder share one). Bytes that
// make a file longer use it up; a write that does not fit writes what fits and
// then fails with kFileNoSpace; truncating and deleting files give bytes back.
// disk_space reports at most the budget as free. Budgets and counts start
// afresh in every process.
//
// Example: write:*.crd:3+=ENOSPC;space:A=4096
//
// KARTOS_FAULTS_TRACE=FILE appends one line per operation:
//   OP NAME OFFSET LENGTH          e.g. "write A:LETTERS.CRD 2048 2048"
//   OP NAME OFFSET LENGTH FAULT E  when a rule hit the call
// OFFSET is the file position before a read or write and the target position
// of a seek (0 for the other operations); LENGTH the bytes asked for. A power
// cut adds one line per thing it undoes, oldest last:
//   undo write|truncate|create|delete|rename HOSTPATH OFFSET LENGTH
//   keep write HOSTPATH OFFSET LENGTH     (powercut:SEED, a write that stays)
//
// A malformed KARTOS_FAULTS is reported on standard error and the process ends
// with status 2 at its first file operation, so a mistyped test cannot pass by
// injecting nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::faults {

inline constexpr int kCrashStatus = 99;

enum class Op : std::uint8_t { open, create, read, write, seek, close, remove, truncate, sync, rename };

enum class Effect : std::uint8_t { none, io_error, no_space, short_count, crash, torn, powercut };

struct Hit {
  Effect effect = Effect::none;
  long bytes = 0;  // short_count and torn: K; powercut: the seed, or -1
};

// Counts the call against the rules and gives the effect to apply (the trace
// line is written by trace()). A power cut ends the process here.
Hit before(Op op, std::string_view name);
// Ends the process the way a crash or torn write does.
[[noreturn]] void crash_now();

// What a power cut undoes is logged only while a rule may cut the power
// (the file layer calls these around its operations; paths are host paths).
bool logging_for_power_cut();
// Before a write of `length` bytes at `offset`: a token for the end call.
long log_write_begin(int fd, const std::string& path, long offset, std::size_t length);
// After it: the bytes written (the first `written` of the pieces).
void log_write_end(long token, std::span<const std::span<const std::uint8_t>> pieces, std::size_t written);
void log_truncate(int fd, const std::string& path, long size);
// Before a create that keeps the first `keep` bytes of an existing file.
void log_create(const std::string& path, long keep);
void log_remove(const std::string& path);
void log_rename(const std::string& from, const std::string& to);
// After a sync of the open file, and of a folder.
void log_file_synced(int fd);
void log_folder_synced(const std::string& folder);

// True when KARTOS_FAULTS_TRACE is set (callers skip working out offsets otherwise).
bool tracing();
// Writes a trace line when KARTOS_FAULTS_TRACE is set.
void trace(Op op, std::string_view name, long offset, long length, const Hit& hit);

// The space budget that covers a host path (an existing file or folder), or
// -1 when none does. Only worth asking when any_budget().
bool any_budget();
int budget_for(const std::string& host_path);
std::uint64_t budget_left(int budget);
void budget_use(int budget, std::uint64_t bytes);
void budget_give_back(int budget, std::uint64_t bytes);

// A disk:D rule for the drive folder: 0 none, 1 units given, -1 cannot be asked.
int disk_override(const std::string& folder, std::uint64_t& total_units, std::uint64_t& free_units);

// Reads KARTOS_FAULTS and KARTOS_FAULTS_TRACE again and starts all counts and
// budgets afresh (tests that change the environment call it). False with a
// reason when the rules are malformed; then no rule is active.
bool reload(std::string& error);
// The same with the rules given as text instead of KARTOS_FAULTS (the trace
// still follows KARTOS_FAULTS_TRACE), so a caller need not touch the environment.
bool reload_rules(std::string_view rules, std::string& error);

}  // namespace platform::faults
