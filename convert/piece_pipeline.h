// A file conversion in pieces: the main thread reads the source in large
// pieces cut at line ends, worker threads convert the pieces (pure work over
// memory: no file, no console), and the main thread makes each piece's polls
// of the keyboard and writes its output in order while the next pieces are
// converted and read.
//
// Every file call stays on the main thread, in an order set by the input
// alone (a piece is read once the piece as many places before it is written),
// so the output, the fault layer's numbering of the calls and every way a
// conversion ends are the same whatever the number of workers and however
// they are scheduled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/output.h"
#include "platform/files.h"

namespace convert {

// What converting a piece of whole lines gave.
struct PieceResult {
  std::size_t consumed = 0;  // input bytes converted: all, unless the output filled up first
  std::size_t written = 0;   // output bytes
  std::uint64_t polls = 0;   // records or cards met, one poll of the keyboard each
  std::uint64_t cards = 0;   // cards written
  bool ended = false;        // a SUB ended the input in the piece
};

// Converts the lines of `input` (each ended by its LF, but for the input's
// last piece) into `output` while it has room for kOutputStep bytes more.
// Pure: called on any thread.
using ConvertPiece = PieceResult (*)(const void* context, std::span<const std::uint8_t> input,
                                     std::span<std::uint8_t> output);

// The keyboard polls: n polls in a row, stopping at a cancel key. Returns the
// empty polls (and others' keys) before it, n when none cancelled.
struct PollHook {
  void* context = nullptr;
  std::uint64_t (*poll)(void* context, std::uint64_t n) = nullptr;
};

// A line longer than a piece: its record or card read from the file after
// the held bytes, polled and written on the main thread the usual one-by-one
// way. `held` gets the bytes read past the line. Returns kLineDone to go on,
// or a result of conversion_job.h (kConverted once the input has ended).
inline constexpr int kLineDone = -1;
using LongLine = int (*)(const void* context, platform::File& source, std::vector<std::uint8_t>& held,
                         Output& target, const PollHook& polls, std::uint64_t& count);

struct PieceConversion {
  ConvertPiece convert = nullptr;
  LongLine long_line = nullptr;
  const void* context = nullptr;
};

struct PipelineShape {
  std::size_t piece = 256 * 1024;  // bytes read at a time (at least 2 * kOutputStep)
  int workers = 1;                 // 0: the main thread converts the pieces itself
};

// The shape the programs use: a worker for each core but the main thread's.
PipelineShape default_shape();

// Converts the source from its position on, after the `held` bytes already
// read from it, into the target. Results: those of conversion_job.h; `count`
// gets the cards written.
int convert_in_pieces(const PieceConversion& conversion, const PipelineShape& shape, platform::File& source,
                      std::span<const std::uint8_t> held, Output& target, const PollHook& polls,
                      std::uint64_t& count);

// The keyboard polls of the programs: keys other than ESC and Alt-F10 are
// read and dropped.
PollHook console_polls();

}  // namespace convert
