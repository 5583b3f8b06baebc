// Opening the card file, the byte scan into the transfer file, and the finish.
#pragma once

#include <cstdint>
#include <string>

namespace salvage {

struct SalvageOutcome {
  int result = 0;            // kSalvageDone or kSalvageOpenFailed
  std::uint64_t cards = 0;   // card starts found (shown on the closing screen)
  std::uint64_t whole = 0;   // cards written whole
  bool write_failed = false;
  bool read_failed = false;  // the card file could not be read to its end
  bool escaped = false;      // ESC stopped the scan
};

inline constexpr int kSalvageDone = 0;
inline constexpr int kSalvageOpenFailed = 1;  // nothing was written

// Opens the card file and creates the transfer file (refusing one that is the
// card file itself), then scans the whole card file, showing the progress.
SalvageOutcome salvage_box(const std::string& card_file, const std::string& transfer_file);

}  // namespace salvage
