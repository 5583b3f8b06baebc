// The transfer file reader over arbitrary bytes: no record buffer is overrun
// (lines of more than 1228 bytes before their LF are reported, not stored);
// every record read is at most 1228 bytes without LF, CR or SUB; and for a
// record in the writers' own form, writing what unpack gives reproduces it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "box/card_data.h"
#include "fuzz/fuzz_require.h"
#include "transfer/transfer_reader.h"
#include "transfer/transfer_writer.h"

namespace {

// A record as the writers produce it from a card image: number copy 0, colour
// high byte 0, no 0 in line 0, lines 1-23 without trailing blanks, nothing
// after line 23's 0.
bool writers_form(std::span<const std::uint8_t> r) {
  if (r.size() < box::kMinCardData || r[0] != 0 || r[1] != 0 || r[3] != 0 || r[54] != 0) return false;
  if (std::find(r.begin() + 4, r.begin() + 54, 0) != r.begin() + 54) return false;
  std::size_t at = 55;
  for (int line = 1; line < 24; ++line) {
    const std::size_t start = at;
    while (at < r.size() && r[at] != 0) ++at;
    if (at == r.size() || at - start > 50) return false;
    if (at > start && r[at - 1] == ' ') return false;
    ++at;
  }
  return at == r.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  transfer::TransferReader reader;
  transfer::start_reading(reader, std::span(data, size));
  if (transfer::check_signature(reader) != transfer::kSignatureOk) return 0;
  transfer::RecordBytes record;
  for (int n = 0; n < 100000; ++n) {
    const int r = transfer::read_record(reader, record);
    if (r == transfer::kNoMoreRecords) break;
    REQUIRE(r == transfer::kRecordRead || r == transfer::kRecordTooLong);
    if (r != transfer::kRecordRead) continue;
    const auto bytes = record.view();
    REQUIRE(bytes.size() <= transfer::kMaxRecord);
    REQUIRE(std::none_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0x0A || b == 0x0D || b == 0x1A; }));
    box::CardImage card;
    if (transfer::unpack_record(bytes, card) != box::kUnpackOk || !writers_form(bytes)) continue;
    transfer::RecordBuffer again{};
    const std::size_t length = transfer::encode_record(card, transfer::LineEnd::lf, again);
    REQUIRE(length == bytes.size() + 1 && std::equal(bytes.begin(), bytes.end(), again.begin()));
  }
  return 0;
}
