// The box engine: one open box (card file, index file, template file), the
// card block buffer, the work area, and the card operations that keep the
// card file, its free-space entries and the cards' index keys together.
//
// A storage failure (no place for a card, a block or an index node that
// cannot be written) is found before anything of the card is given up: a
// failed add stores nothing and a failed change or delete leaves the card as
// it was. Under the rollback journal (journal.h) every operation is whole or
// not at all, also across a crash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "box/card_data.h"
#include "box/card_format.h"
#include "box/card_keys.h"
#include "box/free_space.h"
#include "box/index_file.h"
#include "box/template_file.h"
#include "platform/files.h"

namespace box {

// The card block buffer's state when it holds no block (above any block number).
inline constexpr std::uint16_t kNoBlock = 32000;
// The update colour that keeps a card's colour.
inline constexpr int kKeepColour = 9;

// Card file access codes.
inline constexpr int kCardOk = 0;
inline constexpr int kCardOpenFailed = 1;
inline constexpr int kCardWriteSeek = 7;
inline constexpr int kCardWrite = 8;
inline constexpr int kCardReadSeek = 9;
inline constexpr int kCardRead = 10;
inline constexpr int kCardShortRead = 11;
inline constexpr int kCardAppendFailed = 12;  // probe, size or block write failed
inline constexpr int kCardNumbersUsedUp = 13;  // the block's numbers would pass 65535
inline constexpr int kCardIndexFailure = 14;   // the free-space entries could not be walked
inline constexpr int kCardIndexFailed = 15;    // the block was written, its free-space entry not
inline constexpr int kCardBadRequest = 99;

// Read card and Remove a record results.
inline constexpr int kReadCardOk = 0;
inline constexpr int kReadCardNoBlock = 1;   // the block cannot be read
inline constexpr int kReadCardNoRecord = 2;  // the block holds no record numbered n

// Add and change results.
inline constexpr int kStored = 0;
inline constexpr int kStorageFailure = 1;

using CardBlockBuffer = std::array<std::uint8_t, kBlockSize>;
using CardDataBuffer = std::array<std::uint8_t, kBlockSize>;

// Card file operation counts, for the benchmarks.
struct CardCounts {
  long block_reads = 0;   // blocks loaded into the buffer
  long cached_reads = 0;  // of those, loaded from the known block without a file read
  long block_writes = 0;
  long probes = 0;
};

// How a box is opened: for changing it (an exclusive lock: no other program
// may open it at all) or only for reading it (a shared lock: other readers
// may, no writer).
enum class BoxAccess : std::uint8_t { write, read };

// Why the last open_box failed.
inline constexpr int kBoxOpened = 0;
inline constexpr int kBoxInUse = 1;      // another program holds the box's lock
inline constexpr int kBoxUnopenable = 2;  // a file missing, unreadable or damaged

// The open box. It stays where it is while open (its index keeps the address
// of its free-space mirror).
struct Box {
  std::string path;  // drive and name, without extension
  IndexFile index;
  platform::File cards;
  platform::File templates;
  TemplateBlock template_header{};
  // The template list; its first entry is the placeholder "(No template selected)".
  TemplateList template_list;
  CardBlockBuffer buffer{};
  std::uint16_t buffer_state = kNoBlock;
  // The card blocks last read or written, as the card file (with the
  // running operation's held writes) has them, so that the next operation on
  // one needs no read; none are known after an open, a close or an operation
  // that was not stored.
  struct KnownBlocks {
    std::vector<std::unique_ptr<CardBlockBuffer>> blocks;  // by block number
    std::size_t count = 0;
    const CardBlockBuffer* find(std::uint16_t block) const {
      return block < blocks.size() ? blocks[block].get() : nullptr;
    }
    void keep(std::uint16_t block, std::span<const std::uint8_t> bytes);
    void forget(std::uint16_t block) {
      if (block < blocks.size() && blocks[block] != nullptr) {
        blocks[block].reset();
        --count;
      }
    }
    void clear() {
      blocks.clear();
      count = 0;
    }
  };
  KnownBlocks known_blocks;
  // The work area: the card being built, read or changed, with the current colour.
  CardImage work;
  CardCounts counts;
  // The mirror of the free-space entries (free_space.h), kept in step by the
  // index's watcher.
  FreeSpaceMap free_space;
  // The disk-space probe's file (never given a name), kept between probes
  // with the probe's bytes in it, made new by each and gone at the close.
  platform::File probe;
  // Set when a move has already run the disk-space probe for the block it
  // will append, so the append does not need a second one.
  bool probe_done = false;
  // How an operation's writes reach the files (KARTOS_DURABILITY, read at
  // open), the card file's writes held back during one, and the index
  // header as it was when it began.
  Durability durability = Durability::normal;
  platform::File journal_file;  // "<path>.jnl", kept open between operations
  // How it was opened, and why the last open failed (kBoxOpened when it did not).
  BoxAccess access = BoxAccess::write;
  int open_result = kBoxOpened;
  // Set by an open that found a journal not made for the box as it is and
  // kept it aside (journal.h): what a tool tells the user. The programs open
  // the box as it is and say nothing.
  std::string journal_note;
  StagedFile card_stage;
  IndexBlock header_before{};
};

// ---- Card file access, on the card block buffer.
int card_file_open(Box& box, std::string_view name);
int card_file_close(Box& box);
// Reads block n into the buffer unless the buffer holds it already.
int read_card_block(Box& box, std::uint16_t block);
// Writes the buffer to the block named by its first word and rewrites that
// block's free-space entry; the buffer state becomes no-block.
int write_card_block(Box& box);
// Appends an empty block after the disk-space probe; the buffer holds it (in
// the no-block state). kCardOk with the number, or a code.
int append_card_block(Box& box, std::uint16_t& number);
// The disk-space probe: 2048 bytes written to "<box>.ccc", which is removed.
bool disk_space_probe(Box& box);

// Sets the block's free-space entry to `free_bytes` (free_space.h), keeping
// the box's mirror of the entries in step.
int rewrite_free_space(Box& box, std::uint16_t block, std::uint16_t free_bytes);
// The free bytes of the block in the buffer (2048 - the end marker's offset),
// or -1 when the block is damaged.
int buffer_free_bytes(const Box& box);

// Chooses a number for card data of `length` bytes: the lowest free number of
// the first block whose free-space entry shows room, or the first number of a
// new block. The buffer then holds that block. kCardOk or a code
// (kCardIndexFailure when the walk of the free-space entries fails).
int choose_card_number(Box& box, std::size_t length, std::uint16_t& number);

// ---- Card operations.
// Copies card n's data (record length - 4 bytes) into `data`.
int read_card(Box& box, std::uint16_t n, CardDataBuffer& data, std::size_t& length);
// Unpacks card data into the work area and sets the current colour; 1 when a
// line is longer than 50 characters (or the data ends early), else 0.
int unpack_card(Box& box, std::span<const std::uint8_t> data);
// Packs lines and colour as card data under the number; returns the length.
std::size_t pack_card(const CardImage& card, std::uint16_t number, CardDataBuffer& data);
// Removes record n from its block in the buffer (not written).
int remove_record(Box& box, std::uint16_t n);

// Stores the work area as a new card with the current colour. kStored with
// the new number, or kStorageFailure (after the failure panel; the abort flag
// is set and nothing is stored). While the abort flag is set, add, change and
// delete do nothing (the index takes no changes then) and report failure.
int add_card(Box& box, std::uint16_t* number = nullptr);
// Changes card n, whose current lines and colour are in the work area, to the
// new lines and the update colour (1-8, or 9 to keep it). The card keeps its
// number when the new data fits its block, else it moves; `new_number` gives
// the number it has afterwards. On a storage failure the card stays as it was.
int change_card(Box& box, std::uint16_t n, const CardImage& new_lines, int update_colour,
                std::uint16_t* new_number = nullptr);
// Deletes card n and its keys. 0, or the read/remove/write code.
int delete_card(Box& box, std::uint16_t n);

// ---- Opening and closing.
// The caller's check of the loaded templates (the last step of opening): 0
// when the box is usable, else the key with which the user dismissed its message.
using TemplateCheck = std::function<int(Box&)>;
// Opens the box: 0, or the key with which the user dismissed the error
// message (all three files are closed then; open_result tells why).
//
// The box's lock is a lock on its open card file, taken before anything of
// the box is read: BoxAccess::write takes it exclusive, BoxAccess::read
// shared. A box that another program holds in a way that conflicts is not
// waited for: the open fails at once with kBoxInUse. The system lets the lock
// go when the box is closed or the process ends in any way (a kill, a crash),
// so no stale lock is ever left behind; the same box reached by another name
// (a second drive letter, a link) is the same lock.
//
// A journal that a crash left is rolled back only under the exclusive lock:
// a reader that finds one takes the lock exclusive for the rollback (failing
// with kBoxInUse when another reader has the box) and shared again after it.
// A box opened for reading must not be changed.
int open_box(Box& box, std::string_view box_path, const TemplateCheck& check = {},
             BoxAccess access = BoxAccess::write);
void close_box(Box& box);

// Creates an empty box as the card-box application would: the index of an
// empty box, a card file without blocks, and a template file of the empty
// header block and 16 free template blocks. 0, 1 when a file cannot be
// written, or kCreateInUse when a box of that name is open in another
// program (its card file's lock is taken before anything is written).
inline constexpr int kCreateInUse = 2;
int create_box(std::string_view box_path);

// The red storage-failure panel (failure_panels.h); sets the abort flag.
void storage_failure(Box& box);

}  // namespace box
