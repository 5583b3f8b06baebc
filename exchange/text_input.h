// The bytes of an input file (or of memory, for tests and fuzzing), read
// front to back through one buffer, with the line number of the next byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/files.h"

namespace exchange {

inline constexpr std::size_t kInputBufferSize = 64 * 1024;
// The most bytes a reader keeps of one record; the rest of a longer record is
// read past and the record refused.
inline constexpr std::size_t kMaxRecordBytes = 64 * 1024;

struct TextInput {
  platform::File* file = nullptr;  // null: only `memory` is read
  std::span<const std::uint8_t> memory;
  std::vector<std::uint8_t> buffer;
  std::size_t at = 0;
  std::size_t filled = 0;
  bool ended = false;
  bool read_failed = false;
  long line = 1;  // of the next byte
};

void start_input(TextInput& input, platform::File& file);
void start_input(TextInput& input, std::span<const std::uint8_t> bytes);

// The next byte without taking it, or -1 at the end of the input.
int peek_byte(TextInput& input);
// Takes the next byte (counting lines at LF), or -1 at the end.
int take_byte(TextInput& input);
// Skips a UTF-8 byte order mark at the start.
void skip_byte_order_mark(TextInput& input);

}  // namespace exchange
