// The job of one run: the open card file and transfer file, the detail flag
// and the counters.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "box/card_file.h"
#include "platform/files.h"

namespace recover {

struct RecoveryJob {
  platform::File card_file;
  platform::File transfer_file;
  std::string card_name;
  std::string transfer_name;
  bool detailed_report = false;  // a name entry was ended with Alt-3
  bool write_error = false;
  bool read_error = false;  // the card file could not be read to its end
  std::uint64_t cards_written = 0;
  // Rejections by kind, indexed by box::RecordCheck.
  std::array<std::uint64_t, box::kRecordCheckKinds> rejected{};
};

// The run's job (program-wide, as the open box is).
RecoveryJob& job();

// Closes both files (either may already be closed).
void close_files();

}  // namespace recover
