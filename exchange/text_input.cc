/*
 * Hands out input one byte at a time, from a file through a refilled buffer or straight from
 * memory. start_input sets up either source; after that take_byte advances over what peek_byte
 * finds, and only peek_byte refills. Both sources share the offsets at and filled.
 */
#include "exchange/text_input.h"

namespace exchange {

void start_input(TextInput& input, platform::File& file) {
  input = TextInput();
  input.file = &file;
  input.buffer.resize(kInputBufferSize);
}

void start_input(TextInput& input, std::span<const std::uint8_t> bytes) {
  input = TextInput();
  input.memory = bytes;
  input.filled = bytes.size();
}

int peek_byte(TextInput& input) {
  if (input.at < input.filled) return input.file ? input.buffer[input.at] : input.memory[input.at];
  if (input.ended || input.file == nullptr) {
    input.ended = true;
    return -1;
  }
  const long got = input.file->read(input.buffer.data(), input.buffer.size());
  if (got <= 0) {
    input.ended = true;
    // A failed read also returns -1, so only read_failed tells it from a real end.
    input.read_failed = got < 0;
    return -1;
  }
  input.at = 0;
  input.filled = static_cast<std::size_t>(got);
  return input.buffer[0];
}

int take_byte(TextInput& input) {
  const int b = peek_byte(input);
  if (b < 0) return b;
  ++input.at;
  if (b == '\n') ++input.line;
  return b;
}

void skip_byte_order_mark(TextInput& input) {
  // Only at the very start, where all three bytes are in the first buffer
  // unless the input is shorter.
  if (peek_byte(input) != 0xEF) return;
  const std::size_t left = input.filled - input.at;
  const auto byte = [&](std::size_t k) { return input.file ? input.buffer[input.at + k] : input.memory[input.at + k]; };
  // The mark holds no LF, so line needs no update.
  if (left >= 3 && byte(1) == 0xBB && byte(2) == 0xBF) input.at += 3;
}

}  // namespace exchange
