// The output transfer file is written as a new file in its own folder
// (platform::File::create_temporary) and takes its real name when the run
// ends (also when it ends early or at a write error, once a card is whole in
// it). A program that ends before that leaves an existing file of that name
// as it was and no file of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "transfer/transfer_output.h"

namespace merge {

// create_output results.
inline constexpr int kOutputCreated = 0;
inline constexpr int kOutputCannotCreate = 1;

// The name the new file is known by until it takes the output's name: "~"
// before the final name component ("A:DIR\OUT.KTX" -> "A:DIR\~OUT.KTX").
// Nothing of that name is made on the disk, so a file there is never in the way.
std::string temporary_name(std::string_view output);

// Checks that the output can be written (an existing file of its name must
// be one that may be written, or a symlink, which is replaced) and creates
// the new file. It is gone at every program end that
// comes before finish_output.
int create_output(const std::string& output);

// Writes a piece of the output (the signature and whole records) in one
// write and empties it: true when all of it was written.
bool write_output(transfer::Piece& piece);

// The bytes of the pieces written whole so far.
long output_written();

// Cuts the new file back to the pieces written whole (so a failed write
// leaves no piece of a record), flushes it, closes it and gives it the
// output's name: 0, or 1 when that failed (the new file is then gone and the
// old output as it was).
int finish_output();

// Closes the new file, which is then gone, if there is one.
void discard_output();

}  // namespace merge
