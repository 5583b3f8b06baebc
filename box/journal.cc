#include "box/journal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <tuple>

#include "box/card_format.h"
#include "box/index_format.h"
#include "box/journal_format.h"
#include "platform/byte_order.h"
#include "platform/process.h"

namespace box {

namespace {

// Numbers the journals of this process, so that a new journal written in
// part over an ended one can never pass for it: the whole header is cleared
// when a journal ends, and the checksum covers the number.
std::uint32_t g_sequence = 0;

// One block of the journal: where it is and its old bytes.
struct OldBlock {
  std::uint8_t file = 'C';
  long offset = 0;
  std::span<const std::uint8_t> bytes;  // held by the stage or the journal's image
};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  platform::put32le(out, out.size() - 4, v);
}

using platform::get32le;
using platform::load64le;

long read_all(platform::File& file, long offset, std::span<std::uint8_t> out) {
  if (file.seek(offset) != platform::kFileOk) return -1;
  std::size_t got = 0;
  while (got < out.size()) {
    const long n = file.read(out.data() + got, out.size() - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

bool write_at(platform::File& file, long offset, std::span<const std::uint8_t> bytes) {
  return file.seek(offset) == platform::kFileOk &&
         file.write(bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
}

platform::File& file_of(const JournalFiles& j, std::uint8_t kind) { return kind == 'C' ? *j.cards : *j.index; }

// Puts the old blocks back and cuts both files to their old sizes; with
// durability full the files are flushed. True when every step worked. When
// a block cannot be put back, the blocks added stay (one may hold a moved
// card whose old place is written already): only a block written in part
// at the end is cut off.
bool put_back(const JournalFiles& j, const std::vector<OldBlock>& blocks, long card_size, long index_size) {
  bool ok = true;
  for (const OldBlock& b : blocks)
    if (!write_at(file_of(j, b.file), b.offset, b.bytes)) ok = false;
  const bool restored = ok;
  for (const auto& [file, old_size, block] : {std::tuple{j.cards, card_size, static_cast<long>(kBlockSize)},
                                              std::tuple{j.index, index_size, static_cast<long>(kIndexBlockSize)}}) {
    const long now = file->size();
    const long size = restored ? old_size : std::max(old_size, now - now % block);
    if (now < 0 || (now > size && file->truncate(size) != platform::kFileOk)) ok = false;
    if (j.durability == Durability::full && file->sync() != platform::kFileOk) ok = false;
  }
  return ok;
}

// Ends the journal: with full the file is deleted and the folder flushed;
// otherwise its first word is overwritten in the file kept open.
bool end_journal(const JournalFiles& j) {
  if (j.durability == Durability::full) {
    if (platform::remove_file(j.name) != platform::kFileOk) return false;
    return platform::sync_folder(j.name) == platform::kFileOk;
  }
  static constexpr std::array<std::uint8_t, kJournalHeaderSize> kEnded{};
  return write_at(*j.journal, 0, kEnded);
}

// Writes the journal, complete, before the box is touched.
bool write_journal(const JournalFiles& j, std::span<const std::uint8_t> image) {
  if (j.durability == Durability::full) {
    // Made new and put in place whole: never written through a link.
    platform::File journal;
    const bool written = journal.create_temporary(j.name, j.name) == platform::kFileOk &&
                         journal.write(image.data(), image.size()) == static_cast<long>(image.size()) &&
                         journal.sync() == platform::kFileOk && journal.put_in_place() == platform::kFileOk;
    return written && platform::sync_folder(j.name) == platform::kFileOk;
  }
  if (!j.journal->is_open() &&
      (j.journal->create_temporary(j.name, j.name) != platform::kFileOk ||
       j.journal->put_in_place(platform::File::Placing::keep_open) != platform::kFileOk))
    return false;
  return write_at(*j.journal, 0, image);
}

// After a failed operation: no journal may count any more.
void drop_journal(const JournalFiles& j) {
  if (j.durability != Durability::full && j.journal->is_open() && end_journal(j)) return;
  j.journal->close();
  platform::remove_file(j.name);
}

// The journal of the old blocks and sizes, with its checksum.
std::vector<std::uint8_t> journal_image(const std::vector<OldBlock>& old, long card_size, long index_size) {
  std::size_t length = kJournalHeaderSize + kJournalChecksumSize;
  for (const OldBlock& b : old) length += kJournalRecordHeader + b.bytes.size();
  std::vector<std::uint8_t> image;
  image.reserve(length);
  image.assign(kJournalMagic.begin(), kJournalMagic.end());
  put32(image, kJournalVersion);
  put32(image, ++g_sequence);
  put32(image, static_cast<std::uint32_t>(card_size));
  put32(image, static_cast<std::uint32_t>(index_size));
  put32(image, static_cast<std::uint32_t>(old.size()));
  put32(image, 0);  // the records' length, set below
  for (const OldBlock& b : old) {
    image.push_back(b.file);
    put32(image, static_cast<std::uint32_t>(b.offset));
    image.resize(image.size() + 2);
    platform::put16le(image, image.size() - 2, static_cast<std::uint16_t>(b.bytes.size()));
    image.insert(image.end(), b.bytes.begin(), b.bytes.end());
  }
  const auto records = static_cast<std::uint32_t>(image.size() - kJournalHeaderSize);
  platform::put32le(image, kJournalLengthAt, records);
  const std::uint64_t sum = journal_checksum(image);
  image.resize(image.size() + kJournalChecksumSize);
  platform::store64le(image.data() + image.size() - kJournalChecksumSize, sum);
  return image;
}

// The blocks an operation wrote, by offset.
std::vector<HeldBlock*> written_blocks(StagedFile& stage) {
  std::vector<HeldBlock*> blocks;
  for (std::size_t i = 0; i < stage.count; ++i)
    if (stage.held[i].written) blocks.push_back(&stage.held[i]);
  std::sort(blocks.begin(), blocks.end(), [](const HeldBlock* a, const HeldBlock* b) { return a->offset < b->offset; });
  return blocks;
}

// The written blocks of a file in the order they go out (see journal.h):
// card blocks as first written; index nodes appended to the file first, then
// the others from the root down, by offset within a level.
std::vector<HeldBlock*> write_order(StagedFile& stage, bool tree) {
  std::vector<HeldBlock*> order = written_blocks(stage);
  const auto rank = [&stage, tree](const HeldBlock* h) {
    if (!tree) return std::tuple<int, long, long>{0, h->first, h->offset};
    if (h->offset >= stage.old_size) return std::tuple<int, long, long>{0, 0, h->offset};
    return std::tuple<int, long, long>{1, -static_cast<long>(h->height), h->offset};
  };
  std::stable_sort(order.begin(), order.end(), [&rank](const HeldBlock* a, const HeldBlock* b) { return rank(a) < rank(b); });
  return order;
}

// Writes the held blocks of a file in their order, each run of blocks that
// follow each other in the file in one call. False at the first failure.
bool write_held(platform::File& file, StagedFile& stage, bool tree) {
  std::vector<std::span<const std::uint8_t>> run;
  long run_start = 0;
  long run_end = 0;
  int run_level = 0;
  const auto flush = [&]() {
    if (run.empty()) return true;
    long length = 0;
    for (const auto& piece : run) length += static_cast<long>(piece.size());
    const bool written = file.seek(run_start) == platform::kFileOk && file.write_pieces(run) == length;
    run.clear();
    return written;
  };
  for (const HeldBlock* h : write_order(stage, tree)) {
    // Blocks of one level of the tree (or the appended ones) may go together.
    const int level = !tree ? 0 : h->offset >= stage.old_size ? -1 : h->height;
    if (!run.empty() && (h->offset != run_end || level != run_level) && !flush()) return false;
    if (run.empty()) {
      run_start = h->offset;
      run_level = level;
    }
    run.emplace_back(h->bytes.data(), h->bytes.size());
    run_end = h->offset + static_cast<long>(h->bytes.size());
  }
  return flush();
}

void stop_staging(const JournalFiles& j) { journal_discard(j); }

}  // namespace

Durability durability_setting() {
  const char* value = platform::environment_variable("KARTOS_DURABILITY");
  const std::string_view text = value != nullptr ? value : "";
  if (text == "off") return Durability::off;
  if (text == "full") return Durability::full;
  return Durability::normal;
}

std::uint64_t journal_checksum(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t w = load64le(bytes.data() + i);
    h = (h ^ w) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  for (; i < bytes.size(); ++i) {
    h = (h ^ bytes[i]) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  return h;
}

HeldBlock* StagedFile::find(long offset) {
  for (std::size_t i = 0; i < count; ++i)
    if (held[i].offset == offset) return &held[i];
  return nullptr;
}

HeldBlock& StagedFile::at(long offset) {
  if (HeldBlock* h = find(offset)) return *h;
  if (count == held.size()) held.emplace_back();
  HeldBlock& h = held[count++];
  h.offset = offset;
  h.written = h.old_known = false;
  h.height = 0;
  h.first = 0;
  return h;
}

bool StagedFile::any_written() const {
  for (std::size_t i = 0; i < count; ++i)
    if (held[i].written) return true;
  return false;
}

int staged_read(platform::File& file, StagedFile& staged, long offset, std::span<std::uint8_t> out, long& got) {
  got = 0;
  if (staged.on) {
    if (const HeldBlock* h = staged.find(offset); h != nullptr && h->written && h->bytes.size() == out.size()) {
      std::copy(h->bytes.begin(), h->bytes.end(), out.begin());
      got = static_cast<long>(out.size());
      return kBlockOk;
    }
    if (offset >= staged.old_size && offset < staged.size) {
      // Past the old end and not written whole: only held bytes are there.
      std::fill(out.begin(), out.end(), std::uint8_t{0});
    }
  }
  if (!staged.on || offset < staged.old_size) {
    if (file.seek(offset) != platform::kFileOk) return kBlockSeekFailed;
    got = file.read(out.data(), out.size());
    if (got < 0) return kBlockIoFailed;
  }
  if (!staged.on) return kBlockOk;
  if (got > 0) staged_note_old(staged, offset, out.first(static_cast<std::size_t>(got)));
  // A read that stopped short of what the file holds is short here too.
  if (offset < staged.old_size && got < std::min(static_cast<long>(out.size()), staged.old_size - offset)) {
    return kBlockOk;
  }
  // The held bytes over what the file gave.
  const long end = offset + static_cast<long>(out.size());
  for (std::size_t i = 0; i < staged.count; ++i) {
    const HeldBlock& h = staged.held[i];
    const long stop = h.offset + static_cast<long>(h.bytes.size());
    if (!h.written || stop <= offset || h.offset >= end) continue;
    const long from = std::max(h.offset, offset);
    const long to = std::min(stop, end);
    std::copy(h.bytes.begin() + (from - h.offset), h.bytes.begin() + (to - h.offset), out.begin() + (from - offset));
  }
  got = std::clamp(staged.size - offset, 0L, static_cast<long>(out.size()));
  return kBlockOk;
}

int staged_write(platform::File& file, StagedFile& staged, long offset, std::span<const std::uint8_t> bytes,
                 int height) {
  if (!staged.on) {
    const long end = offset + static_cast<long>(bytes.size());
    if (file.seek(offset) != platform::kFileOk) {
      staged.file_size = -1;
      return kBlockSeekFailed;
    }
    if (file.write(bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
      staged.file_size = -1;  // written in part, perhaps
      return kBlockIoFailed;
    }
    if (staged.file_size >= 0) staged.file_size = std::max(staged.file_size, end);
    return kBlockOk;
  }
  HeldBlock& h = staged.at(offset);
  if (!h.written) {
    h.written = true;
    h.height = height;
    h.first = staged.writes++;
  }
  h.bytes.assign(bytes.begin(), bytes.end());
  staged.size = std::max(staged.size, offset + static_cast<long>(bytes.size()));
  return kBlockOk;
}

long staged_size(platform::File& file, StagedFile& staged) {
  if (staged.on) return staged.size;
  if (staged.file_size < 0) staged.file_size = file.size();
  return staged.file_size;
}

void staged_note_old(StagedFile& staged, long offset, std::span<const std::uint8_t> bytes) {
  if (!staged.on || offset >= staged.old_size) return;
  if (const HeldBlock* h = staged.find(offset); h != nullptr && (h->written || h->old_known)) return;
  HeldBlock& h = staged.at(offset);
  const auto keep = std::min<long>(static_cast<long>(bytes.size()), staged.old_size - offset);
  h.old.assign(bytes.begin(), bytes.begin() + keep);
  h.old_known = true;
}

void journal_begin(const JournalFiles& j) {
  for (const auto& [file, stage] : {std::pair{j.cards, j.card_stage}, std::pair{j.index, j.index_stage}}) {
    stage->clear();
    if (stage->file_size < 0) stage->file_size = file->size();
    const long size = stage->file_size;
    stage->on = size >= 0;
    stage->old_size = stage->size = std::max(size, 0L);
  }
}

void journal_discard(const JournalFiles& j) {
  for (StagedFile* stage : {j.card_stage, j.index_stage}) {
    stage->on = false;
    stage->clear();
  }
}

int journal_commit(const JournalFiles& j) {
  if (!j.card_stage->on || !j.index_stage->on) {
    stop_staging(j);
    return kJournalOk;
  }
  const long card_size = j.card_stage->old_size;
  const long index_size = j.index_stage->old_size;
  // The old bytes of every block the operation wrote, read before anything
  // is written.
  std::vector<OldBlock> old;
  for (const auto& [kind, stage] : {std::pair{std::uint8_t{'C'}, j.card_stage}, std::pair{std::uint8_t{'I'}, j.index_stage}}) {
    for (HeldBlock* h : written_blocks(*stage)) {
      if (h->offset >= stage->old_size) continue;  // cut off again by the old size
      const auto length =
          static_cast<std::size_t>(std::min<long>(static_cast<long>(h->bytes.size()), stage->old_size - h->offset));
      if (!h->old_known || h->old.size() != length) {
        h->old.resize(length);
        h->old_known = read_all(file_of(j, kind), h->offset, h->old) == static_cast<long>(length);
        if (!h->old_known) {
          stop_staging(j);
          return kJournalNotWritten;
        }
      }
      old.push_back({kind, h->offset, h->old});
    }
  }
  if (!j.card_stage->any_written() && !j.index_stage->any_written()) {
    stop_staging(j);
    return kJournalOk;
  }
  // The journal is complete (and with full on the device) before the box is touched.
  const bool journaled = j.durability != Durability::off;
  if (journaled && !write_journal(j, journal_image(old, card_size, index_size))) {
    drop_journal(j);
    stop_staging(j);
    return kJournalNotWritten;
  }
  bool ok = write_held(*j.cards, *j.card_stage, false) && write_held(*j.index, *j.index_stage, true);
  if (ok && j.durability == Durability::full) ok = j.cards->sync() == platform::kFileOk && j.index->sync() == platform::kFileOk;
  // Ending the journal commits the operation.
  if (ok && journaled) ok = end_journal(j);
  // The files hold what was staged now; after a failure their sizes are asked again.
  j.card_stage->file_size = ok ? j.card_stage->size : -1;
  j.index_stage->file_size = ok ? j.index_stage->size : -1;
  // The old blocks are the stage's until it stops.
  const bool put = ok || put_back(j, old, card_size, index_size);
  stop_staging(j);
  if (ok) return kJournalOk;
  if (!put) {
    if (journaled) j.journal->close();  // the next open rolls back with it
    return kJournalLeft;
  }
  if (journaled) drop_journal(j);  // it holds the state the box has again
  return kJournalRolledBack;
}

void journal_close(const JournalFiles& j) {
  if (!j.journal->is_open()) return;
  j.journal->close();
  platform::remove_file(j.name);
}

int journal_recover(const JournalFiles& j) {
  if (!platform::file_exists(j.name)) return kJournalOk;
  j.card_stage->file_size = j.index_stage->file_size = -1;
  std::vector<std::uint8_t> image;
  {
    platform::File journal;
    if (journal.open(j.name, platform::OpenMode::read) != platform::kFileOk) return kJournalLeft;
    const long size = journal.size();
    if (size < 0) return kJournalLeft;
    image.resize(static_cast<std::size_t>(size));
    if (read_all(journal, 0, image) != size) return kJournalLeft;
  }
  // A journal cut short, ended, or not one of ours: nothing to roll back.
  bool complete = image.size() >= kJournalHeaderSize + kJournalChecksumSize && std::equal(kJournalMagic.begin(), kJournalMagic.end(), image.begin());
  std::vector<OldBlock> old;
  long card_size = 0;
  long index_size = 0;
  if (complete) {
    const std::size_t length = get32le(image, kJournalLengthAt);
    complete = length <= image.size() - kJournalHeaderSize - kJournalChecksumSize;
  }
  if (complete) {
    const std::size_t body = kJournalHeaderSize + get32le(image, kJournalLengthAt);
    const std::uint64_t stored = load64le(image.data() + body);
    complete = stored == journal_checksum(std::span<const std::uint8_t>(image).first(body)) &&
               get32le(image, kJournalVersionAt) == kJournalVersion;
    card_size = get32le(image, kJournalSizesAt);
    index_size = get32le(image, kJournalSizesAt + 4);
    const std::uint32_t count = get32le(image, kJournalCountAt);
    std::size_t at = kJournalHeaderSize;
    for (std::uint32_t n = 0; complete && n < count; ++n) {
      if (body - at < kJournalRecordHeader) {
        complete = false;
        break;
      }
      OldBlock b;
      b.file = image[at + kJournalFileAt];
      b.offset = get32le(image, at + kJournalOffsetAt);
      const std::size_t length = platform::get16le(image, at + kJournalBytesAt);
      at += kJournalRecordHeader;
      if ((b.file != 'C' && b.file != 'I') || body - at < length) {
        complete = false;
        break;
      }
      b.bytes = std::span<const std::uint8_t>(image).subspan(at, length);
      at += length;
      old.push_back(std::move(b));
    }
    complete = complete && at == body;
  }
  if (complete && !put_back(j, old, card_size, index_size)) return kJournalLeft;
  if (platform::remove_file(j.name) != platform::kFileOk) return complete ? kJournalLeft : kJournalOk;
  if (j.durability == Durability::full) platform::sync_folder(j.name);
  return complete ? kJournalRolledBack : kJournalOk;
}

}  // namespace box
