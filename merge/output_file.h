// The output transfer file is written under a temporary name in its own
// folder and takes its real name when the run ends (also when it ends early
// or at a write error). A program that ends before the run leaves an existing
// file of that name as it was and no file of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace merge {

// create_output results.
inline constexpr int kOutputCreated = 0;
inline constexpr int kOutputCannotCreate = 1;

// The temporary name of an output: "~" before the final name component,
// with a digit after it for try 1 to 9 ("A:DIR\OUT.KTX" -> "A:DIR\~OUT.KTX",
// "A:DIR\~1OUT.KTX" ...).
std::string temporary_name(std::string_view output, int attempt);

// Checks that the output can be written (an existing file of its name must
// open for writing) and creates the temporary file, under the first of the
// temporary names that names no file. The temporary file is removed at every
// program end that comes before finish_output.
int create_output(const std::string& output);

// Writes one piece of the output (the signature, or a record with its line
// end) in one write: true when all of it was written.
bool write_output(std::span<const std::uint8_t> bytes);

// Cuts the temporary file back to the pieces written whole (so a failed write
// leaves no piece of a record), flushes it, closes it and gives it the
// output's name: 0, or 1 when that failed (the file is then kept under its
// temporary name, with everything written).
int finish_output();

// Closes and removes the temporary file, if there is one.
void discard_output();

}  // namespace merge
