// A converted file's bytes, written in large pieces. Every write is checked,
// so a failure anywhere in a conversion is seen and reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace convert {

inline constexpr std::size_t kOutputChunk = 64 * 1024;

struct Output {
  platform::File file;
  std::vector<std::uint8_t> bytes;
  bool failed = false;
};

// Creates the file: false when it cannot be created.
bool create_output(Output& out, const std::string& name);
// Adds bytes; a full piece is written at once. False once a write failed.
bool append(Output& out, std::span<const std::uint8_t> bytes);
// Writes what is held and closes the file: false when any write or the close failed.
bool finish_output(Output& out);

}  // namespace convert
