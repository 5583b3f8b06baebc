// Transfer records read straight out of large pieces of the file: a record
// without CR bytes is looked at where it lies, so reading costs little more
// than finding the line ends. The same rules as the transfer reader: every
// CR is dropped, a SUB ends the file, bytes after the last LF form no record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/files.h"
#include "transfer/transfer_format.h"

namespace transfer {

inline constexpr std::size_t kScanBuffer = 256 * 1024;

struct RecordScan {
  platform::File* file = nullptr;  // null: the bytes are in memory
  std::vector<std::uint8_t> buffer;
  const std::uint8_t* data = nullptr;  // the buffer's bytes, or the memory
  std::size_t capacity = 0;            // of data
  std::size_t at = 0;
  std::size_t filled = 0;
  bool at_end = false;       // the file has no more bytes
  bool sub_seen = false;     // a SUB ended the file
  bool read_failed = false;
  bool wide = false;         // the wide byte scans run (platform/byte_scan.h)
  std::array<std::uint8_t, transfer::kMaxRecord> copy{};  // a record that held CR bytes
};

// From the file's position on, after the `held` bytes already read from it,
// reading as many at a time as were held (without any, `capacity`).
void start_scan(RecordScan& scan, platform::File& file, std::span<const std::uint8_t> held = {},
                std::size_t capacity = kScanBuffer);
// The bytes in memory, looked at where they lie (they must outlive the scan).
void start_scan(RecordScan& scan, std::span<const std::uint8_t> bytes);
// The bytes read and not yet scanned.
inline std::span<const std::uint8_t> unscanned(const RecordScan& scan) {
  return {scan.data + scan.at, scan.filled - scan.at};
}

// The signature check: the first 10 bytes (CR dropped) begin with "***DEX***".
bool scan_signature(RecordScan& scan);

// next_record results (those of transfer::read_record).
inline constexpr int kScanRecord = 0;
inline constexpr int kScanTooLong = 1;  // more than 1228 bytes before the LF: passed over
inline constexpr int kScanEnd = 2;
inline constexpr int kScanReadError = 3;

// The next record's bytes without its LF (valid until the next call); an
// empty record (a line end right after another) is passed over.
int next_record(RecordScan& scan, std::span<const std::uint8_t>& record);

}  // namespace transfer
