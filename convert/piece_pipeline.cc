#include "convert/piece_pipeline.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "console/screen.h"
#include "convert/conversion_job.h"
#include "convert/shared_routines.h"
#include "platform/large_memory.h"
#include "platform/threads.h"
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

// The pieces are jobs for the workers, taken in the order they are queued;
// the main thread waits for each piece's job in turn. Without workers (none
// asked for, none could start, or an input of one piece) the main thread
// converts a piece as it queues it.
class PieceWorkers {
 public:
  PieceWorkers(const PieceConversion& conversion, std::span<Slot> slots, std::size_t room, int wanted)
      : conversion_(conversion), slots_(slots), room_(room), wanted_(wanted), workers_({&PieceWorkers::run, this}) {}
  PieceWorkers(const PieceWorkers&) = delete;
  PieceWorkers& operator=(const PieceWorkers&) = delete;

  // Starts the workers (once).
  void start() { workers_.start(wanted_); }
  void submit(std::size_t slot) { workers_.hand_over(slot); }
  // Until the slot's piece is converted.
  void wait(std::size_t slot) {
    bool converted = false;
    done_[slot].take(converted);
  }
  void convert_slot(std::size_t i) {
    Slot& s = slots_[i];
    s.result = conversion_.convert(conversion_.context, std::span(s.input, s.lines), std::span(s.output, room_));
  }

 private:
  static void run(void* self, std::uint64_t slot) {
    auto& w = *static_cast<PieceWorkers*>(self);
    w.convert_slot(static_cast<std::size_t>(slot));
    w.done_[slot].put(true);
  }

  const PieceConversion& conversion_;
  std::span<Slot> slots_;
  std::size_t room_;
  const int wanted_;
  // Per slot: its piece converted (a slot has one job at a time).
  std::array<platform::HandOff<bool, 1>, kPieces> done_;
  platform::Workers workers_;  // last: stopped and joined first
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
  PieceWorkers workers_;  // last: stopped and joined before the slots go
};

}  // namespace

PipelineShape default_shape() {
  // The main thread reads, writes and polls; the conversion goes on the
  // workers beside it, one for each other processor the process may run on.
  // With one processor there is none: a worker there
  // only takes turns with the main thread, and the main thread converts each
  // piece itself when it comes to it (the same output, the same file calls).
  PipelineShape shape;
  shape.workers = std::clamp(platform::usable_cores() - 1, 0, kMostWorkers);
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
  hook.poll = [](void*, std::uint64_t n) { return console::poll_for_stop(n, is_cancel); };
  return hook;
}

}  // namespace convert
