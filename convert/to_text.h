// Transfer file to text: the cards of a transfer file as lines of a
// delimited text file (menu choice 1).
#pragma once

#include <cstdint>

#include "convert/conversion_job.h"
#include "convert/output.h"
#include "convert/record_scan.h"

namespace convert {

void transfer_to_text();

// The record loop on an opened source (past its signature) and a created
// target: each record is unpacked and written as its text line, with one
// poll of the keyboard per record. Results: those of conversion_job.h;
// `count` gets the cards written.
int convert_records(RecordScan& scan, Output& target, std::uint64_t& count);

}  // namespace convert
