#include "salvage/salvage_run.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/screen.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "salvage/card_scan.h"
#include "salvage/salvage_screens.h"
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
  std::uint64_t done = 0;
  while (done < n) {
    int key = 0;
    done += console::get_keys(n - done, key);
    if (done == n) break;
    if (key == console::kEscape) return done;
    ++done;
  }
  return n;
}

// The transfer file. Every write is checked and the bytes on disk are counted,
// so a failure still tells how many cards are whole.
struct Output {
  platform::File file;
  std::uint64_t on_disk = 0;
  bool failed = false;
  // Writes the bytes; after a failure, the count of the bytes that reached the file.
  bool write(std::span<const std::uint8_t> bytes, std::size_t& written) {
    written = 0;
    if (failed) return false;
    if (bytes.empty()) return true;
    const long n = file.write(bytes.data(), bytes.size());
    if (n > 0) written = static_cast<std::size_t>(n);
    on_disk += written;
    if (written != bytes.size()) failed = true;
    return !failed;
  }
};

// Bytes written before a failure: the cards whole among those pieces, whose
// ends are offsets into the bytes written.
std::uint64_t whole_among(std::uint64_t complete_before, const std::vector<std::uint64_t>& card_ends, std::size_t written) {
  return complete_before +
         static_cast<std::uint64_t>(std::upper_bound(card_ends.begin(), card_ends.end(), written) - card_ends.begin());
}

// ---- The scan on the program's one thread ----

void scan_here(platform::File& in, Output& out, std::vector<std::uint8_t>& bytes, SalvageOutcome& outcome) {
  CardScan scan;
  Count count;
  std::vector<std::uint8_t> chunk(kChunk);
  ScanHooks hooks;
  hooks.context = &count;
  hooks.poll = [](void* context, std::uint64_t n) { return poll_keys(*static_cast<Count*>(context), n); };
  hooks.on_card = [](void* context, std::uint64_t found) { static_cast<Count*>(context)->found = found; };
  // Writes the first n bytes gathered.
  const auto flush = [&](std::size_t n) {
    std::size_t written = 0;
    if (out.write(std::span(bytes).first(n), written)) {
      output_taken(scan, n);
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      return true;
    }
    outcome.whole = whole_cards(scan, scan.output_base + written);
    return false;
  };
  for (;;) {
    const long got = in.read(chunk.data(), chunk.size());
    // A failed read ends the scan like the end of the file, but is told.
    if (got < 0) outcome.read_failed = true;
    if (got <= 0) break;
    scan_bytes(scan, std::span(chunk).first(static_cast<std::size_t>(got)), bytes, hooks);
    if (const std::size_t n = write_now(out.on_disk, bytes.size()); n > 0 && !flush(n)) break;
    if (scan.stopped) break;
  }
  count.draw();
  if (scan.stopped) clear_screen();
  if (!out.failed) {
    bytes.push_back(transfer::kEndOfFile);
    flush(bytes.size());
  }
  outcome.cards = scan.cards;
  if (!out.failed) outcome.whole = scan.complete;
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
// leaves up to kAhead pieces read ahead unused. When the scanning thread
// falls behind for long (it gets no processor on a busy machine), the
// program's thread takes the scan over from the next piece on, reading and
// writing as before. KARTOS_SALVAGE_THREADS=1 keeps the scan on the
// program's thread.

constexpr std::size_t kAhead = 16;  // pieces of input, read ahead of the scan
constexpr std::size_t kPieces = 3;  // output pieces: one written, one filled, one to spare
constexpr std::size_t kPage = 4096;  // input buffers start on a page: the kernel copies into them faster
// The longest the program's thread waits for a piece before it takes the
// scan over (a piece takes some 20 us to scan).
constexpr std::chrono::microseconds kTakeOver{2000};

// A count one thread raises and the other waits on: a short spin, then a sleep.
class Signal {
 public:
  void raise() {
    value_.fetch_add(1, std::memory_order_seq_cst);
    if (sleeping_.load(std::memory_order_seq_cst)) value_.notify_one();
  }
  // Waits until ready() holds; ready reads what the other thread published
  // before it raised the signal.
  template <class Ready>
  void wait(Ready ready) {
    for (;;) {
      const std::uint64_t seen = value_.load(std::memory_order_seq_cst);
      if (ready()) return;
      // A thread put to sleep can take long to wake (a virtual processor
      // left idle in particular), longer than most waits here last: look
      // again for up to a few milliseconds first, past a short spin giving
      // the processor up each time (the other thread may be waiting for it).
      bool changed = false;
      const auto start = std::chrono::steady_clock::now();
      while (!changed) {
        for (int i = 0; i < 64 && !changed; ++i) {
          pause();
          changed = value_.load(std::memory_order_acquire) != seen;
        }
        if (changed) break;
        const auto spent = std::chrono::steady_clock::now() - start;
        if (spent > kLookTime) break;
        if (spent > kSpinTime) sched_yield();
      }
      if (changed) continue;
      sleeping_.store(true, std::memory_order_seq_cst);
      if (value_.load(std::memory_order_seq_cst) == seen && !ready()) value_.wait(seen, std::memory_order_seq_cst);
      sleeping_.store(false, std::memory_order_relaxed);
    }
  }
  // Waits as wait does but for no longer than limit, never asleep: whether
  // ready() holds.
  template <class Ready>
  bool wait_for(Ready ready, std::chrono::microseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (ready()) return true;
      for (int i = 0; i < 64; ++i) pause();
      const auto spent = std::chrono::steady_clock::now() - start;
      if (spent > limit) return ready();
      if (spent > kSpinTime) sched_yield();
    }
  }

 private:
  static constexpr std::chrono::microseconds kSpinTime{20};
  static constexpr std::chrono::microseconds kLookTime{2000};
  static void pause() {
#if defined(__SSE2__)
    _mm_pause();
#endif
  }
  std::atomic<std::uint64_t> value_{0};
  std::atomic<bool> sleeping_{false};
};

// One piece of input and what the scan made of it.
struct Slot {
  std::uint8_t* bytes = nullptr;  // kChunk bytes, page-aligned
  std::size_t length = 0;
  std::vector<PollMark> marks;  // offsets into the output piece's bytes
  std::uint64_t cards = 0;      // after the piece
  std::uint64_t complete = 0;
  std::uint64_t piece = 0;      // the output piece it went into
  bool cut = false;             // that piece is to be written after this one
};

// Output gathered for one write.
struct Piece {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint64_t> card_ends;  // offsets into bytes where whole cards end
  std::uint64_t complete_before = 0;
  std::size_t cut = 0;  // the bytes written; the rest begins the next piece
};

// The next piece begins with the bytes of p after its first n.
void begin_after(Piece& next, const Piece& p, std::size_t n) {
  next.bytes.assign(p.bytes.begin() + static_cast<std::ptrdiff_t>(n), p.bytes.end());
  next.card_ends.clear();
  next.complete_before = p.complete_before;
  for (const std::uint64_t end : p.card_ends) {
    if (end <= n)
      ++next.complete_before;
    else
      next.card_ends.push_back(end - n);
  }
}

struct Pipeline {
  // The scan's state: the scanning thread's, until it has ended.
  CardScan scan;
  std::uint64_t filling = 0;  // the output piece the scan fills
  std::uint64_t filling_at = 0;  // where that piece goes in the file
  std::vector<std::uint8_t> input;
  std::array<Slot, kAhead> slots;
  std::array<Piece, kPieces> pieces;
  // Set by the program's thread, then `to_scan` raised.
  std::atomic<std::uint64_t> read{0};      // pieces of input ready
  std::atomic<std::uint64_t> released{0};  // output pieces written (or given up)
  std::atomic<bool> stop{false};
  std::atomic<bool> hand_over{false};  // the scan goes over to the program's thread
  Signal to_scan;
  // Set by the scanning thread, then `to_main` raised.
  std::atomic<std::uint64_t> scanned{0};
  Signal to_main;

  Slot& slot(std::uint64_t k) { return slots[k % kAhead]; }
  Piece& piece(std::uint64_t i) { return pieces[i % kPieces]; }
};

// Scans piece k of the input: false when told to stop meanwhile.
bool scan_piece(Pipeline& pl, std::uint64_t k) {
  Slot& s = pl.slot(k);
  Piece& p = pl.piece(pl.filling);
  s.marks.clear();
  scan_marking(pl.scan, std::span<const std::uint8_t>(s.bytes, s.length), p.bytes, s.marks);
  p.card_ends.insert(p.card_ends.end(), pl.scan.card_ends.begin(), pl.scan.card_ends.end());
  pl.scan.card_ends.clear();
  s.cards = pl.scan.cards;
  s.complete = pl.scan.complete;
  s.piece = pl.filling;
  p.cut = write_now(pl.filling_at, p.bytes.size());
  s.cut = p.cut > 0;
  if (s.cut) {
    pl.filling_at += p.cut;
    // The next piece's room is free once the piece kPieces before it is
    // written; the program's thread only reads this one meanwhile. (It has
    // written every piece before this one when it scans itself.)
    ++pl.filling;
    pl.to_scan.wait([&] { return pl.stop.load() || pl.released.load() + kPieces > pl.filling; });
    if (pl.stop.load()) return false;
    begin_after(pl.piece(pl.filling), p, p.cut);
  }
  pl.scanned.store(k + 1, std::memory_order_release);
  return true;
}

void* scan_thread(void* context) {
  Pipeline& pl = *static_cast<Pipeline*>(context);
  for (std::uint64_t k = 0;; ++k) {
    pl.to_scan.wait([&] { return pl.stop.load() || pl.hand_over.load() || pl.read.load() > k; });
    if (pl.stop.load() || pl.hand_over.load() || !scan_piece(pl, k)) break;
    pl.to_main.raise();
  }
  return nullptr;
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

// Starts the scanning thread on a processor other than this thread's one: a
// new thread starts beside the one that made it, and the two would take turns
// on one processor until the system moves one of them.
bool start_scanning_thread(pthread_t& thread, Pipeline* pl) {
  cpu_set_t cpus;
  const int here = sched_getcpu();
  if (here >= 0 && sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_ISSET(here, &cpus) && CPU_COUNT(&cpus) > 1) {
    CPU_CLR(here, &cpus);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
      const bool started = pthread_attr_setaffinity_np(&attributes, sizeof cpus, &cpus) == 0 &&
                           pthread_create(&thread, &attributes, scan_thread, pl) == 0;
      pthread_attr_destroy(&attributes);
      if (started) return true;
    }
  }
  return pthread_create(&thread, nullptr, scan_thread, pl) == 0;
}

// False when the thread cannot be started (nothing was read then).
bool scan_beside(platform::File& in, Output& out, std::vector<std::uint8_t>& signature, SalvageOutcome& outcome) {
  Pipeline pl;
  pl.input.resize(kAhead * kChunk + kPage);
  std::uint8_t* base = pl.input.data() + (kPage - reinterpret_cast<std::uintptr_t>(pl.input.data()) % kPage) % kPage;
  for (std::size_t i = 0; i < kAhead; ++i) pl.slots[i].bytes = base + i * kChunk;
  for (Piece& p : pl.pieces) p.bytes.reserve(kLargestWrite + 2 * kChunk);
  pl.pieces[0].bytes = std::move(signature);
  pthread_t thread;
  if (!start_scanning_thread(thread, &pl)) {
    signature = std::move(pl.pieces[0].bytes);
    return false;
  }
  // KARTOS_SALVAGE_TAKE_OVER=N: the scan is taken over at piece N, as if the
  // scanning thread had fallen behind there (for tests).
  const char* take_over = std::getenv("KARTOS_SALVAGE_TAKE_OVER");
  const std::uint64_t take_over_at =
      take_over != nullptr && *take_over != 0 ? std::strtoull(take_over, nullptr, 10) : ~std::uint64_t{0};
  bool joined = false, handing_over = false;
  const auto end_thread = [&] {
    if (joined) return;
    pl.stop.store(true);
    pl.to_scan.raise();
    pthread_join(thread, nullptr);
    joined = true;
  };

  // The pieces of input read: up to the one that ended the file (or failed).
  std::uint64_t reads = 0;
  bool ended = false, read_failed = false;
  const auto read_piece = [&] {
    Slot& s = pl.slot(reads);
    const long got = in.read(s.bytes, kChunk);
    if (got <= 0) {
      ended = true;
      read_failed = got < 0;
      return;
    }
    s.length = static_cast<std::size_t>(got);
    pl.read.store(++reads);
    pl.to_scan.raise();
  };
  while (!ended && reads < kAhead) read_piece();

  Count count;
  std::uint64_t pending = 0;  // the output piece being gathered
  std::uint64_t cards = 0, complete = 0;
  bool stopped = false;
  for (std::uint64_t k = 0;; ++k) {
    if (k == reads) {  // the file ended (or failed) here
      outcome.read_failed = read_failed;
      break;
    }
    const auto scanned = [&] { return pl.scanned.load(std::memory_order_acquire) > k; };
    if (!joined && !handing_over && (k == take_over_at || !pl.to_main.wait_for(scanned, kTakeOver))) {
      // The scanning thread has had no processor for long (a busy machine):
      // it ends after the piece it is at, and the scan goes on here.
      pl.hand_over.store(true);
      pl.to_scan.raise();
      handing_over = true;
    }
    // The pieces it has scanned are taken as they are. It can be waiting for
    // room to scan a later one (room this thread gives as it writes), so it is
    // joined only at the first piece it has not scanned: by then every piece
    // before is written and it can end the one it is at.
    if (handing_over && !joined && !scanned()) {
      pthread_join(thread, nullptr);
      joined = true;
    }
    if (joined && !scanned()) scan_piece(pl, k);
    Slot& s = pl.slot(k);
    const std::size_t at = make_polls(s.marks, count);
    if (at < s.marks.size()) {
      // ESC: the scan goes back to the mark; nothing after it is kept.
      end_thread();
      const PollMark& mark = s.marks[at];
      Piece& p = pl.piece(s.piece);
      p.bytes.resize(mark.out);
      p.card_ends.resize(static_cast<std::size_t>(mark.complete - p.complete_before));
      cards = mark.cards;
      complete = mark.complete;
      pending = s.piece;
      stopped = true;
      break;
    }
    count.found = cards = s.cards;
    complete = s.complete;
    pending = s.piece;
    if (s.cut) {
      Piece& p = pl.piece(s.piece);
      std::size_t written = 0;
      if (!out.write(std::span(p.bytes).first(p.cut), written)) {
        end_thread();
        outcome.whole = whole_among(p.complete_before, p.card_ends, written);
        break;
      }
      pl.released.store(s.piece + 1);
      pl.to_scan.raise();
      pending = s.piece + 1;  // begun by the scanning thread
    }
    if (!ended) read_piece();
  }
  if (!stopped && !out.failed) end_thread();

  // What the scan on one thread does once it stops.
  Piece& p = pl.piece(pending);
  // Writes the first n bytes of the piece.
  const auto flush = [&](std::size_t n) {
    std::size_t written = 0;
    if (out.write(std::span(p.bytes).first(n), written)) {
      Piece rest;
      begin_after(rest, p, n);
      p = std::move(rest);
      return true;
    }
    outcome.whole = whole_among(p.complete_before, p.card_ends, written);
    return false;
  };
  if (const std::size_t n = stopped ? write_now(out.on_disk, p.bytes.size()) : 0; n > 0) flush(n);
  count.found = cards;
  count.draw();
  if (stopped) clear_screen();
  if (!out.failed) {
    p.bytes.push_back(transfer::kEndOfFile);
    flush(p.bytes.size());
  }
  outcome.cards = cards;
  if (!out.failed) outcome.whole = complete;
  outcome.escaped = stopped;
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
  Output out;
  if (out.file.create_over(transfer_file, static_cast<long>(n)) != platform::kFileOk) {
    outcome.result = kSalvageOpenFailed;
    return outcome;
  }
  std::vector<std::uint8_t> bytes(signature.begin(), signature.begin() + static_cast<std::ptrdiff_t>(n));
  bytes.reserve(kLargestWrite + 2 * kChunk);
  show_progress();

  // On one processor the two threads would only take turns.
  const char* threads = std::getenv("KARTOS_SALVAGE_THREADS");
  cpu_set_t cpus;
  const bool one_processor = sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 2;
  const bool one_thread = one_processor || (threads != nullptr && std::strcmp(threads, "1") == 0);
  if (one_thread || !scan_beside(in, out, bytes, outcome)) scan_here(in, out, bytes, outcome);
  // A write that failed before the signature was whole leaves bytes of the
  // earlier file after it: the file ends where the bytes written end.
  if (out.failed && out.file.size() > static_cast<long>(out.on_disk)) out.file.truncate(static_cast<long>(out.on_disk));
  if (out.file.close() != platform::kFileOk) out.failed = true;
  outcome.write_failed = out.failed;
  return outcome;
}

}  // namespace salvage
