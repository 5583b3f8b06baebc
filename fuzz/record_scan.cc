// The transfer records of transfer file to text over arbitrary bytes: the
// scan that reads them where they lie gives exactly what the transfer reader
// gives (signature, records, lines too long, the end), and each record's text
// line is that of the card unpacking it gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "box/card_data.h"
#include "convert/delimited_text.h"
#include "transfer/record_scan.h"
#include "fuzz/fuzz_require.h"
#include "transfer/transfer_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::span(data, size);
  transfer::TransferReader reader;
  transfer::start_reading(reader, bytes);
  transfer::RecordScan scan;
  transfer::start_scan(scan, bytes);
  const bool signed_file = transfer::check_signature(reader) == transfer::kSignatureOk;
  REQUIRE(transfer::scan_signature(scan) == signed_file);
  if (!signed_file) return 0;
  transfer::RecordBytes expected;
  std::span<const std::uint8_t> record;
  for (int n = 0; n < 100000; ++n) {
    const int want = transfer::read_record(reader, expected);
    const int got = transfer::next_record(scan, record);
    REQUIRE(want == got);
    if (want == transfer::kNoMoreRecords) break;
    if (want != transfer::kRecordRead) continue;
    REQUIRE(std::equal(record.begin(), record.end(), expected.view().begin(), expected.view().end()));
    box::CardImage card;
    transfer::unpack_record(expected.view(), card);
    convert::TextLine a{}, b{};
    const std::size_t la = convert::encode_text_line(card, a);
    const std::size_t lb = convert::encode_record_text(record, b);
    REQUIRE(la == lb && std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(la), b.begin()));
  }
  return 0;
}
