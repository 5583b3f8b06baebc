#include "salvage/salvage_run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "console/screen.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/threads.h"
#include "salvage/card_scan.h"
#include "salvage/salvage_screens.h"
#include "transfer/transfer_output.h"
#include "transfer/transfer_writer.h"

namespace salvage {

namespace {

// The card file is read in pieces of this size. The transfer file is written
// up to a multiple of this size of the file (the rest goes with the next
// write), once after a piece there is as much output as the file holds, at
// least one such size and at most four: writes that start and end on such a
// boundary, and larger ones, cost the file system much less.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kLargestWrite = 4 * kChunk;

// With size bytes gathered to go at offset at of the file: how many to write
// now (0: gather more).
std::size_t write_now(std::uint64_t at, std::size_t size) {
  if (size < std::clamp<std::uint64_t>(at, kChunk, kLargestWrite)) return 0;
  return static_cast<std::size_t>((at + size) / kChunk * kChunk - at);
}

// The count of cards found so far, drawn only when the screen can be seen:
// before a poll that asks the front end (which shows and dumps the screen),
// and once the scan ends.
struct Count {
  std::uint64_t found = 0;
  std::uint64_t shown = 0;
  void draw() {
    if (found == shown) return;
    show_count(found);
    shown = found;
  }
};

// n polls of the keyboard at once, the count drawn first when they reach the
// front end: how many came before ESC (n when none did). Other keys are read
// and dropped.
std::uint64_t poll_keys(Count& count, std::uint64_t n) {
  if (n > platform::quiet_polls_left()) count.draw();
  return console::poll_for_stop(n, [](int key) { return key == console::kEscape; });
}

// The transfer file: every write is checked and the whole cards on disk are
// counted (transfer::Output), so a failure still tells how many cards are
// whole.
using transfer::Output;

// ---- The scan on the program's one thread ----

// The end-of-file byte after the bytes held.
void end_file(transfer::Piece& bytes) {
  transfer::make_room(bytes, 1);
  *transfer::room(bytes) = transfer::kEndOfFile;
  transfer::add(bytes, 1);
}

// The scan's card ends are offsets in the file (the bytes gathered begin
// where those on disk end).
void scan_here(platform::File& in, Output& out, transfer::Piece& bytes, SalvageOutcome& outcome) {
  CardScan scan;
  Count count;
  std::vector<std::uint8_t> chunk(kChunk);
  ScanHooks hooks;
  hooks.context = &count;
  hooks.poll = [](void* context, std::uint64_t n) { return poll_keys(*static_cast<Count*>(context), n); };
  hooks.on_card = [](void* context, std::uint64_t found) { static_cast<Count*>(context)->found = found; };
  // Writes the first n bytes gathered.
  const auto flush = [&](std::size_t n) {
    if (!transfer::write(out, std::span<const std::uint8_t>(bytes.bytes.get(), n), scan.card_ends)) return false;
    output_taken(scan, n);
    transfer::drop_front(bytes, n);
    return true;
  };
  for (;;) {
    const long got = in.read(chunk.data(), chunk.size());
    // A failed read ends the scan like the end of the file, but is told.
    if (got < 0) outcome.read_failed = true;
    if (got <= 0) break;
    scan_bytes(scan, std::span(chunk).first(static_cast<std::size_t>(got)), bytes, hooks);
    if (const std::size_t n = write_now(out.on_disk, bytes.held); n > 0 && !flush(n)) break;
    if (scan.stopped) break;
  }
  count.draw();
  if (scan.stopped) clear_screen();
  if (!out.failed) {
    end_file(bytes);
    flush(bytes.held);
  }
  outcome.cards = scan.cards;
  outcome.escaped = scan.stopped;
}

// ---- The scan on a thread of its own ----
//
// The program's thread makes every file and console call, in an order fixed by
// the card file alone: it reads the card file a few pieces ahead, writes the
// output once the scan is done with it, and makes the keyboard polls the scan
// asked for, in their order, each run of them with the count the scan had
// then. The scanning thread only turns pieces of input into output and poll
// marks. So the scan runs ahead of its polls; a poll that finds ESC takes it
// back to its mark, before anything after the mark was written. Every read,
// write and poll is the one the scan on one thread makes, the count drawn at
// each the same; reads may come before writes they used to follow, and a stop
// leaves up to kAhead pieces read ahead unused. The two threads hand piece
// numbers to each other through blocking queues (platform/threads.h).
// KARTOS_SALVAGE_THREADS=1 keeps the scan on the program's thread.

constexpr std::size_t kAhead = 16;  // pieces of input, read ahead of the scan
constexpr std::size_t kPieces = 3;  // output pieces: one written, one filled, one to spare
constexpr std::size_t kPage = 4096;  // input buffers start on a page: the kernel copies into them faster

// One piece of input and what the scan made of it.
struct Slot {
  std::uint8_t* bytes = nullptr;  // kChunk bytes, page-aligned
  std::size_t length = 0;
  std::vector<PollMark> marks;  // offsets into the output piece's bytes
  std::uint64_t cards = 0;      // after the piece
  std::uint64_t piece = 0;      // the output piece it went into
  bool cut = false;             // that piece is to be written after this one
};

// The room of an output piece.
constexpr std::size_t kPieceRoom = kLargestWrite + 2 * kChunk;

// Output gathered for one write (the card ends as offsets in the file).
struct Piece {
  transfer::Piece bytes;
  std::size_t cut = 0;  // the bytes written; the rest begins the next piece
};

// The cards ends of p up to offset `end` of the file.
void keep_card_ends(transfer::Piece& p, std::uint64_t end) {
  p.card_ends.erase(std::upper_bound(p.card_ends.begin(), p.card_ends.end(), end), p.card_ends.end());
}

// The next piece begins with the bytes of p after its first n.
void begin_after(transfer::Piece& next, const transfer::Piece& p, std::size_t n) {
  transfer::start_piece(next, kPieceRoom, p.at + n);
  transfer::make_room(next, p.held - n);
  transfer::add(next, std::span<const std::uint8_t>(p.bytes.get() + n, p.held - n));
  next.card_ends.assign(std::upper_bound(p.card_ends.begin(), p.card_ends.end(), next.at), p.card_ends.end());
}

void scan_job(void* context, std::uint64_t k);

struct Pipeline {
  // The scan's state: the scanning thread's, until it has ended.
  CardScan scan;
  std::uint64_t filling = 0;  // the output piece the scan fills
  std::uint64_t filling_at = 0;  // where that piece goes in the file
  std::vector<std::uint8_t> input;
  std::array<Slot, kAhead> slots;
  std::array<Piece, kPieces> pieces;
  // The program's thread to the scanning thread: the output pieces written,
  // free to fill again.
  platform::HandOff<std::uint64_t, kPieces> written;
  // The scanning thread to the program's thread: the pieces of input scanned.
  platform::HandOff<std::uint64_t, kAhead> scanned;
  // The scanning thread, handed each piece of input as it is read.
  platform::Workers scanner{{&scan_job, this}};

  Slot& slot(std::uint64_t k) { return slots[k % kAhead]; }
  Piece& piece(std::uint64_t i) { return pieces[i % kPieces]; }
  // Ends the scanning thread: what it has not begun is dropped, a wait of it
  // for room ends.
  void stop() {
    written.close();
    scanned.close();
    scanner.stop();
  }
};

// Scans piece k of the input: false when told to stop meanwhile.
bool scan_piece(Pipeline& pl, std::uint64_t k) {
  Slot& s = pl.slot(k);
  Piece& p = pl.piece(pl.filling);
  s.marks.clear();
  pl.scan.output_base = p.bytes.at;  // the scan's card ends: offsets in the file
  scan_marking(pl.scan, std::span<const std::uint8_t>(s.bytes, s.length), p.bytes, s.marks);
  p.bytes.card_ends.insert(p.bytes.card_ends.end(), pl.scan.card_ends.begin(), pl.scan.card_ends.end());
  pl.scan.card_ends.clear();
  s.cards = pl.scan.cards;
  s.piece = pl.filling;
  p.cut = write_now(pl.filling_at, p.bytes.held);
  s.cut = p.cut > 0;
  if (s.cut) {
    pl.filling_at += p.cut;
    // The next piece's room is free once the piece kPieces before it is
    // written; the program's thread only reads this one meanwhile.
    ++pl.filling;
    std::uint64_t free = 0;
    if (pl.filling >= kPieces && !pl.written.take(free)) return false;
    begin_after(pl.piece(pl.filling).bytes, p.bytes, p.cut);
  }
  return true;
}

void scan_job(void* context, std::uint64_t k) {
  Pipeline& pl = *static_cast<Pipeline*>(context);
  if (scan_piece(pl, k)) pl.scanned.put(k);
}

// Makes the polls of the marks in order: the index of the mark whose polls
// found ESC, or marks.size(). The polls the front end need not be asked for
// are taken at once.
std::size_t make_polls(const std::vector<PollMark>& marks, Count& count) {
  std::size_t i = 0;
  while (i < marks.size()) {
    const std::uint64_t quiet = platform::quiet_polls_left();
    std::uint64_t polls = 0;
    std::size_t j = i;
    while (j < marks.size() && polls + marks[j].polls <= quiet) polls += marks[j++].polls;
    if (polls > 0) {
      int key = 0;
      console::get_keys(polls, key);  // all quiet
    }
    if (j == marks.size()) break;
    count.found = marks[j].cards;
    if (poll_keys(count, marks[j].polls) != marks[j].polls) return j;
    i = j + 1;
  }
  return marks.size();
}

// The pieces of input read: up to the one that ended the file (or failed).
struct Reads {
  std::uint64_t count = 0;
  bool ended = false;
  bool failed = false;
  // Reads the next piece and hands it to the scanning thread.
  void next(Pipeline& pl, platform::File& in) {
    Slot& s = pl.slot(count);
    const long got = in.read(s.bytes, kChunk);
    if (got <= 0) {
      ended = true;
      failed = got < 0;
      return;
    }
    s.length = static_cast<std::size_t>(got);
    pl.scanner.hand_over(count++);
  }
};

// Where the scan stood when the pieces stopped coming.
struct Stop {
  std::uint64_t pending = 0;  // the output piece being gathered
  std::uint64_t cards = 0;
  bool escaped = false;
};

// Takes the pieces as they are scanned, in turn: their polls made, their
// output written, the next piece read; until the file ends, a poll finds ESC
// or a write fails. The scanning thread has ended on return.
Stop take_pieces(Pipeline& pl, platform::File& in, Output& out, Count& count, SalvageOutcome& outcome) {
  Reads reads;
  while (!reads.ended && reads.count < kAhead) reads.next(pl, in);
  Stop at;
  for (std::uint64_t k = 0;; ++k) {
    if (k == reads.count) {  // the file ended (or failed) here
      outcome.read_failed = reads.failed;
      break;
    }
    std::uint64_t scanned = 0;
    pl.scanned.take(scanned);  // k: the pieces are scanned in turn
    Slot& s = pl.slot(k);
    const std::size_t mark_at = make_polls(s.marks, count);
    if (mark_at < s.marks.size()) {
      // ESC: the scan goes back to the mark; nothing after it is kept.
      pl.stop();
      const PollMark& mark = s.marks[mark_at];
      Piece& p = pl.piece(s.piece);
      p.bytes.held = mark.out;
      keep_card_ends(p.bytes, p.bytes.at + mark.out);
      at.cards = mark.cards;
      at.pending = s.piece;
      at.escaped = true;
      break;
    }
    count.found = at.cards = s.cards;
    at.pending = s.piece;
    if (s.cut) {
      Piece& p = pl.piece(s.piece);
      if (!transfer::write(out, std::span<const std::uint8_t>(p.bytes.bytes.get(), p.cut), p.bytes.card_ends)) {
        pl.stop();
        break;
      }
      pl.written.put(s.piece);
      at.pending = s.piece + 1;  // begun by the scanning thread
    }
    if (!reads.ended) reads.next(pl, in);
  }
  pl.stop();
  return at;
}

// False when the thread cannot be started (nothing was read then).
bool scan_beside(platform::File& in, Output& out, transfer::Piece& signature, SalvageOutcome& outcome) {
  Pipeline pl;
  pl.scanner.start(1);
  if (pl.scanner.threads() == 0) return false;
  pl.input.resize(kAhead * kChunk + kPage);
  std::uint8_t* base = pl.input.data() + (kPage - reinterpret_cast<std::uintptr_t>(pl.input.data()) % kPage) % kPage;
  for (std::size_t i = 0; i < kAhead; ++i) pl.slots[i].bytes = base + i * kChunk;
  for (Piece& p : pl.pieces) transfer::start_piece(p.bytes, kPieceRoom);
  transfer::add(pl.pieces[0].bytes, std::span<const std::uint8_t>(signature.bytes.get(), signature.held));
  Count count;
  const Stop at = take_pieces(pl, in, out, count, outcome);

  // What the scan on one thread does once it stops.
  transfer::Piece& p = pl.piece(at.pending).bytes;
  // Writes the first n bytes of the piece.
  const auto flush = [&](std::size_t n) {
    if (!transfer::write(out, std::span<const std::uint8_t>(p.bytes.get(), n), p.card_ends)) return false;
    transfer::drop_front(p, n);
    return true;
  };
  if (const std::size_t n = at.escaped ? write_now(out.on_disk, p.held) : 0; n > 0) flush(n);
  count.found = at.cards;
  count.draw();
  if (at.escaped) clear_screen();
  if (!out.failed) {
    end_file(p);
    flush(p.held);
  }
  outcome.cards = at.cards;
  outcome.escaped = at.escaped;
  return true;
}

}  // namespace

SalvageOutcome salvage_box(const std::string& card_file, const std::string& transfer_file) {
  SalvageOutcome outcome;
  platform::File in;
  if (in.open(card_file, platform::OpenMode::read) != platform::kFileOk) {
    outcome.result = kSalvageOpenFailed;
    return outcome;
  }
  // Names are matched whatever their case, so "OLD.CRD.KTX" and "OLD.CRD.ktx"
  // can be one file: never empty the input by creating the output over it.
  if (platform::file_identity(transfer_file) == in.identity() && in.identity().valid) {
    outcome.result = kSalvageOpenFailed;
    return outcome;
  }
  std::array<std::uint8_t, transfer::kSignatureLineSize> signature{};
  const std::size_t n = transfer::encode_signature(signature, transfer::LineEnd::cr_lf);
  // An earlier transfer file of the name is replaced: cut to the length of
  // the signature, which the first write then covers.
  platform::File file;
  if (file.create_over(transfer_file, static_cast<long>(n)) != platform::kFileOk) {
    outcome.result = kSalvageOpenFailed;
    return outcome;
  }
  Output out;
  transfer::start_output(out, file);
  transfer::Piece bytes;
  transfer::start_piece(bytes, kLargestWrite + 2 * kChunk);
  transfer::add(bytes, std::span(signature).first(n));
  show_progress();

  // On one processor the two threads would only take turns.
  const bool one_thread = platform::usable_cores() < 2 || platform::salvage_on_one_thread();
  if (one_thread || !scan_beside(in, out, bytes, outcome)) scan_here(in, out, bytes, outcome);
  // A write that failed before the signature was whole leaves bytes of the
  // earlier file after it: the file ends where the bytes written end.
  if (out.failed && file.size() > static_cast<long>(out.on_disk)) file.truncate(static_cast<long>(out.on_disk));
  if (file.close() != platform::kFileOk) out.failed = true;
  outcome.whole = out.whole;
  outcome.write_failed = out.failed;
  return outcome;
}

}  // namespace salvage
