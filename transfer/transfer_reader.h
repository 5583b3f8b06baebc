// Reading transfer files front to back through a large buffer. Every CR is
// dropped and a SUB ends the file before anything else looks at the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "box/card_data.h"
#include "platform/files.h"
#include "transfer/transfer_format.h"

namespace transfer {

inline constexpr std::size_t kReadBufferSize = 64 * 1024;

// The bytes of one file (or of memory, for tests and fuzzing).
struct TransferReader {
  platform::File* file = nullptr;  // null: only `memory` is read
  std::span<const std::uint8_t> memory;
  std::vector<std::uint8_t> buffer;
  std::size_t at = 0;
  std::size_t filled = 0;
  bool ended = false;       // SUB or the end of the file was reached
  bool read_failed = false;  // the file reported an error
};

void start_reading(TransferReader& reader, platform::File& file);
void start_reading(TransferReader& reader, std::span<const std::uint8_t> bytes);

// check_signature results.
inline constexpr int kSignatureOk = 0;
inline constexpr int kNotTransferFile = 1;  // fewer than 10 bytes, or not "***DEX***"

// Reads the first 10 bytes and accepts the file when the first 9 are the
// signature; the tenth is not examined.
int check_signature(TransferReader& reader);

// One record's bytes, without its LF.
struct RecordBytes {
  std::array<std::uint8_t, kMaxRecord> bytes{};
  std::size_t length = 0;
  std::span<const std::uint8_t> view() const { return std::span(bytes).first(length); }
};

// read_record results.
inline constexpr int kRecordRead = 0;
inline constexpr int kRecordTooLong = 1;  // more than 1228 bytes before the LF; the
                                          // line was read up to its LF and dropped
inline constexpr int kNoMoreRecords = 2;  // the file ended (bytes without an LF form no record)
inline constexpr int kReadError = 3;

// Collects the bytes up to the next LF; an empty record (a line end right
// after another) is passed over, neither a record nor counted.
int read_record(TransferReader& reader, RecordBytes& record);

// Unpacks record bytes into a colour and card image: box::kUnpackOk, or the
// failure of the first line of more than 50 characters (the lines before it
// stand) or of a record that ends early.
int unpack_record(std::span<const std::uint8_t> record, box::CardImage& card);

}  // namespace transfer
