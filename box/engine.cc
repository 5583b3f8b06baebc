#include "box/engine.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "box/byte_order.h"
#include "box/card_file.h"
#include "box/failure_panels.h"
#include "platform/names.h"

namespace box {

namespace {

long card_file_blocks(Box& box) {
  const long size = staged_size(box.cards, box.card_stage);
  return size < 0 ? -1 : size / static_cast<long>(kBlockSize);
}

// The records of the block in `block` and its end marker; false when damaged.
bool walk(std::span<const std::uint8_t> block, std::vector<RecordPlace>& records, std::size_t& marker) {
  return walk_block(block, records, marker) == kWalkEnd;
}

JournalFiles journal_files(Box& box) {
  return {box.path + ".jnl", &box.journal_file, &box.cards, &box.index.file, &box.card_stage, &box.index.staged,
          box.durability};
}

// Starts an add, change or delete: its writes are held back for the journal.
void begin_operation(Box& box) {
  box.header_before = box.index.header;
  journal_begin(journal_files(box));
  // The header buffer is what block 0 of the file holds.
  staged_note_old(box.index.staged, 0, box.index.header);
}

// Ends it: commits what it wrote when `ok`, else drops it. True when the
// operation is stored. When it is not, what memory holds of the index (the
// root, the nodes as read, the free-space entries) goes back to the box as
// the files hold it.
bool end_operation(Box& box, bool ok) {
  const JournalFiles j = journal_files(box);
  const bool journaled = box.card_stage.on;
  int rc = kJournalOk;
  if (ok) {
    rc = journal_commit(j);
    ok = rc == kJournalOk;
  } else {
    journal_discard(j);
  }
  if (!ok) box.known_blocks.clear();
  if (!ok && journaled) {
    box.index.header = box.header_before;
    // Without a journal, writes that could not be put back stay: the header
    // is what the file holds.
    if (rc == kJournalLeft && box.durability == Durability::off && index_read_header(box.index) != kIndexOk) {
      box.index.header = box.header_before;
    }
    box.index.node_cache.clear();
    box.index.block_count = -1;
    box.free_space.clear();
    box.index.path.clear();
  }
  box.buffer_state = kNoBlock;
  box.probe_done = false;
  return ok;
}

// Writes the buffer to the block named by its first word, nothing more.
int write_block_only(Box& box) {
  const std::uint16_t block = stored_block_number(box.buffer);
  ++box.counts.block_writes;
  const int rc = staged_write(box.cards, box.card_stage, static_cast<long>(block) * static_cast<long>(kBlockSize),
                              box.buffer);
  if (rc == kBlockOk) {
    box.known_blocks.keep(block, box.buffer);
  } else {
    box.known_blocks.forget(block);
  }
  if (rc == kBlockSeekFailed) return kCardWriteSeek;
  return rc == kBlockOk ? kCardOk : kCardWrite;
}

int close_all(Box& box) {
  box.probe.close();
  journal_close(journal_files(box));
  index_close(box.index);
  card_file_close(box);
  box.templates.close();
  return 0;
}

// Reads the templates from block 1 on to the end of the file (no limit of 16
// blocks here), after the placeholder.
void load_templates(Box& box) {
  box.template_list.assign(1, Template{0, std::string(kNoTemplateName), {}});
  TemplateBlock block{};
  for (int n = 1; n <= 0xFFFF; ++n) {
    if (read_template_block(box.templates, n, block) != kTemplateOk) break;
    Template t;
    if (decode_template_block(block, n, t)) box.template_list.push_back(std::move(t));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Card file access

int card_file_open(Box& box, std::string_view name) {
  box.buffer_state = kNoBlock;
  box.known_blocks.clear();
  box.card_stage.file_size = -1;
  return box.cards.open(name, platform::OpenMode::read_write) == platform::kFileOk ? kCardOk : kCardOpenFailed;
}

int card_file_close(Box& box) {
  box.buffer_state = kNoBlock;
  box.known_blocks.clear();
  box.card_stage.file_size = -1;
  return box.cards.close() == platform::kFileOk ? kCardOk : kCardBadRequest;
}

void Box::KnownBlocks::keep(std::uint16_t block, std::span<const std::uint8_t> bytes) {
  // Past this many (8 MiB) the blocks known start afresh.
  constexpr std::size_t kMostKnown = 4096;
  if (block >= blocks.size()) blocks.resize(block + std::size_t{1});
  if (blocks[block] == nullptr) {
    if (count >= kMostKnown) {
      clear();
      blocks.resize(block + std::size_t{1});
    }
    blocks[block] = std::make_unique<CardBlockBuffer>();
    ++count;
  }
  std::copy(bytes.begin(), bytes.begin() + kBlockSize, blocks[block]->begin());
}

namespace {

// A card block read from the file brings the other blocks of its aligned run
// of this many with it (32 KiB in one call).
constexpr long kCardRunBlocks = 16;

bool written_by_operation(StagedFile& staged, long offset) {
  if (!staged.on) return false;
  const HeldBlock* h = staged.find(offset);
  return h != nullptr && h->written;
}

// Reads the block into the buffer with the other blocks of its run, in one
// call, where the run lies in what the file held when the operation began;
// each other block the box does not know yet (nor the operation wrote) and
// that names itself is kept as known. `done` false: nothing was read, the
// caller reads the block alone.
int read_card_run(Box& box, std::uint16_t block, bool& done) {
  done = false;
  StagedFile& staged = box.card_stage;
  const long file_bytes = staged.on ? staged.old_size : staged_size(box.cards, staged);
  if (file_bytes < 0) return kCardOk;
  const long first = block - block % kCardRunBlocks;
  const long last = std::min(first + kCardRunBlocks, file_bytes / static_cast<long>(kBlockSize));
  const long offset = static_cast<long>(block) * static_cast<long>(kBlockSize);
  if (block >= last || last - first < 2 || written_by_operation(staged, offset)) return kCardOk;
  done = true;
  std::vector<std::uint8_t> run(static_cast<std::size_t>(last - first) * kBlockSize);
  if (box.cards.seek(first * static_cast<long>(kBlockSize)) != platform::kFileOk) return kCardReadSeek;
  const long got = box.cards.read(run.data(), run.size());
  if (got < 0) return kCardRead;
  const long whole = got / static_cast<long>(kBlockSize);
  if (block - first >= whole) return kCardShortRead;
  for (long b = first; b < first + whole; ++b) {
    const std::span<const std::uint8_t> bytes(run.data() + (b - first) * static_cast<long>(kBlockSize), kBlockSize);
    const auto number = static_cast<std::uint16_t>(b);
    if (b == block) {
      std::copy(bytes.begin(), bytes.end(), box.buffer.begin());
      staged_note_old(staged, offset, bytes);
    } else if (box.known_blocks.find(number) == nullptr && get16le(bytes, 0) == number &&
               !written_by_operation(staged, b * static_cast<long>(kBlockSize))) {
      box.known_blocks.keep(number, bytes);
    }
  }
  return kCardOk;
}

}  // namespace

int read_card_block(Box& box, std::uint16_t block) {
  if (box.buffer_state == block) return kCardOk;
  box.buffer_state = kNoBlock;
  ++box.counts.block_reads;
  const long offset = static_cast<long>(block) * static_cast<long>(kBlockSize);
  if (const CardBlockBuffer* known = box.known_blocks.find(block)) {
    ++box.counts.cached_reads;
    box.buffer = *known;
    box.buffer_state = block;
    // What the file holds, unless the operation wrote the block already.
    staged_note_old(box.card_stage, offset, box.buffer);
    return kCardOk;
  }
  bool done = false;
  if (const int rc = read_card_run(box, block, done); done) {
    if (rc != kCardOk) return rc;
    if (stored_block_number(box.buffer) != block) return kCardRead;
    box.buffer_state = block;
    box.known_blocks.keep(block, box.buffer);
    return kCardOk;
  }
  long got = 0;
  const int rc = staged_read(box.cards, box.card_stage, offset, box.buffer, got);
  if (rc == kBlockSeekFailed) return kCardReadSeek;
  if (rc != kBlockOk) return kCardRead;
  if (got != static_cast<long>(kBlockSize)) return kCardShortRead;
  // A block that names another block is damaged: writing it back would
  // overwrite the block it names.
  if (stored_block_number(box.buffer) != block) return kCardRead;
  box.buffer_state = block;
  box.known_blocks.keep(block, box.buffer);
  return kCardOk;
}

int buffer_free_bytes(const Box& box) {
  std::size_t marker = 0;
  if (find_marker(box.buffer, marker) != kWalkEnd) return -1;
  return static_cast<int>(free_bytes(marker));
}

int write_card_block(Box& box) {
  box.buffer_state = kNoBlock;
  const int free = buffer_free_bytes(box);
  if (free < 0) return kCardBadRequest;
  const std::uint16_t block = stored_block_number(box.buffer);
  // The card block goes first: when it cannot be written the index keeps
  // telling the truth about the block on disk.
  if (const int rc = write_block_only(box); rc != kCardOk) return rc;
  if (rewrite_free_space(box, block, static_cast<std::uint16_t>(free)) != kIndexOk) return kCardIndexFailed;
  return kCardOk;
}

bool disk_space_probe(Box& box) {
  ++box.counts.probes;
  const std::string name = box.path + ".ccc";
  // A new file that is never put in place: closed, it is gone, and nothing
  // at its name is touched or in the way. The box keeps it open to the next
  // probe, which makes it new by emptying it (File::renew_temporary), and
  // closes it when the box is closed or the probe fails.
  if (box.probe.renew_temporary(name, name) != platform::kFileOk) return false;
  static constexpr std::array<std::uint8_t, kBlockSize> kZeros{};
  if (box.probe.write(kZeros.data(), kZeros.size()) != static_cast<long>(kZeros.size())) {
    box.probe.close();
    return false;
  }
  return true;
}

int append_card_block(Box& box, std::uint16_t& number) {
  // A card file whose end was cut inside a block (a damaged box) gets its
  // new block after that partial one, which stays as it is.
  const long size = staged_size(box.cards, box.card_stage);
  if (size < 0) return kCardAppendFailed;
  const long blocks = (size + static_cast<long>(kBlockSize) - 1) / static_cast<long>(kBlockSize);
  // Card numbers are 16 bits: a block whose first number passes 65535 cannot
  // take a card (65536 would be stored as 0, the end marker).
  if (static_cast<std::uint64_t>(blocks) * kRecordsPerBlock + 1 > kMaxCardNumber) return kCardNumbersUsedUp;
  if (!box.probe_done && !disk_space_probe(box)) return kCardAppendFailed;
  box.probe_done = false;
  number = static_cast<std::uint16_t>(blocks);
  make_empty_block(box.buffer, number);
  box.buffer_state = kNoBlock;
  const long old_size = staged_size(box.cards, box.card_stage);
  if (write_block_only(box) != kCardOk) {
    // A block appended in part is cut off again: the file stays whole blocks.
    if (!box.card_stage.on && old_size >= 0) box.cards.truncate(old_size);
    box.card_stage.file_size = -1;
    return kCardAppendFailed;
  }
  if (rewrite_free_space(box, number, static_cast<std::uint16_t>(kEmptyBlockFree)) != kIndexOk) return kCardIndexFailed;
  return kCardOk;
}

// ---------------------------------------------------------------------------
// Free space and card numbers

namespace {

// The mirror follows the index it was built from; a box whose index watches
// no map or another one starts it afresh.
FreeSpaceMap& free_space_map(Box& box) {
  if (box.index.watcher_context != &box.free_space) {
    box.free_space.clear();
    watch_free_space(box.index, box.free_space);
  }
  return box.free_space;
}

}  // namespace

int rewrite_free_space(Box& box, std::uint16_t block, std::uint16_t free) {
  free_space_map(box);
  return rewrite_free_space(box.index, block, free);
}

int choose_card_number(Box& box, std::size_t length, std::uint16_t& number) {
  if (abort_flag) return kCardBadRequest;
  // A partial list of the free-space entries (a damaged or unreadable index)
  // could send the card to a block without room or grow the file for nothing.
  if (!ensure_free_map(box.index, free_space_map(box))) return kCardIndexFailure;
  const long blocks = card_file_blocks(box);
  if (blocks < 0) return kCardBadRequest;
  std::uint32_t b = 0;
  if (!box.free_space.first_with_room(blocks, static_cast<int>(length + kRecordSpace), b)) {
    std::uint16_t block = 0;
    if (const int rc = append_card_block(box, block); rc != kCardOk) return rc;
    number = static_cast<std::uint16_t>(block * kRecordsPerBlock + 1);
    return kCardOk;
  }
  if (const int rc = read_card_block(box, static_cast<std::uint16_t>(b)); rc != kCardOk) return rc;
  number = lowest_free_number(box.buffer, b);
  return number == 0 ? kCardNumbersUsedUp : kCardOk;
}

// ---------------------------------------------------------------------------
// Cards

int read_card(Box& box, std::uint16_t n, CardDataBuffer& data, std::size_t& length) {
  if (n == 0) return kReadCardNoRecord;
  const auto block = static_cast<std::uint16_t>(block_of_record(n));
  if (read_card_block(box, block) != kCardOk) return kReadCardNoBlock;
  std::vector<RecordPlace> records;
  std::size_t marker = 0;
  walk_block(box.buffer, records, marker);  // a damaged block still gives the records before the damage
  for (const RecordPlace& r : records) {
    if (r.number != n) continue;
    length = r.length - kRecordHeaderSize;
    std::copy(box.buffer.begin() + static_cast<std::ptrdiff_t>(r.offset + kRecordHeaderSize),
              box.buffer.begin() + static_cast<std::ptrdiff_t>(r.offset + r.length), data.begin());
    return kReadCardOk;
  }
  return kReadCardNoRecord;
}

int unpack_card(Box& box, std::span<const std::uint8_t> data) {
  return unpack_card_data(data, box.work) == kUnpackOk ? 0 : 1;
}

std::size_t pack_card(const CardImage& card, std::uint16_t number, CardDataBuffer& data) {
  return pack_card_data(card, number, data);
}

int remove_record(Box& box, std::uint16_t n) {
  if (n == 0) return kReadCardNoRecord;
  if (read_card_block(box, static_cast<std::uint16_t>(block_of_record(n))) != kCardOk) return kReadCardNoBlock;
  switch (remove_record_in_block(box.buffer, n)) {
    case kEditDone:
      return kReadCardOk;
    case kEditNoRecord:
      return kReadCardNoRecord;
    default:
      return kReadCardNoBlock;
  }
}

void storage_failure(Box&) {
  show_storage_failure();
  abort_flag = true;
}

namespace {

// After a failed block write, which may have written part of the block, the
// block as it was is written again (its free-space entry with it).
void put_back_block(Box& box, const CardBlockBuffer& original) {
  box.buffer = original;
  write_card_block(box);
  box.buffer_state = kNoBlock;
}

}  // namespace

int add_card(Box& box, std::uint16_t* number_out) {
  // After a storage failure the index takes no more changes (its walks and
  // searches return at once), so a card written now would lose its keys.
  if (abort_flag) return kStorageFailure;
  const KeyList keys = card_keys(box.work);
  CardDataBuffer data{};
  const std::size_t length = pack_card(box.work, 1, data);
  begin_operation(box);
  std::uint16_t number = 0;
  bool ok = choose_card_number(box, length, number) == kCardOk;
  if (ok) {
    put16le(data, 0, number);
    const CardBlockBuffer original = box.buffer;
    ok = append_record(box.buffer, std::span<const std::uint8_t>(data.data(), length));
    if (ok && write_card_block(box) != kCardOk) {
      if (!box.card_stage.on) put_back_block(box, original);
      ok = false;
    }
  }
  // Every index change is checked: keys that are not stored are a failure too.
  ok = ok && insert_key_list(box.index, keys, number) == kIndexOk;
  if (!end_operation(box, ok)) {
    storage_failure(box);
    return kStorageFailure;
  }
  if (number_out != nullptr) *number_out = number;
  return kStored;
}

namespace {

// Drops every key present in both lists from both.
void drop_common_keys(KeyList& a, KeyList& b) {
  std::vector<std::string> left;
  std::vector<std::string> right;
  for (auto k : a.keys()) left.emplace_back(k);
  for (auto k : b.keys()) right.emplace_back(k);
  std::vector<bool> right_used(right.size(), false);
  KeyList new_a;
  for (const std::string& key : left) {
    EntryKey ka;
    make_key(key, ka);
    bool common = false;
    for (std::size_t j = 0; j < right.size() && !common; ++j) {
      EntryKey kb;
      make_key(right[j], kb);
      if (!right_used[j] && ka == kb) {
        right_used[j] = true;
        common = true;
      }
    }
    if (!common) new_a.add(key);
  }
  KeyList new_b;
  for (std::size_t j = 0; j < right.size(); ++j) {
    if (!right_used[j]) new_b.add(right[j]);
  }
  a = new_a;
  b = new_b;
}

// Whether a moved card of `length` bytes would find a new place, found
// without writing: the number choice as it would run once the old block
// (whose free space becomes `old_free`) is written.
bool new_place_exists(Box& box, std::uint16_t old_block, int old_free, std::size_t length) {
  const long blocks = card_file_blocks(box);
  if (blocks < 0 || !ensure_free_map(box.index, free_space_map(box))) return false;
  // The map as the rewrite of the old block's entry will leave it.
  const FreeSpaceMap after = after_rewrite(box.free_space, old_block, static_cast<std::uint16_t>(old_free));

  const int needed = static_cast<int>(length + kRecordSpace);
  std::uint32_t b = 0;
  if (after.first_with_room(blocks, needed, b)) {
    if (b == old_block) return false;  // its room is what the card no longer fits in
    CardBlockBuffer block{};
    ++box.counts.block_reads;
    long got = 0;
    if (staged_read(box.cards, box.card_stage, static_cast<long>(b) * static_cast<long>(kBlockSize), block, got) !=
            kBlockOk ||
        got != static_cast<long>(block.size())) {
      return false;
    }
    if (stored_block_number(block) != b) return false;
    std::vector<RecordPlace> records;
    std::size_t marker = 0;
    if (!walk(block, records, marker)) return false;
    if (static_cast<int>(free_bytes(marker)) < needed) return false;
    return lowest_free_number(block, b) != 0;
  }
  if (static_cast<std::uint64_t>(blocks) * kRecordsPerBlock + 1 > kMaxCardNumber) return false;
  if (!disk_space_probe(box)) return false;
  box.probe_done = true;
  return true;
}

// Puts the old block back as it was, with its free-space entry and the keys
// already deleted, after a move failed half-way.
void restore_card(Box& box, const CardBlockBuffer& original, const KeyList& deleted_keys, std::uint16_t n) {
  put_back_block(box, original);
  insert_key_list(box.index, deleted_keys, n);
}

}  // namespace

int change_card(Box& box, std::uint16_t n, const CardImage& new_lines, int update_colour, std::uint16_t* new_number) {
  if (abort_flag) return kStorageFailure;  // as in add_card: nothing half-done
  CardImage old = box.work;
  KeyList old_keys = card_keys(old);
  CardImage card = new_lines;
  card.colour = update_colour != kKeepColour ? static_cast<std::uint16_t>(update_colour) : box.work.colour;
  KeyList new_keys = card_keys(card);
  box.work = card;

  begin_operation(box);
  box.probe_done = false;
  const auto fail = [&box]() {
    end_operation(box, false);
    storage_failure(box);
    return kStorageFailure;
  };
  const auto block = static_cast<std::uint16_t>(n == 0 ? 0 : block_of_record(n));
  if (n == 0 || read_card_block(box, block) != kCardOk) return fail();
  const CardBlockBuffer original = box.buffer;
  if (remove_record(box, n) != kReadCardOk) return fail();
  CardDataBuffer data{};
  const std::size_t length = pack_card(card, n, data);
  const int free = buffer_free_bytes(box);
  const std::span<const std::uint8_t> record(data.data(), length);
  const bool journaled = box.card_stage.on;

  if (free >= 0 && length + kRecordSpace <= static_cast<std::size_t>(free)) {
    // It fits: the card keeps its number; only the keys that differ change.
    drop_common_keys(old_keys, new_keys);
    bool ok = delete_key_list(box.index, old_keys, n) == kIndexOk;
    if (ok && (!append_record(box.buffer, record) || write_card_block(box) != kCardOk)) {
      if (!journaled) restore_card(box, original, old_keys, n);
      ok = false;
    }
    ok = ok && insert_key_list(box.index, new_keys, n) == kIndexOk;
    if (!end_operation(box, ok)) return fail();
    if (new_number != nullptr) *new_number = n;
    return kStored;
  }

  // It must move. Find out first, without writing, whether a place exists,
  // so that a card is never given up for a place that is not there.
  if (free < 0 || !new_place_exists(box, block, free, length)) return fail();
  // The index sees the steps in their usual order (old keys, the old block's
  // free space, the new place, the new keys), but the old block without the
  // card is written last: until then the card stays in its old place, so a
  // failure leaves it twice, never nowhere.
  bool ok = delete_key_list(box.index, old_keys, n) == kIndexOk;
  const CardBlockBuffer removed = box.buffer;
  box.buffer_state = kNoBlock;
  ok = ok && rewrite_free_space(box, block, static_cast<std::uint16_t>(free)) == kIndexOk;
  std::uint16_t m = 0;
  ok = ok && choose_card_number(box, length, m) == kCardOk;
  if (ok) {
    put16le(data, 0, m);
    const CardBlockBuffer target = box.buffer;
    ok = append_record(box.buffer, record);
    if (ok && write_card_block(box) != kCardOk) {
      if (!journaled) put_back_block(box, target);
      ok = false;
    }
  }
  ok = ok && insert_key_list(box.index, new_keys, m) == kIndexOk;
  if (ok) {
    box.buffer = removed;
    ok = write_block_only(box) == kCardOk;
  }
  if (!ok && !journaled) restore_card(box, original, old_keys, n);
  if (!end_operation(box, ok)) return fail();
  if (new_number != nullptr) *new_number = m;
  return kStored;
}

int delete_card(Box& box, std::uint16_t n) {
  if (abort_flag) return kReadCardNoBlock;  // the keys could not be deleted
  begin_operation(box);
  CardDataBuffer data{};
  std::size_t length = 0;
  if (const int rc = read_card(box, n, data, length); rc != kReadCardOk) {
    end_operation(box, false);
    return rc;
  }
  unpack_card(box, std::span<const std::uint8_t>(data.data(), length));
  const KeyList keys = card_keys(box.work);
  const bool journaled = box.card_stage.on;
  int rc = delete_key_list(box.index, keys, n) == kIndexOk ? kReadCardOk : kCardIndexFailed;
  const CardBlockBuffer original = box.buffer;
  if (rc == kReadCardOk) rc = remove_record(box, n);
  if (rc == kReadCardOk) {
    rc = write_card_block(box);
    if (rc != kCardOk && !journaled) put_back_block(box, original);
  }
  if (rc != kReadCardOk && !journaled) insert_key_list(box.index, keys, n);  // the card stays: so do its keys
  // A delete that could not be stored is undone whole and told by its code;
  // the caller says so in its own way (no panel, the abort flag stays clear).
  if (!end_operation(box, rc == kReadCardOk)) return rc != kReadCardOk ? rc : kCardWrite;
  return rc;
}

// ---------------------------------------------------------------------------
// Opening

int open_box(Box& box, std::string_view box_path, const TemplateCheck& check, BoxAccess access) {
  free_space_map(box);
  close_all(box);
  box.template_list.assign(1, Template{0, std::string(kNoTemplateName), {}});
  box.access = access;
  box.open_result = kBoxUnopenable;
  box.journal_note.clear();
  std::string path(box_path);
  if (platform::cut_extension(path) != 0 || path.empty()) return show_open_failure("Invalid name!");
  box.path = path;
  const auto fail = [&box](int why) {
    box.open_result = why;
    close_all(box);
    return show_open_failure("Unable to open box");
  };
  // The card file's lock is the box's: nothing else of the box is read before it is held.
  if (card_file_open(box, path + ".crd") != kCardOk) return fail(kBoxUnopenable);
  const auto lock = [&box](platform::LockKind kind) {
    const int rc = box.cards.lock(kind);
    return rc == platform::kFileOk ? kBoxOpened : rc == platform::kFileInUse ? kBoxInUse : kBoxUnopenable;
  };
  if (const int rc = lock(access == BoxAccess::write ? platform::LockKind::exclusive : platform::LockKind::shared);
      rc != kBoxOpened) {
    return fail(rc);
  }
  const bool index_ok = index_open(box.index, path + ".idx") == kIndexOk;
  bool templates_ok = box.templates.open(path + ".tem", platform::OpenMode::read_write) == platform::kFileOk;
  if (templates_ok) {
    templates_ok = box.templates.seek(0) == platform::kFileOk &&
                   box.templates.read(box.template_header.data(), box.template_header.size()) ==
                       static_cast<long>(box.template_header.size());
  }
  box.durability = durability_setting();
  box.card_stage = StagedFile{};
  box.index.staged = StagedFile{};
  // A journal that a crash left is rolled back before anything else is read,
  // under the exclusive lock alone.
  if (!index_ok || !templates_ok) return fail(kBoxUnopenable);
  const JournalFiles j = journal_files(box);
  const bool reader_rolls_back = access == BoxAccess::read && platform::file_exists(j.name);
  if (reader_rolls_back) {
    if (const int rc = lock(platform::LockKind::exclusive); rc != kBoxOpened) return fail(rc);
  }
  const int rc = journal_recover(j, &box.journal_note);
  if (rc != kJournalOk && rc != kJournalKeptAside && (rc != kJournalRolledBack || index_read_header(box.index) != kIndexOk)) {
    return fail(kBoxUnopenable);
  }
  if (reader_rolls_back) {
    if (const int back = lock(platform::LockKind::shared); back != kBoxOpened) return fail(back);
  }
  load_templates(box);
  if (check) {
    if (const int key = check(box); key != 0) {
      close_all(box);
      return key;
    }
  }
  box.buffer_state = kNoBlock;
  box.open_result = kBoxOpened;
  return 0;
}

int create_box(std::string_view box_path) {
  std::string path(box_path);
  platform::cut_extension(path);
  if (path.empty()) return 1;
  // The parts of the header a new box leaves open: the path field takes the
  // index file's name as given (blank-padded), the creation stamp is blank
  // and the words at 20 and 22 are 0, so that two boxes created alike are
  // alike byte for byte.
  IndexBlock block0;
  IndexBlock block1;
  empty_index(path + ".idx", "", block0, block1);
  // The card file first, kept as it is until its lock is held: a box of the
  // name that a program has open is left alone. The lock is kept until the
  // box is whole.
  platform::File cards;
  if (cards.create_over(path + ".crd", LONG_MAX) != platform::kFileOk) return 1;
  if (const int rc = cards.lock(platform::LockKind::exclusive); rc != platform::kFileOk) {
    return rc == platform::kFileInUse ? kCreateInUse : 1;
  }
  if (cards.truncate(0) != platform::kFileOk) return 1;
  platform::File file;
  if (file.create(path + ".idx") != platform::kFileOk || file.write(block0.data(), block0.size()) != static_cast<long>(kIndexBlockSize) ||
      file.write(block1.data(), block1.size()) != static_cast<long>(kIndexBlockSize) || file.close() != platform::kFileOk) {
    return 1;
  }
  // Template file: the empty header block (card data of colour 0 with a blank
  // line 0), then 16 free template blocks (state word 0, then blanks).
  TemplateBlock header{};
  empty_header_block(header);
  TemplateBlock free_block;
  free_block.fill(' ');
  free_block[0] = 0;
  free_block[1] = 0;
  if (file.create(path + ".tem") != platform::kFileOk || file.write(header.data(), header.size()) != static_cast<long>(kTemplateBlockSize)) return 1;
  for (int n = 1; n <= kLastTemplateBlock; ++n) {
    if (file.write(free_block.data(), free_block.size()) != static_cast<long>(kTemplateBlockSize)) return 1;
  }
  if (file.close() != platform::kFileOk) return 1;
  return cards.close() == platform::kFileOk ? 0 : 1;
}

void close_box(Box& box) {
  close_all(box);
  box.template_list.assign(1, Template{0, std::string(kNoTemplateName), {}});
}

}  // namespace box
