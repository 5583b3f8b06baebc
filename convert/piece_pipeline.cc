#include "convert/piece_pipeline.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "console/screen.h"
#include "convert/conversion_job.h"
#include "convert/shared_routines.h"
#include "platform/large_memory.h"
#include "transfer/transfer_format.h"

namespace convert {

namespace {

// Pieces read and not yet written. A fixed number, so the order of the file
// calls does not depend on the number of workers: the piece kPieces places
// after one is read once that one is written.
constexpr std::size_t kPieces = 8;
// The workers: at most as many as can be busy while the main thread reads and
// writes two of the pieces.
constexpr int kMostWorkers = static_cast<int>(kPieces) - 2;

enum class Kind : std::uint8_t {
  lines,        // whole lines, more pieces follow
  last,         // the rest of the input, up to its end
  read_failed,  // whole lines, then a read failed
  long_line,    // no line end in a whole piece: the line is longer than a piece
};

struct Slot {
  std::uint8_t* input = nullptr;
  std::size_t size = 0;   // bytes held
  std::size_t lines = 0;  // of them, those converted as the piece
  Kind kind = Kind::lines;
  std::uint8_t* output = nullptr;
  PieceResult result;
};

std::size_t output_room(std::size_t piece) { return piece + piece / 2 + kOutputStep; }

// How long an idle worker (or the main thread waiting for a piece) keeps
// looking before it sleeps. A worker still looking takes the next piece
// without the main thread's system call to wake it; a longer look takes CPU
// time from the main thread on a busy machine.
constexpr auto kSpin = std::chrono::microseconds(50);

// Looks until `ready` holds; once kSpin has gone by, `before_sleep` is called,
// the thread sleeps on `word` (woken by a notify once it changes) and
// `after_sleep` is called.
template <typename Ready, typename BeforeSleep, typename AfterSleep>
void wait_for(const std::atomic<std::uint32_t>& word, Ready&& ready, BeforeSleep&& before_sleep,
              AfterSleep&& after_sleep) {
  auto until = std::chrono::steady_clock::now() + kSpin;
  for (int n = 0; !ready(); ++n) {
    if ((n & 63) != 63) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      continue;
    }
    if (std::chrono::steady_clock::now() < until) continue;
    const std::uint32_t seen = word.load();
    before_sleep();
    if (!ready()) word.wait(seen);
    after_sleep();
    until = std::chrono::steady_clock::now() + kSpin;
  }
}

// The pieces are jobs, numbered in the order they are queued and taken in
// that order. A worker is busy, looking for a job or asleep; a job queued
// while none is looking wakes a sleeping one. The main thread waiting for a
// job converts those nobody has taken, so it never waits on a worker that
// could not be started.
class Workers {
 public:
  Workers(const PieceConversion& conversion, std::span<Slot> slots, std::size_t room, int wanted)
      : conversion_(conversion), slots_(slots), room_(room), wanted_(wanted) {}
  ~Workers() {
    stopping_.store(true);
    wake_.fetch_add(1);
    wake_.notify_all();
    if (!first_started_) return;
    pthread_join(first_, nullptr);
    // The first worker's starts are seen once it has ended.
    for (int i = 0; i < helpers_started_; ++i) pthread_join(helpers_[static_cast<std::size_t>(i)], nullptr);
  }

  // Starts the workers (once): the main thread starts the first, which
  // starts the others, so the main thread pays for one.
  void start() {
    if (first_started_ || wanted_ == 0) return;
    looking_.fetch_add(1);
    first_started_ = pthread_create(&first_, nullptr, &Workers::run_first, this) == 0;
    // Without it the main thread converts what no worker takes.
    if (!first_started_) looking_.fetch_sub(1);
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void submit(std::size_t slot) {
    const std::uint32_t job = queued_.load(std::memory_order_relaxed);
    jobs_[job % kPieces] = slot;
    expected_[slot] = job + 1;
    queued_.store(job + 1);
    wake_.fetch_add(1);
    if (looking_.load() == 0 && sleeping_.load() != 0) wake_.notify_one();
  }

  void wait(std::size_t slot) {
    const std::uint32_t want = expected_[slot];
    // Until its piece is done the main thread converts the pieces no worker
    // has taken yet: this one, or a later one while every worker is busy and
    // more wait (too few cores for the workers), rather than wait. It sleeps
    // only while a worker has its piece.
    std::uint32_t job = 0;
    const auto can_take = [&] {
      job = taken_.load();
      const std::uint32_t queued = queued_.load(std::memory_order_relaxed);
      if (job == queued) return false;
      if (job == want - 1) return true;
      return queued - job >= 2 && looking_.load() == 0 && sleeping_.load() == 0;
    };
    for (;;) {
      wait_for(
          done_[slot], [&] { return done_[slot].load() == want || can_take(); },
          [&] { main_sleeping_.fetch_add(1); }, [&] { main_sleeping_.fetch_sub(1); });
      if (done_[slot].load() == want) return;
      if (!taken_.compare_exchange_strong(job, job + 1)) continue;
      const std::size_t other = jobs_[job % kPieces];
      convert_slot(other);
      done_[other].store(job + 1);
    }
  }

  void convert_slot(std::size_t i) {
    Slot& s = slots_[i];
    s.result = conversion_.convert(conversion_.context, std::span(s.input, s.lines), std::span(s.output, room_));
  }

 private:
  static void* run_first(void* self) {
    auto& w = *static_cast<Workers*>(self);
    while (w.helpers_started_ < w.wanted_ - 1) {
      w.looking_.fetch_add(1);
      if (pthread_create(&w.helpers_[static_cast<std::size_t>(w.helpers_started_)], nullptr, &Workers::run, self) != 0) {
        w.looking_.fetch_sub(1);  // done without
        break;
      }
      ++w.helpers_started_;
    }
    w.work();
    return nullptr;
  }
  static void* run(void* self) {
    static_cast<Workers*>(self)->work();
    return nullptr;
  }
  // Counted as looking from its start on.
  void work() {
    for (;;) {
      std::uint32_t job = 0;
      wait_for(
          wake_,
          [&] {
            job = taken_.load();
            return stopping_.load() || job != queued_.load();
          },
          [&] {
            sleeping_.fetch_add(1);
            looking_.fetch_sub(1);
          },
          [&] {
            looking_.fetch_add(1);
            sleeping_.fetch_sub(1);
          });
      if (stopping_.load()) return;
      if (!taken_.compare_exchange_weak(job, job + 1)) continue;
      looking_.fetch_sub(1);
      const std::size_t slot = jobs_[job % kPieces];
      convert_slot(slot);
      looking_.fetch_add(1);
      done_[slot].store(job + 1);
      if (main_sleeping_.load() != 0) done_[slot].notify_one();
    }
  }

  const PieceConversion& conversion_;
  std::span<Slot> slots_;
  std::size_t room_;
  const int wanted_;
  pthread_t first_{};
  bool first_started_ = false;
  std::array<pthread_t, kMostWorkers - 1> helpers_{};  // started by the first worker
  int helpers_started_ = 0;
  std::array<std::size_t, kPieces> jobs_{};        // the slot of each queued job, by job number
  std::array<std::uint32_t, kPieces> expected_{};  // main thread: the job number + 1 of each slot's job
  std::atomic<std::uint32_t> queued_{0};
  std::atomic<std::uint32_t> taken_{0};
  std::atomic<std::uint32_t> wake_{0};  // changes whenever there is news for the workers
  std::atomic<std::uint32_t> looking_{0};
  std::atomic<std::uint32_t> sleeping_{0};
  std::atomic<std::uint32_t> main_sleeping_{0};
  std::array<std::atomic<std::uint32_t>, kPieces> done_{};  // per slot: its last job's number + 1 once done
  std::atomic<bool> stopping_{false};
};

const std::uint8_t* last_line_end(const std::uint8_t* p, std::size_t n) {
  return static_cast<const std::uint8_t*>(memrchr(p, transfer::kLineFeed, n));
}

class Pipeline {
 public:
  Pipeline(const PieceConversion& conversion, const PipelineShape& shape, platform::File& source,
           std::span<const std::uint8_t> held, Output& target, const PollHook& polls)
      : conversion_(conversion),
        piece_(std::max(shape.piece, 2 * kOutputStep)),
        room_(output_room(piece_)),
        source_(source),
        target_(target),
        polls_(polls),
        workers_(conversion, slots_, room_, std::clamp(shape.workers, 0, kMostWorkers)) {
    mapped_ = memory_.map(kPieces * (piece_ + room_));
    for (std::size_t i = 0; mapped_ && i < kPieces; ++i) {
      slots_[i].input = memory_.data() + i * (piece_ + room_);
      slots_[i].output = slots_[i].input + piece_;
    }
    carry_.reserve(piece_);
    carry_.assign(held.begin(), held.end());
  }

  int run(std::uint64_t& count) {
    count = 0;
    // No memory for the pieces: the conversion fails as a write would.
    if (!mapped_) return kWriteFailed;
    for (;;) {
      fill();
      if (done_ == read_) return kConverted;  // the input ended after a piece
      Slot& s = slots_[done_ % kPieces];
      ++done_;
      if (s.kind == Kind::long_line) {
        carry_.insert(carry_.begin(), s.input, s.input + s.size);
        const int r = conversion_.long_line(conversion_.context, source_, carry_, target_, polls_, count);
        if (r != kLineDone) return r;
        long_waiting_ = false;
        continue;
      }
      workers_.wait(static_cast<std::size_t>(&s - slots_.data()));
      if (const int r = finish(s, count); r != kLineDone) return r;
      if (s.result.ended || s.kind == Kind::last) return kConverted;
      if (s.kind == Kind::read_failed) return kReadFailed;
    }
  }

 private:
  // Reads pieces into the free slots while the input lasts: each starts with
  // the bytes after the last line end of the one before. A piece without a
  // line end waits for the pieces before it to be written.
  void fill() {
    while (!input_done_ && !long_waiting_ && read_ - done_ < kPieces) {
      const std::size_t i = read_ % kPieces;
      Slot& s = slots_[i];
      ++read_;
      // The bytes held come first (more than a piece only after a long line).
      const std::size_t from_carry = std::min(carry_.size(), piece_);
      std::memcpy(s.input, carry_.data(), from_carry);
      carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(from_carry));
      bool failed = false;
      const std::size_t wanted = piece_ - from_carry;
      const std::size_t got =
          wanted == 0 ? 0 : platform::read_full(source_, std::span(s.input + from_carry, wanted), failed);
      s.size = from_carry + got;
      const std::uint8_t* lf = last_line_end(s.input, s.size);
      const std::size_t whole = lf == nullptr ? 0 : static_cast<std::size_t>(lf + 1 - s.input);
      if (failed) {
        input_done_ = true;
        // The bytes after the last line end are read as at the end of the
        // input when a SUB ends it there; otherwise the failed read comes
        // once the lines before them are converted.
        const bool sub = std::memchr(s.input + whole, transfer::kEndOfFile, s.size - whole) != nullptr;
        s.kind = sub ? Kind::last : Kind::read_failed;
        s.lines = sub ? s.size : whole;
      } else if (got < wanted) {
        input_done_ = true;
        s.kind = Kind::last;
        s.lines = s.size;
      } else if (lf == nullptr) {
        long_waiting_ = true;
        s.kind = Kind::long_line;
        continue;
      } else {
        s.kind = Kind::lines;
        s.lines = whole;
        carry_.insert(carry_.begin(), s.input + whole, s.input + s.size);
        // An input of one piece is converted on this thread.
        workers_.start();
      }
      workers_.submit(i);
    }
  }

  // The piece's polls, then its output written; the part of it that found no
  // room in the output is converted here, a part at a time.
  int finish(Slot& s, std::uint64_t& count) {
    for (;;) {
      const PieceResult& r = s.result;
      if (polls_.poll(polls_.context, r.polls) != r.polls) return kCancelled;
      if (!write_out(target_, std::span(s.output, r.written))) return kWriteFailed;
      count += r.cards;
      if (r.consumed == s.lines || r.ended) return kLineDone;
      std::memmove(s.input, s.input + r.consumed, s.lines - r.consumed);
      s.lines -= r.consumed;
      s.size -= r.consumed;
      workers_.convert_slot(static_cast<std::size_t>(&s - slots_.data()));
    }
  }

  const PieceConversion& conversion_;
  const std::size_t piece_;
  const std::size_t room_;
  platform::LargeMemory memory_;
  bool mapped_ = false;
  std::array<Slot, kPieces> slots_{};
  platform::File& source_;
  Output& target_;
  const PollHook& polls_;
  std::vector<std::uint8_t> carry_;  // the bytes of the next piece read already
  std::uint64_t read_ = 0;           // pieces read
  std::uint64_t done_ = 0;           // pieces taken out
  bool input_done_ = false;
  bool long_waiting_ = false;
  Workers workers_;  // last: stopped and joined before the slots go
};

}  // namespace

PipelineShape default_shape() {
  // The main thread reads, writes and polls; the conversion goes on the
  // workers beside it, one for each other core: hardware_concurrency's count
  // (0 when it cannot tell), or fewer when the process may run on fewer
  // (a container, taskset). With one processor there is none: a worker there
  // only takes turns with the main thread, and the main thread converts each
  // piece itself when it comes to it (the same output, the same file calls).
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) < cores) cores = CPU_COUNT(&allowed);
  PipelineShape shape;
  shape.workers = std::clamp(cores - 1, 0, kMostWorkers);
  return shape;
}

int convert_in_pieces(const PieceConversion& conversion, const PipelineShape& shape, platform::File& source,
                      std::span<const std::uint8_t> held, Output& target, const PollHook& polls,
                      std::uint64_t& count) {
  Pipeline pipeline(conversion, shape, source, held, target, polls);
  return pipeline.run(count);
}

PollHook console_polls() {
  PollHook hook;
  hook.poll = [](void*, std::uint64_t n) -> std::uint64_t {
    std::uint64_t done = 0;
    while (done < n) {
      int key = 0;
      done += console::get_keys(n - done, key);
      if (done == n) break;
      if (is_cancel(key)) return done;
      ++done;
    }
    return n;
  };
  return hook;
}

}  // namespace convert
