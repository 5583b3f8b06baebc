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

constexpr auto kMagic = kJournalMagic;
constexpr auto kRollingBack = kJournalRollingBack;
constexpr std::uint32_t kVersion = kJournalVersion;
constexpr std::size_t kHeaderSize = kJournalHeaderSize;
constexpr std::size_t kSizesAt = kJournalSizesAt;
constexpr std::size_t kCountAt = kJournalCountAt;
constexpr std::size_t kLengthAt = kJournalLengthAt;
constexpr std::size_t kSummedFrom = kJournalSummedFrom;
static_assert(kHeaderSize == kLengthAt + 4 && kSummedFrom == kJournalVersionAt);

// Numbers the journals of this process, so that a new journal written in
// part over an ended one can never pass for it: the whole header is cleared
// when a journal ends, and the checksum covers the number.
std::uint32_t g_sequence = 0;
constexpr std::size_t kRecordHeader = kJournalRecordHeader;
constexpr std::size_t kChecksumSize = kJournalChecksumSize;
constexpr std::size_t kPiece = kJournalPiece;
constexpr std::size_t kPieceHash = kJournalPieceHash;
// The most an operation makes a file longer by: one card block; index
// nodes for splits along the deepest path there can be.
constexpr long kMaxCardGrowth = 2 * static_cast<long>(kBlockSize);
constexpr long kMaxIndexGrowth = 128 * static_cast<long>(kIndexBlockSize);

std::size_t piece_hashes(std::size_t bytes) { return (bytes + kPiece - 1) / kPiece * kPieceHash; }

// One block of the journal: where it is, its old bytes (none for a block
// appended to the file) and what the operation writes there.
struct OldBlock {
  std::uint8_t file = 'C';
  long offset = 0;
  std::span<const std::uint8_t> bytes;  // held by the stage or the journal's image
  std::span<const std::uint8_t> now;
};

using platform::load64le;
std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) { return platform::get32le(in, at); }

// The journal checksum: the bytes' 8-byte words go in turn into four lanes
// (word i into lane i % 4), each a chain of xor, multiply and rotate (every
// step a one-to-one map of the lane, so one changed word always changes
// it); the last part of 32 bytes is zero-filled, the length is in the start.
// The lanes are independent, so a processor runs them side by side.
constexpr std::uint64_t kLaneFactor = 0x9FB21C651E98DF25ull;
constexpr std::size_t kChecksumStep = 32;
struct ChecksumLanes {
  std::array<std::uint64_t, 4> h;
  explicit ChecksumLanes(std::size_t total)
      : h{0x9E3779B97F4A7C15ull ^ total, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull} {}
  [[gnu::always_inline]] void step(const std::uint8_t* p) {
    for (std::size_t k = 0; k < 4; ++k) h[k] = std::rotl((h[k] ^ load64le(p + 8 * k)) * kLaneFactor, 31);
  }
  std::uint64_t end() const {
    std::uint64_t r = h[0];
    for (std::size_t k = 1; k < 4; ++k) r = std::rotl((r ^ h[k]) * kLaneFactor, 27);
    r ^= r >> 33;
    r *= 0xC4CEB9FE1A85EC53ull;
    return r ^ (r >> 29);
  }
};

// The journal checksum over bytes given in pieces of any size.
class ChecksumStream {
 public:
  explicit ChecksumStream(std::size_t total) : lanes_(total) {}
  void add(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    if (part_length_ > 0) {
      while (part_length_ < part_.size() && i < bytes.size()) part_[part_length_++] = bytes[i++];
      if (part_length_ < part_.size()) return;
      lanes_.step(part_.data());
      part_length_ = 0;
    }
    for (; i + kChecksumStep <= bytes.size(); i += kChecksumStep) lanes_.step(bytes.data() + i);
    for (; i < bytes.size(); ++i) part_[part_length_++] = bytes[i];
  }
  std::uint64_t end() {
    if (part_length_ > 0) {
      std::fill(part_.begin() + static_cast<std::ptrdiff_t>(part_length_), part_.end(), std::uint8_t{0});
      lanes_.step(part_.data());
      part_length_ = 0;
    }
    return lanes_.end();
  }

 private:
  ChecksumLanes lanes_;
  std::array<std::uint8_t, kChecksumStep> part_{};
  std::size_t part_length_ = 0;
};

// The hash of up to 64 new bytes of a block: never 0, which stands for a
// piece the operation left as it was.
std::uint32_t piece_hash(std::span<const std::uint8_t> piece) {
  std::uint64_t a = 0x9E3779B97F4A7C15ull ^ piece.size();
  std::uint64_t b = 0xC2B2AE3D27D4EB4Full;
  std::size_t i = 0;
  for (; i + 16 <= piece.size(); i += 16) {
    a = (a ^ load64le(piece.data() + i)) * 0x100000001B3ull;
    b = (b ^ load64le(piece.data() + i + 8)) * 0xFF51AFD7ED558CCDull;
  }
  for (; i < piece.size(); ++i) a = (a ^ piece[i]) * 0x100000001B3ull;
  std::uint64_t h = a ^ (b >> 31) ^ (b << 17);
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  const auto out = static_cast<std::uint32_t>(h ^ (h >> 32));
  return out != 0 ? out : 1;
}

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

// Cuts both files to their old sizes after the old blocks are back
// (`restored`), or else only a block written in part at the end; with
// durability full the files are flushed. True when every step worked.
bool cut_back(const JournalFiles& j, bool restored, long card_size, long index_size) {
  bool ok = true;
  for (const auto& [file, old_size, block] : {std::tuple{j.cards, card_size, static_cast<long>(kBlockSize)},
                                              std::tuple{j.index, index_size, static_cast<long>(kIndexBlockSize)}}) {
    const long now = file->size();
    const long size = restored ? old_size : std::max(old_size, now - now % block);
    if (now < 0 || (now > size && file->truncate(size) != platform::kFileOk)) ok = false;
    if (j.durability == Durability::full && file->sync() != platform::kFileOk) ok = false;
  }
  return ok;
}

// Puts the old blocks back and cuts both files to their old sizes; with
// durability full the files are flushed. True when every step worked. When
// a block cannot be put back, the blocks added stay (one may hold a moved
// card whose old place is written already): only a block written in part
// at the end is cut off.
bool put_back(const JournalFiles& j, const std::vector<OldBlock>& blocks, long card_size, long index_size) {
  bool ok = true;
  for (const OldBlock& b : blocks)
    if (!b.bytes.empty() && !write_at(file_of(j, b.file), b.offset, b.bytes)) ok = false;
  return cut_back(j, ok, card_size, index_size) && ok;
}

// Ends the journal: its header is cleared in the file kept open (and with
// full flushed to the device, so that a power loss after the operation was
// told done cannot roll it back).
bool end_journal(const JournalFiles& j) {
  static constexpr std::array<std::uint8_t, kHeaderSize> kEnded{};
  return write_at(*j.journal, 0, kEnded) && (j.durability != Durability::full || j.journal->sync() == platform::kFileOk);
}

// Writes the journal, complete (with full on the device), before the box is
// touched. The file is made new at the box's first operation, put in place
// whole (never written through a link) and kept open until the box closes;
// with full its name is flushed with the folder before it first counts.
bool write_journal(const JournalFiles& j, std::span<const std::uint8_t> image) {
  if (!j.journal->is_open() &&
      (j.journal->create_temporary(j.name, j.name) != platform::kFileOk ||
       j.journal->put_in_place(platform::File::Placing::keep_open) != platform::kFileOk ||
       (j.durability == Durability::full && platform::sync_folder(j.name) != platform::kFileOk)))
    return false;
  return write_at(*j.journal, 0, image) && (j.durability != Durability::full || j.journal->sync() == platform::kFileOk);
}

// After a failed operation: no journal may count any more.
void drop_journal(const JournalFiles& j) {
  if (j.journal->is_open() && end_journal(j)) return;
  j.journal->close();
  platform::remove_file(j.name);
}

// The hashes of a block's pieces of new bytes into `out` (kPieceHash bytes
// each); a piece the operation left as it was is known by its old bytes and
// needs none (0). Runs of four pieces left as they were are passed by in one
// comparison.
void hash_pieces(const OldBlock& b, std::uint8_t* out) {
  constexpr std::size_t kRun = 4 * kPiece;
  const std::size_t size = b.now.size();
  const std::size_t same_up_to = std::min(size, b.bytes.size());
  for (std::size_t p = 0; p < size;) {
    if (p % kRun == 0 && p + kRun <= same_up_to && std::memcmp(b.now.data() + p, b.bytes.data() + p, kRun) == 0) {
      std::memset(out + p / kPiece * kPieceHash, 0, kRun / kPiece * kPieceHash);
      p += kRun;
      continue;
    }
    const std::size_t n = std::min(kPiece, size - p);
    const bool same = p + n <= same_up_to && std::memcmp(b.now.data() + p, b.bytes.data() + p, n) == 0;
    platform::put32le(std::span<std::uint8_t>(out + p / kPiece * kPieceHash, kPieceHash), 0,
                      same ? 0 : piece_hash(b.now.subspan(p, n)));
    p += n;
  }
}

// The journal of the old blocks and sizes, with its checksum, made in
// `image` (whose room stays from one operation to the next).
std::span<const std::uint8_t> journal_image(std::vector<std::uint8_t>& image, const std::vector<OldBlock>& old,
                                            long card_size, long index_size, long card_after, long index_after) {
  std::size_t length = kHeaderSize + kChecksumSize;
  for (const OldBlock& b : old) length += kRecordHeader + b.bytes.size() + piece_hashes(b.now.size());
  image.resize(length);
  const std::span<std::uint8_t> out(image);
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  platform::put32le(out, kJournalVersionAt, kVersion);
  platform::put32le(out, kJournalSequenceAt, ++g_sequence);
  std::size_t at = kSizesAt;
  for (const long size : {card_size, index_size, card_after, index_after}) {
    platform::put32le(out, at, static_cast<std::uint32_t>(size));
    at += 4;
  }
  platform::put32le(out, kCountAt, static_cast<std::uint32_t>(old.size()));
  platform::put32le(out, kLengthAt, static_cast<std::uint32_t>(length - kHeaderSize - kChecksumSize));
  at = kHeaderSize;
  for (const OldBlock& b : old) {
    out[at + kJournalFileAt] = b.file;
    platform::put32le(out, at + kJournalOffsetAt, static_cast<std::uint32_t>(b.offset));
    platform::put16le(out, at + kJournalOldCountAt, static_cast<std::uint16_t>(b.bytes.size()));
    platform::put16le(out, at + kJournalNewCountAt, static_cast<std::uint16_t>(b.now.size()));
    at += kRecordHeader;
    if (!b.bytes.empty()) std::memcpy(out.data() + at, b.bytes.data(), b.bytes.size());
    at += b.bytes.size();
    hash_pieces(b, out.data() + at);
    at += piece_hashes(b.now.size());
  }
  const std::uint64_t sum = journal_checksum(out.subspan(kSummedFrom, at - kSummedFrom));
  platform::store64le(out.data() + at, sum);
  return out;
}

// Room kept from one operation to the next, so that an operation's end asks
// for no memory once the first ones have run.
struct Scratch {
  std::vector<std::uint8_t> image;
  std::vector<OldBlock> old;
  std::vector<HeldBlock*> blocks;
  std::vector<std::span<const std::uint8_t>> run;
};
Scratch& scratch() {
  thread_local Scratch room;
  return room;
}

// The blocks an operation wrote, by offset, into `blocks`.
void written_blocks(StagedFile& stage, std::vector<HeldBlock*>& blocks) {
  blocks.clear();
  for (std::size_t i = 0; i < stage.count; ++i)
    if (stage.held[i].written) blocks.push_back(&stage.held[i]);
  std::sort(blocks.begin(), blocks.end(), [](const HeldBlock* a, const HeldBlock* b) { return a->offset < b->offset; });
}

// The written blocks of a file in the order they go out (see journal.h),
// into `order`: card blocks as first written; index nodes appended to the
// file first, then the others from the root down, by offset within a level.
// (Every block's rank differs, the offset being in it.)
void write_order(StagedFile& stage, bool tree, std::vector<HeldBlock*>& order) {
  order.clear();
  for (std::size_t i = 0; i < stage.count; ++i)
    if (stage.held[i].written) order.push_back(&stage.held[i]);
  const auto rank = [&stage, tree](const HeldBlock* h) {
    if (!tree) return std::tuple<int, long, long>{0, h->first, h->offset};
    if (h->offset >= stage.old_size) return std::tuple<int, long, long>{0, 0, h->offset};
    return std::tuple<int, long, long>{1, -static_cast<long>(h->height), h->offset};
  };
  std::sort(order.begin(), order.end(), [&rank](const HeldBlock* a, const HeldBlock* b) { return rank(a) < rank(b); });
}

// Writes the held blocks of a file in their order, each run of blocks that
// follow each other in the file in one call. False at the first failure.
bool write_held(platform::File& file, StagedFile& stage, bool tree) {
  std::vector<std::span<const std::uint8_t>>& run = scratch().run;
  std::vector<HeldBlock*>& order = scratch().blocks;
  run.clear();
  write_order(stage, tree, order);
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
  for (const HeldBlock* h : order) {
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
  ChecksumLanes lanes(bytes.size());
  std::size_t i = 0;
  for (; i + kChecksumStep <= bytes.size(); i += kChecksumStep) lanes.step(bytes.data() + i);
  if (i < bytes.size()) {
    std::array<std::uint8_t, kChecksumStep> last{};
    std::memcpy(last.data(), bytes.data() + i, bytes.size() - i);
    lanes.step(last.data());
  }
  return lanes.end();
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
  std::vector<OldBlock>& old = scratch().old;
  std::vector<HeldBlock*>& blocks = scratch().blocks;
  old.clear();
  for (const auto& [kind, stage] : {std::pair{std::uint8_t{'C'}, j.card_stage}, std::pair{std::uint8_t{'I'}, j.index_stage}}) {
    written_blocks(*stage, blocks);
    for (HeldBlock* h : blocks) {
      if (h->offset >= stage->old_size) {
        // Cut off again by the old size; its new bytes tell the box.
        old.push_back({kind, h->offset, {}, h->bytes});
        continue;
      }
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
      old.push_back({kind, h->offset, h->old, h->bytes});
    }
  }
  if (!j.card_stage->any_written() && !j.index_stage->any_written()) {
    stop_staging(j);
    return kJournalOk;
  }
  // The journal is complete (and with full on the device) before the box is touched.
  const bool journaled = j.durability != Durability::off;
  if (journaled &&
      !write_journal(j, journal_image(scratch().image, old, card_size, index_size, j.card_stage->size,
                                      j.index_stage->size))) {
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

namespace {

// A journal as read from its file, piece by piece: its header, then one
// record at a time (memory stays that of one block, whatever the file's size).
struct JournalReader {
  platform::File file;
  std::array<std::uint8_t, kHeaderSize> header{};
  long card_size = 0, index_size = 0, card_after = 0, index_after = 0;
  std::uint32_t count = 0;
  long body = 0;  // where the checksum stands
  // The record read last.
  std::uint8_t kind = 'C';
  long offset = 0;
  std::size_t old_count = 0;
  std::size_t new_count = 0;
  std::vector<std::uint8_t> bytes;  // its old bytes, then the hashes of its new bytes
  std::span<const std::uint8_t> old() const { return std::span<const std::uint8_t>(bytes).first(old_count); }
  std::uint32_t hash_of(std::size_t piece) const { return get32(bytes, old_count + piece * kPieceHash); }
  bool rolling_back() const { return std::equal(kRollingBack.begin(), kRollingBack.end(), header.begin()); }
};

// Reads the record at `at` (moved past it); false when it does not fit the journal.
bool read_record(JournalReader& r, long& at, ChecksumStream* sum) {
  std::array<std::uint8_t, kRecordHeader> head{};
  if (r.body - at < static_cast<long>(kRecordHeader) || read_all(r.file, at, head) != static_cast<long>(head.size())) {
    return false;
  }
  r.kind = head[kJournalFileAt];
  r.offset = get32(head, kJournalOffsetAt);
  r.old_count = platform::get16le(head, kJournalOldCountAt);
  r.new_count = platform::get16le(head, kJournalNewCountAt);
  const std::size_t length = r.old_count + piece_hashes(r.new_count);
  at += static_cast<long>(kRecordHeader);
  if ((r.kind != 'C' && r.kind != 'I') || r.old_count > r.new_count || r.body - at < static_cast<long>(length)) return false;
  r.bytes.resize(length);
  if (read_all(r.file, at, r.bytes) != static_cast<long>(length)) return false;
  at += static_cast<long>(length);
  if (sum != nullptr) {
    sum->add(head);
    sum->add(r.bytes);
  }
  return true;
}

// What the journal's file holds.
enum class Read : std::uint8_t { none, cut_short, too_long, other_version, complete, unreadable };

// Opens the journal and reads it through once: its header and records fit
// together and its checksum is right. A journal claiming more than the box
// as it stands could need (each block of both files once, the files grown
// by at most one operation's growth) is not read on.
Read read_journal(JournalReader& r, const std::string& name, platform::File& cards, platform::File& index) {
  if (!platform::file_exists(name)) return Read::none;
  if (r.file.open(name, platform::OpenMode::read) != platform::kFileOk) return Read::unreadable;
  const long file_size = r.file.size();
  if (file_size < 0) return Read::unreadable;
  if (file_size < static_cast<long>(kHeaderSize + kChecksumSize)) return Read::cut_short;
  if (read_all(r.file, 0, r.header) != static_cast<long>(kHeaderSize)) return Read::unreadable;
  const bool magic = std::equal(kMagic.begin(), kMagic.end(), r.header.begin()) || r.rolling_back();
  if (!magic) return Read::cut_short;  // ended, or not a journal of this program
  // Another version's journal is never applied, and kept: it may be waiting.
  if (get32(r.header, kJournalVersionAt) != kVersion) return Read::other_version;
  r.card_size = get32(r.header, kSizesAt);
  r.index_size = get32(r.header, kSizesAt + 4);
  r.card_after = get32(r.header, kSizesAt + 8);
  r.index_after = get32(r.header, kSizesAt + 12);
  r.count = get32(r.header, kCountAt);
  const long length = get32(r.header, kLengthAt);
  const long card_now = cards.size();
  const long index_now = index.size();
  if (card_now < 0 || index_now < 0) return Read::unreadable;
  const long most_card = card_now + kMaxCardGrowth;
  const long most_index = index_now + kMaxIndexGrowth;
  const long most_blocks = most_card / static_cast<long>(kBlockSize) + most_index / static_cast<long>(kIndexBlockSize) + 2;
  const long most_length =
      card_now + index_now + most_blocks * static_cast<long>(kRecordHeader + piece_hashes(kBlockSize));
  if (r.card_after > most_card || r.index_after > most_index || length > most_length || r.count > most_blocks) {
    return Read::too_long;
  }
  r.body = static_cast<long>(kHeaderSize) + length;
  if (file_size < r.body + static_cast<long>(kChecksumSize)) return Read::cut_short;
  ChecksumStream sum(static_cast<std::size_t>(r.body) - kSummedFrom);
  sum.add(std::span<const std::uint8_t>(r.header).subspan(kSummedFrom));
  long at = static_cast<long>(kHeaderSize);
  for (std::uint32_t n = 0; n < r.count; ++n)
    if (!read_record(r, at, &sum)) return Read::cut_short;
  std::array<std::uint8_t, kChecksumSize> stored{};
  if (at != r.body || read_all(r.file, r.body, stored) != static_cast<long>(stored.size())) return Read::cut_short;
  return load64le(stored.data()) == sum.end() ? Read::complete : Read::cut_short;
}

// Whether a complete journal was made for the box as it stands: both files
// between their sizes before and after the operation, and every piece of
// 64 bytes of every block it names holding either its old bytes or its new
// ones, but for at most one piece (the write a crash cut, or a block
// appended in part at the end of a file).
// `differs` tells whether the box differs from its state before the operation.
bool belongs_to_box(JournalReader& r, platform::File& cards, platform::File& index, bool* differs = nullptr) {
  const long card_now = cards.size();
  const long index_now = index.size();
  if (card_now < r.card_size || card_now > r.card_after || index_now < r.index_size || index_now > r.index_after) {
    return false;
  }
  if (differs != nullptr) *differs = card_now != r.card_size || index_now != r.index_size;
  int mixed = 0;
  std::vector<std::uint8_t> disk;
  long at = static_cast<long>(kHeaderSize);
  for (std::uint32_t n = 0; n < r.count; ++n) {
    if (!read_record(r, at, nullptr)) return false;
    disk.resize(r.new_count);
    const long got = read_all(r.kind == 'C' ? cards : index, r.offset, disk);
    if (got < 0) return false;
    for (std::size_t piece = 0; piece * kPiece < r.new_count; ++piece) {
      const std::size_t from = piece * kPiece;
      const std::size_t length = std::min(kPiece, r.new_count - from);
      const auto have = static_cast<std::size_t>(std::clamp<long>(got - static_cast<long>(from), 0, static_cast<long>(length)));
      if (have == 0 && from >= r.old_count) continue;  // appended, never written
      const std::span<const std::uint8_t> bytes = std::span<const std::uint8_t>(disk).subspan(from, have);
      const bool is_old = have == length && from + length <= r.old_count &&
                          std::equal(bytes.begin(), bytes.end(), r.bytes.begin() + static_cast<std::ptrdiff_t>(from));
      // A piece the operation left as it was (hash 0) holds its new bytes only as its old ones.
      const std::uint32_t hash = r.hash_of(piece);
      const bool is_new = have == length && hash != 0 && piece_hash(bytes) == hash;
      if (!is_old && differs != nullptr && from < r.old_count) *differs = true;
      if (!is_old && !is_new && ++mixed > 1) return false;
    }
  }
  return true;
}

// A journal that is not the box's is kept beside it as "<box>.j01" (the
// first of .j01 ... .j99 free); its new name, or empty when none is free or
// the rename fails.
std::string keep_aside(const JournalFiles& j) {
  const std::string stem = j.name.substr(0, j.name.size() - 4);
  for (int k = 1; k <= 99; ++k) {
    const std::string name = stem + ".j" + static_cast<char>('0' + k / 10) + static_cast<char>('0' + k % 10);
    if (platform::file_exists(name)) continue;
    if (platform::rename_file(j.name, name) != platform::kFileOk) return {};
    if (j.durability == Durability::full) platform::sync_folder(name);
    return name;
  }
  return {};
}

std::string journal_shown(const std::string& name) {
  const std::size_t cut = name.find_last_of("/\\:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

}  // namespace

JournalFinding examine_journal(const std::string& name, platform::File& cards, platform::File& index) {
  JournalReader r;
  switch (read_journal(r, name, cards, index)) {
    case Read::none:
      return JournalFinding::none;
    case Read::cut_short:
      return JournalFinding::nothing_to_put_back;
    case Read::too_long:
    case Read::other_version:
      return JournalFinding::not_this_box;
    case Read::unreadable:
      return JournalFinding::unreadable;
    case Read::complete:
      break;
  }
  if (r.rolling_back()) return JournalFinding::waiting;
  bool differs = false;
  if (!belongs_to_box(r, cards, index, &differs)) return JournalFinding::not_this_box;
  // A box that holds its old state already (the operation's writes all
  // failed) has nothing to put back.
  return differs ? JournalFinding::waiting : JournalFinding::nothing_to_put_back;
}

int journal_recover(const JournalFiles& j, std::string* note) {
  j.card_stage->file_size = j.index_stage->file_size = -1;
  JournalReader r;
  const Read read = read_journal(r, j.name, *j.cards, *j.index);
  if (read == Read::none) return kJournalOk;
  if (read == Read::unreadable) return kJournalLeft;
  const auto kept_aside = [&j, &r, note](std::string_view why) {
    r.file.close();
    const std::string kept = keep_aside(j);
    if (kept.empty()) return kJournalLeft;
    if (note != nullptr) {
      *note = journal_shown(j.name) + " " + std::string(why) + ": it is kept as " + journal_shown(kept) +
              " and the box is used as it is";
    }
    return kJournalKeptAside;
  };
  if (read == Read::too_long) return kept_aside("is longer than a journal of this box could be");
  if (read == Read::other_version) return kept_aside("was written by another version of the programs");
  const bool complete = read == Read::complete;
  if (complete && !r.rolling_back() && !belongs_to_box(r, *j.cards, *j.index)) {
    return kept_aside("was not made for the box as it is (another box's, or the box changed since)");
  }
  if (complete) {
    // From here on a rollback cut short goes on where it stopped.
    if (!r.rolling_back()) {
      platform::File mark;
      if (mark.open(j.name, platform::OpenMode::read_write) != platform::kFileOk || !write_at(mark, 0, kRollingBack) ||
          (j.durability == Durability::full && mark.sync() != platform::kFileOk)) {
        return kJournalLeft;
      }
    }
    long at = static_cast<long>(kHeaderSize);
    bool ok = true;
    for (std::uint32_t n = 0; ok && n < r.count; ++n) {
      ok = read_record(r, at, nullptr);
      if (ok && r.old_count > 0) ok = write_at(file_of(j, r.kind), r.offset, r.old());
    }
    if (!cut_back(j, ok, r.card_size, r.index_size) || !ok) return kJournalLeft;
  }
  r.file.close();
  if (platform::remove_file(j.name) != platform::kFileOk) return complete ? kJournalLeft : kJournalOk;
  if (j.durability == Durability::full) platform::sync_folder(j.name);
  return complete ? kJournalRolledBack : kJournalOk;
}

}  // namespace box
