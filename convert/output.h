// A converted file's bytes, written in large pieces. Every write is checked,
// so a failure anywhere in a conversion is seen and reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/files.h"
#include "transfer/transfer_output.h"

namespace convert {

inline constexpr std::size_t kOutputChunk = 256 * 1024;
// The most bytes one step may add through `room` (a text line or a record).
inline constexpr std::size_t kOutputStep = 4096;

struct Output {
  platform::File file;
  transfer::Output written;
  // Room for kOutputChunk + kOutputStep bytes, left uninitialised, so only
  // the pages written are ever touched (a conversion in pieces writes its
  // pieces straight from their own memory).
  transfer::Piece held;
};

// Creates the file as a new one that takes its name at finish_output (the
// fault rules and the trace know it by that name); until then an old file of
// the name stays as it was. False when it cannot be created (also for a name
// that is not a regular file, or an old file that may not be written).
bool create_output(Output& out, const std::string& name);
// Adds bytes; a full piece is written at once. False once a write failed.
bool append(Output& out, std::span<const std::uint8_t> bytes);
// Room for at most kOutputStep bytes after those held, to be filled in place
// and then counted by `commit`.
inline std::uint8_t* room(Output& out) { return transfer::room(out.held); }
// Counts n bytes written at `room`; a full piece is written at once. False
// once a write failed.
bool commit(Output& out, std::size_t n);
// Writes what is held, then the bytes as they are in one write: false once
// a write failed.
bool write_out(Output& out, std::span<const std::uint8_t> bytes);
// Writes what is held, closes the file and gives it its name: false when any
// write, the close or the rename failed (the new file is then gone). Closing
// the file before this discards it.
bool finish_output(Output& out);

}  // namespace convert
