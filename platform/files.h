// Files, the way the programs name them: "A:NAME.EXT", "NAME.EXT" (current
// drive), "C:\DIR\NAME.EXT" or "C:DIR/NAME.EXT". Drive letters name folders
// (KARTOS_DRIVE_A ... KARTOS_DRIVE_Z; when none is set every letter is the
// current directory). Each component of a name finds an existing entry whatever
// its case, an exact-case match winning; new files keep the case given. ".."
// never climbs above a drive's folder.
//
// Every file operation of the suite goes through this file, which is where
// KARTOS_FAULTS makes operations fail on purpose (see fault_injection.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"
#include "platform/file_results.h"

namespace platform {

enum class OpenMode : std::uint8_t { read, read_write };
// Binary is byte for byte. Text mode turns LF into CR LF when writing, and when
// reading drops CR bytes and ends the file at the first SUB (0x1A).
enum class FileKind : std::uint8_t { binary, text };
enum class Whence : std::uint8_t { start, current, end };
// A lock on a whole open file: many shared ones, or one exclusive one.
enum class LockKind : std::uint8_t { shared, exclusive };

// Identifies a file independently of how its name was spelt.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool valid = false;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Counts of file operations, for benchmarks: calls, and for read and write the
// bytes moved (the program's bytes, as the calls return them). A failed call
// counts as a call.
struct OpCount {
  long calls = 0;
  long bytes = 0;
  friend bool operator==(const OpCount&, const OpCount&) = default;
};
struct FileCounters {
  OpCount open, create, read, write, seek, close;
  friend bool operator==(const FileCounters&, const FileCounters&) = default;
};
FileCounters operator+(const FileCounters& a, const FileCounters& b);
FileCounters operator-(const FileCounters& a, const FileCounters& b);

// Nothing is counted until the first reset_file_counters(); from then on
// every call of File adds to the counts of its file's final name (the last
// component, taken case-insensitively, so "A:\BOX\X.IDX" and "x.idx" are one),
// which costs a pointer and two additions per call.
void reset_file_counters();
// The counts summed over the final names that match a shell glob ("*", "?",
// "[...]"), case-insensitively: "*.IDX", "LETTERS.CRD", "*".
FileCounters file_counters(std::string_view glob);

// A folder the directory search listed (find_files with host names), held
// open so that each file found is opened in it (File::open_found) without the
// folder's path being looked up again; closed when it goes out of scope.
class FoundFolder {
 public:
  FoundFolder() = default;
  ~FoundFolder();
  FoundFolder(FoundFolder&& other) noexcept;
  FoundFolder& operator=(FoundFolder&& other) noexcept;
  FoundFolder(const FoundFolder&) = delete;
  FoundFolder& operator=(const FoundFolder&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // The host path of the folder searched ("" before a search).
  const std::string& path() const { return path_; }
  void close();

 private:
  friend class File;
  friend int find_files(std::string_view pattern, std::vector<std::string>& names,
                        std::vector<std::string>& host_names, FoundFolder& folder);
  int fd_ = -1;
  mutable bool keep_access_times_ = true;  // until the system refuses it for a file here
  std::string path_;
};

// Descriptors of files done with (File::close_into), closed together: each
// run of consecutive descriptor numbers in one call, so a pass over thousands
// of small files pays one close call for many. It closes what it holds when
// full and when it goes out of scope.
class CloseBatch {
 public:
  CloseBatch() = default;
  ~CloseBatch() { flush(); }
  CloseBatch(const CloseBatch&) = delete;
  CloseBatch& operator=(const CloseBatch&) = delete;
  // Closes every descriptor held.
  void flush();

 private:
  friend class File;
  void add(int fd);
  std::array<int, 64> fds_{};
  std::size_t count_ = 0;
};

// An open file; closed when it goes out of scope (so every path closes it).
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file. A file only read is opened read-only.
  int open(std::string_view name, OpenMode mode, FileKind kind = FileKind::binary);
  // Opens, read-only and binary, a file the directory search found, by the
  // host name it gave in the folder it searched (find_files with host names),
  // without looking the name or the folder up again; `name` is the program's
  // name of it (for the fault rules, the trace and the counts).
  int open_found(std::string_view name, const FoundFolder& folder, const std::string& host_name);
  // Creates a file, or truncates an existing one, for reading and writing, in
  // place: a final symlink is not followed (a link at the name is refused),
  // and a name that is not a regular file is refused (kFileAccessDenied).
  int create(std::string_view name, FileKind kind = FileKind::binary);
  // Like create, but an existing file is cut to its first `keep` bytes (all
  // of it when shorter) rather than emptied: for a writer that writes at least
  // that much over them first. The file system may write a file that was
  // emptied out at its close, and the next run that cuts it waits for those
  // writes to end; a file cut to a few bytes is just replaced in memory.
  // Fault rules and the trace see it as a create.
  int create_over(std::string_view name, long keep, FileKind kind = FileKind::binary);

  // Creates a new file that becomes `output` only when put_in_place gives it
  // that name. It is made new and exclusively in the output's folder, never
  // through a symlink: without a name where the file system allows, else
  // under a name of this process's own that the list of temporaries holds
  // (removed when a signal ends the program, and at exit). `name` is what the
  // program calls the file: the fault rules, the trace and the counts see that
  // name ("~OUT.KTX", "BOX.$T0", or the output's own). An output that is not a
  // regular file (a FIFO, a device, a socket, a folder) or a regular file that
  // may not be written is refused (kFileAccessDenied) and left alone; a
  // symlink at the output name is replaced, never written through. Closed or
  // destroyed before put_in_place, the new file is gone. A name of its own
  // that a process now gone left for the same output (a kill, a crash) is
  // removed when another is made. KARTOS_NAMED_TEMPORARIES=1 gives every new
  // file a name from the start (for tests of that form).
  int create_temporary(std::string_view name, std::string_view output, FileKind kind = FileKind::binary);
  // For a scratch file made again and again (the box's disk-space probe):
  // the unnamed file of create_temporary that this one holds, for the same
  // name and output, made new by emptying it, with the fault rules, the
  // trace and the counts seeing a create of the name, and the output's name
  // (as the first create found it) checked again as create_temporary checks
  // it. A file that holds no unnamed one is made by create_temporary.
  int renew_temporary(std::string_view name, std::string_view output);
  // The same, always under a name of the process's own (host_path() gives it),
  // for a library that opens the file by its path.
  int create_named_temporary(std::string_view name, std::string_view output);
  // Gives a file of create_temporary its output's name, replacing the file of
  // that name in one step. With Placing::close_first the file is closed first
  // (a failed close is a failure), else it stays open as an ordinary file.
  // On any failure the new file is gone and the old output as it was. The
  // fault rules and the trace see a close (with close_first) and a rename of
  // the temporary's name. kFileOk or an error code.
  enum class Placing : std::uint8_t { close_first, keep_open };
  int put_in_place(Placing placing = Placing::close_first);
  // True for a file of create_temporary not yet put in place.
  bool is_temporary() const { return temporary_; }

  // Reads up to `size` bytes; returns the count (0 at the end) or -1 on error.
  long read(void* buffer, std::size_t size);
  // Writes `size` bytes; returns the count written (less on a short write) or
  // -1 on error (last_error() tells which).
  long write(const void* buffer, std::size_t size);
  // Writes the pieces one after another from the position in one call (a
  // binary file only), which the fault rules and the trace see as one write
  // of all their bytes: the count written (less on a short write) or -1.
  long write_pieces(std::span<const std::span<const std::uint8_t>> pieces);
  // Positions the file; returns kFileOk or an error code.
  int seek(long offset, Whence whence = Whence::start);
  // Current position, or -1.
  long position() const;
  // Size in bytes, or -1.
  long size() const;
  // Cuts the file (or lengthens it with zeros) to `size` bytes; the position
  // stays. kFileOk or an error code.
  int truncate(long size);
  // Flushes the file's bytes to the device; kFileOk or an error code.
  int sync();
  // Closes the file; returns kFileOk or an error code. Closing a closed file is kFileOk.
  int close();
  // Closes a file opened only to be read as close() does for the fault
  // rules, the trace and the counts, its descriptor left to `batch` (which
  // closes it with others). Any other file is closed by close().
  int close_into(CloseBatch& batch);
  // Locks the whole file for this open, or changes the kind of its lock in
  // one step; never waits. The lock belongs to the file, however its name
  // was spelt (two drive letters, a link), and goes when this open closes or
  // the process ends in any way. Another open of the file, in this process
  // or another, that holds a conflicting lock makes it kFileInUse; else
  // kFileOk or an error code. An exclusive lock needs a file opened for
  // writing.
  int lock(LockKind kind);

  bool is_open() const { return fd_ >= 0; }
  int last_error() const { return last_error_; }
  FileIdentity identity() const;
  const std::string& name() const { return name_; }
  // The host path of the open file ("" for a temporary without a name).
  const std::string& host_path() const { return temporary_ ? temporary_path_ : host_path_; }

 private:
  int fd_ = -1;
  long position_ = 0;  // where the next read or write goes
  FileKind kind_ = FileKind::binary;
  int last_error_ = kFileOk;
  bool text_ended_ = false;  // text mode: SUB seen
  bool read_only_ = false;   // opened only to be read
  int budget_ = -1;          // the space budget the file counts against (-1 none)
  std::string name_;         // the name as the program gave it
  std::string host_path_;
  FileCounters* counters_ = nullptr;  // of name_, found at the first counted call
  // A file of create_temporary: the output's host path, and the host path of
  // the file's own name while it has one ("" when it has none).
  bool temporary_ = false;
  std::string output_path_;
  std::string temporary_path_;
  FileCounters* counters();
  // The end of an open or a create: the descriptor held, at position 0.
  void take(int fd, std::string_view name, const std::string& host_path, FileKind kind, FileCounters* counts,
            int budget);
  int close_descriptor(CloseBatch* batch = nullptr);
  void forget_temporary();
  int create_file(std::string_view name, FileKind kind, long keep);
  int create_temporary_file(std::string_view name, std::string_view output, FileKind kind, bool named);
  long read_bytes(void* buffer, std::size_t size);
  long write_bytes(const void* buffer, std::size_t size);
  long write_pieces_once(std::span<const std::span<const std::uint8_t>> pieces, std::size_t size);
};

// Reads until the buffer is full or the file ends, however the reads come
// back: the bytes read. A failed read ends it and sets `failed` (the bytes
// before it are still given); `failed` is left alone otherwise.
std::size_t read_full(File& file, std::span<std::uint8_t> buffer, bool& failed);

// Deletes a file (a symlink of that name, not what it points to); a name that
// is neither a regular file nor a link is refused (kFileAccessDenied). kFileOk
// or an error code.
int remove_file(std::string_view name);
// Renames a file, replacing any file of the new name in one step (a symlink
// there is replaced, never followed); a new name that is neither a regular
// file nor a link is refused (kFileAccessDenied). kFileOk or an error code.
// Fault rules and the trace see it under the old name.
int rename_file(std::string_view from, std::string_view to);
// Flushes the folder that holds the named file (existing or not) to the
// device, so that a file created, renamed or deleted there stays so after a
// power loss. Fault rules and the trace see it as a sync of that name.
int sync_folder(std::string_view name);
// True when the name resolves to an existing regular file.
bool file_exists(std::string_view name);
// The reason for a failure code of the file layer, for a message: the
// system's own text of the failure that gave the code last ("No such file or
// directory"), or a text of the code's kind (a failure made on purpose, a
// name that resolves to nothing).
std::string file_failure_reason(int code);
// The system's text of the last failure of a file call ("Permission denied"),
// or "a file call failed" when none gave one.
std::string last_file_failure_reason();
// True when the name resolves to something that is neither a regular file
// nor a symlink (a FIFO, a device, a socket, a folder): never an output.
bool names_other_than_file(std::string_view name);
// True when create_temporary would take the name as an output: nothing
// there, a symlink (replaced, not followed), or a regular file that may be
// written.
bool may_be_replaced(std::string_view name);

// Removes every temporary of create_temporary that has a name on disk. Safe
// in a signal handler; the ends by SIGTERM, SIGHUP, SIGINT and SIGQUIT (and
// by a crash signal) call it before the program ends.
void remove_temporaries_at_once();
// Tests only: false makes create_temporary give every new file a name of the
// process's own from the start, as on a file system without unnamed files.
void use_unnamed_temporaries(bool on);
// The identity of an existing file (valid == false when there is none).
FileIdentity file_identity(std::string_view name);

// The host path a name stands for. With must_exist the file must exist; else
// the last component may be new (its folder must exist). kFileOk or an error.
int resolve_name(std::string_view name, bool must_exist, std::string& host_path);

// Total and available allocation units of a drive (0 = current, 1 = A, ...):
// kFileOk, -1 when the space cannot be asked (statvfs fails), -2 when there is
// no such drive (also when its folder is missing). A space budget in
// KARTOS_FAULTS lowers the available units; a disk rule replaces both.
int disk_space(int drive, std::uint64_t& total_units, std::uint64_t& free_units);

// Directory search: the regular files of one folder whose names fit 8.3 and
// match the pattern, in upper case, each as 11 characters (name padded to 8,
// extension padded to 3), sorted by name. pattern is like "A:????????.DOC" or
// "C:\DOCS\*.CRD". The pattern works as on the PC: its name part (8) and
// extension part (3) are matched separately, "*" fills the rest of its part
// with "?", "?" also matches the padding blank, so "*" alone lists the names
// without an extension and "*.*" every name. A name fits 8.3 with 1-8
// characters, optionally "." and 1-3 more, none of them a blank, a control
// character, a byte above 127 or one of "*?/\:<>|+,;=[]\"" and no second ".".
// Read-only files are listed. kFileOk, or kFileNotFound when the folder does
// not exist.
int find_files(std::string_view pattern, std::vector<std::string>& names);
// The same, with each name's host file name in `host_names` and the folder
// searched held open in `folder`, for opening what was found with
// File::open_found. A host name is empty where two files' names differ only
// in case: such a name is opened by its name, and the look-up chooses.
int find_files(std::string_view pattern, std::vector<std::string>& names, std::vector<std::string>& host_names,
               FoundFolder& folder);

}  // namespace platform
