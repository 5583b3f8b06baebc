// The record check and the recovery walk over an arbitrary block: no read
// outside the block; a valid record holds exactly 24 zero bytes from offset 8
// and lies inside the block; every record recovery writes reads back from a
// transfer file as itself; the walk takes at most 25 places.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "box/card_file.h"
#include "recover/recovery_walk.h"
#include "fuzz/fuzz_require.h"
#include "transfer/transfer_reader.h"
#include "transfer/transfer_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t block_index = data[0] % 4;
  // Exactly one block on the heap, so any read past it is seen.
  std::vector<std::uint8_t> block(data + 1, data + size);
  block.resize(box::kBlockSize, 0);

  // The check alone at every place, and at places too short for a header.
  for (std::size_t at = 0; at <= box::kBlockSize; ++at) {
    const auto shorter = std::span<const std::uint8_t>(block).first(box::kBlockSize - (at % 7));
    const box::RecordCheck r = box::record_check(shorter, std::min(at, shorter.size()), block_index);
    if (r == box::RecordCheck::valid) {
      const std::size_t length = static_cast<std::size_t>(block[at + 2] | (block[at + 3] << 8));
      REQUIRE(at + length <= shorter.size());
      REQUIRE(std::count(block.begin() + static_cast<long>(at) + 8, block.begin() + static_cast<long>(at + length), 0) == 24);
    }
  }

  // The recovery walk, written as recovery writes it and read back.
  std::vector<std::uint8_t> file(11);
  file.resize(transfer::encode_signature(file, transfer::LineEnd::lf));
  std::vector<std::vector<std::uint8_t>> written;
  recover::RecoveryWalk walk;
  recover::RecoveryStep step;
  int steps = 0;
  while (recover::next_recovered(block, block_index, walk, step)) {
    ++steps;
    REQUIRE(box::is_rejection(step.result) || step.result == box::RecordCheck::valid);
    if (step.result != box::RecordCheck::valid) continue;
    REQUIRE(box::record_check(block, step.offset, block_index) == box::RecordCheck::valid);
    std::vector<std::uint8_t> out(step.length + 2);
    const auto card_data = std::span<const std::uint8_t>(block).subspan(step.offset + 4, step.length - 4);
    out.resize(transfer::encode_card_data(card_data, transfer::LineEnd::lf, out));
    // The word-at-a-time blanking holds to the plain byte-by-byte one.
    REQUIRE(out.size() == card_data.size() + 1 && out[0] == 0 && out[1] == 0);
    for (std::size_t i = 2; i < card_data.size(); ++i) {
      const std::uint8_t b = card_data[i];
      const bool unsafe = i >= box::kLine0Offset &&
                          (b == transfer::kLineFeed || b == transfer::kCarriageReturn || b == transfer::kEndOfFile);
      REQUIRE(out[i] == (unsafe ? ' ' : b));
    }
    written.emplace_back(out.begin(), out.end() - 1);
    file.insert(file.end(), out.begin(), out.end());
  }
  REQUIRE(steps <= box::kRecordsPerBlock);

  transfer::TransferReader reader;
  transfer::start_reading(reader, file);
  REQUIRE(transfer::check_signature(reader) == transfer::kSignatureOk);
  transfer::RecordBytes record;
  for (const auto& expected : written) {
    const int r = transfer::read_record(reader, record);
    // The check accepts lengths up to 1300, longer than any readable record
    // (such data always holds a line of more than 50 characters).
    if (expected.size() > transfer::kMaxRecord) {
      REQUIRE(r == transfer::kRecordTooLong);
      continue;
    }
    REQUIRE(r == transfer::kRecordRead);
    REQUIRE(std::equal(expected.begin(), expected.end(), record.view().begin(), record.view().end()));
  }
  REQUIRE(transfer::read_record(reader, record) == transfer::kNoMoreRecords);
  return 0;
}
