// Transfer file to text: the cards of a transfer file as lines of a
// delimited text file (menu choice 1).
#pragma once

#include "convert/conversion_job.h"
#include "convert/output.h"
#include "convert/piece_pipeline.h"

namespace convert {

void transfer_to_text();

// The records as text lines, a piece at a time (see piece_pipeline.h): each
// record unpacked and written as its text line, one poll of the keyboard per
// record, a line too long for a record passed over (but polled).
PieceConversion record_conversion();

}  // namespace convert
