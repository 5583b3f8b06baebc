// Text to transfer file: each line of a delimited text file as one card of
// a transfer file (menu choice 2).
#pragma once

#include <cstdint>

#include "convert/delimited_text.h"
#include "convert/output.h"

namespace convert {

void text_to_transfer();

// The card loop on an opened source and a created target (the signature is
// written first): one poll of the keyboard per card, after its first field.
// Results: those of conversion_job.h.
int convert_text(TextInput& in, int default_colour, Output& target, std::uint64_t& count);

}  // namespace convert
