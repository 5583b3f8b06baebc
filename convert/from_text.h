// Text to transfer file: each line of a delimited text file as one card of
// a transfer file (menu choice 2).
#pragma once

#include <cstdint>

#include "convert/output.h"
#include "convert/piece_pipeline.h"
#include "platform/files.h"

namespace convert {

void text_to_transfer();

// The cards of the text, a piece at a time (see piece_pipeline.h): one poll
// of the keyboard per card, after its first field. `default_colour` must
// outlive the conversion.
PieceConversion text_conversion(const int& default_colour);

// The signature, then the cards of the source from its position on.
// Results: those of conversion_job.h.
int convert_text(const PieceConversion& conversion, const PipelineShape& shape, platform::File& source,
                 Output& target, const PollHook& polls, std::uint64_t& count);

}  // namespace convert
