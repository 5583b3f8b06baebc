// The rollback journal of the box engine, and the block access that holds an
// operation's writes back until its end.
//
// While an add, change or delete runs, its block writes of the card and
// index files are held in memory and reads see them. At the operation's end
// the old bytes of every block it wrote and the two files' sizes at its start
// go into the journal "<box>.jnl", complete with a checksum, before the box
// is touched; then the blocks are written, each once, and ending the journal
// commits the operation. A write or seek that fails then puts the old
// blocks back and cuts the files to their old sizes at once. Opening a box
// rolls back a complete journal that a crash left, and deletes one cut short
// or ended (the box was never touched, or the operation was committed).
//
// The blocks go out in an order that a crash between any two writes cannot
// turn into a loss: the card blocks first, in the order the operation first
// wrote them (a moved card's new place before its old block without it),
// then the index: the nodes appended to the file (no entry leads to them
// yet), then the nodes that were there, from the root down, each level
// before the levels below it (so a split's parent holds the branch to the
// new node before the shortened node is written, and a lowered branch entry
// is in place before its child takes the lower entry). Blocks next to each
// other in that order and in the file are written in one call.
//
// KARTOS_DURABILITY chooses how much of this is done:
//   off     no journal: the blocks are written in that order at the end, and
//           a failed write puts back from memory what was written
//   normal  the journal, without flushing to the device (the default): a
//           crash, a kill, an I/O error or a full disk lose nothing. The
//           journal file is made at the box's first operation and stays
//           while the box is open; an operation's end clears its header (so
//           it no longer counts); closing the box deletes it.
//   full    also flushes: the folder once the journal file is made, the
//           journal before the box is touched, the box before the journal's
//           header is cleared, and the cleared header before the operation
//           is told done: a power loss loses nothing either
//
// The journal's layout: box/journal_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace box {

enum class Durability : std::uint8_t { off, normal, full };

// KARTOS_DURABILITY: "off", "normal" or "full"; normal when unset or unknown.
Durability durability_setting();

// A block that an operation wrote (its bytes held back) or read (the file's
// bytes there kept for the journal).
struct HeldBlock {
  long offset = 0;  // in bytes
  bool written = false;
  bool old_known = false;
  int height = 0;  // in the index tree (0 for leaves and card blocks)
  long first = 0;  // the count of writes before its first; with the height, orders the writes at the end
  std::vector<std::uint8_t> bytes;  // what the operation wrote
  std::vector<std::uint8_t> old;    // what the file holds, where known
};

// The writes of one operation to one file, held back while `on`.
struct StagedFile {
  bool on = false;
  // The blocks the operation wrote or read: the first `count`, the others
  // kept for their room from one operation to the next.
  std::vector<HeldBlock> held;
  std::size_t count = 0;
  long writes = 0;
  long old_size = 0;  // the file's size when the operation began
  long size = 0;      // its size with the writes held
  // The file's size as last known (kept across operations, so that no
  // operation needs to ask the file); -1 when it must be asked again.
  long file_size = -1;
  HeldBlock* find(long offset);
  // The block at the offset, made (neither written nor known) when new.
  HeldBlock& at(long offset);
  bool any_written() const;
  void clear() {
    count = 0;
    writes = 0;
  }
};

// Block access through a staged file: without staging, straight to the file.
// Results: kBlockOk, kBlockSeekFailed, kBlockIoFailed; `got` the bytes read.
inline constexpr int kBlockOk = 0;
inline constexpr int kBlockSeekFailed = 1;
inline constexpr int kBlockIoFailed = 2;
int staged_read(platform::File& file, StagedFile& staged, long offset, std::span<std::uint8_t> out, long& got);
int staged_write(platform::File& file, StagedFile& staged, long offset, std::span<const std::uint8_t> bytes,
                 int height = 0);
// The height that the root's block (the index header) is written with.
inline constexpr int kRootHeight = 1 << 20;
// The file's size as the operation sees it, or -1.
long staged_size(platform::File& file, StagedFile& staged);
// Tells what the file holds at an offset the operation has not written, so
// the journal need not read it again.
void staged_note_old(StagedFile& staged, long offset, std::span<const std::uint8_t> bytes);

// The journal of one box: its name and the two files it covers.
struct JournalFiles {
  std::string name;  // "<box>.jnl"
  platform::File* journal = nullptr;  // kept open between operations (normal)
  platform::File* cards = nullptr;
  platform::File* index = nullptr;
  StagedFile* card_stage = nullptr;
  StagedFile* index_stage = nullptr;
  Durability durability = Durability::normal;
};

// Starts holding writes back.
void journal_begin(const JournalFiles& j);
// Drops the writes held back; the files stay as they were.
void journal_discard(const JournalFiles& j);
// Journal results.
inline constexpr int kJournalOk = 0;
inline constexpr int kJournalNotWritten = 1;  // the journal could not be made: the box is untouched
inline constexpr int kJournalRolledBack = 2;  // a box write failed: the box is as it was
inline constexpr int kJournalLeft = 3;        // the rollback failed too: the journal stays for the next open
// Ends the operation: journal, box writes, commit. Staging is off afterwards.
int journal_commit(const JournalFiles& j);
// At close: deletes a journal kept open between operations.
void journal_close(const JournalFiles& j);
// At open, under the box's exclusive lock: rolls back what a complete
// journal holds and deletes it; a journal cut short or ended is deleted. A
// complete journal is applied only to the box state it was made for (both
// files within its sizes before and after the operation, every 64 bytes of
// every block it names holding the old or the new bytes but for one piece,
// the write a crash cut): one of another box, or of a box restored or
// changed since, or of another version of the journal's layout, is renamed
// "<box>.jNN" (the box is left as it is) and `note` tells so. The journal is read a record at a time. kJournalOk
// (nothing to roll back), kJournalRolledBack (the box was put back),
// kJournalKeptAside, or kJournalLeft when the box could not be put back (it
// must not be used then).
inline constexpr int kJournalKeptAside = 4;
int journal_recover(const JournalFiles& j, std::string* note = nullptr);

// What a journal beside a box holds, found without changing anything (for
// readers under the shared lock): none; nothing to put back (ended, or cut
// short before the box was touched); a change that was cut short, waiting
// for the next open to put it back; not the box's (the next open keeps it
// aside); or a journal that cannot be read.
enum class JournalFinding : std::uint8_t { none, nothing_to_put_back, waiting, not_this_box, unreadable };
JournalFinding examine_journal(const std::string& name, platform::File& cards, platform::File& index);

// The checksum of the journal (also used by the tests that damage one).
std::uint64_t journal_checksum(std::span<const std::uint8_t> bytes);

}  // namespace box
