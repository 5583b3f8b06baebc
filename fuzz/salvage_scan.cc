// The salvage byte scan over arbitrary bytes, fed in pieces: the transfer file
// it makes is the signature, records of at most 24 lines of at most 51
// characters, then SUB; the count is the number of records; pieces of any size
// give the same file; a transfer file reader finds exactly the complete cards.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "salvage/card_scan.h"
#include "fuzz/fuzz_require.h"
#include "transfer/transfer_reader.h"

namespace {

std::vector<std::uint8_t> scan(std::span<const std::uint8_t> in, std::size_t piece, salvage::CardScan& s) {
  std::vector<std::uint8_t> out = {'*', '*', '*', 'D', 'E', 'X', '*', '*', '*', '\r', '\n'};
  for (std::size_t at = 0; at < in.size(); at += piece)
    salvage::scan_bytes(s, in.subspan(at, std::min(piece, in.size() - at)), out, {});
  out.push_back(0x1A);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 97;
  const std::vector<std::uint8_t> in(data + 1, data + size);
  salvage::CardScan whole, pieces;
  const std::vector<std::uint8_t> file = scan(in, in.size() + 1, whole);
  REQUIRE(scan(in, piece, pieces) == file);
  REQUIRE(whole.cards == pieces.cards && whole.complete == pieces.complete);

  // Signature, then cards: 0 0 colour 0, up to 24 lines of 32-126 (the first
  // two bytes 21-125 but SUB) each ended by 0, and CR LF after the 24th.
  std::size_t at = 11;
  std::uint64_t cards = 0, complete = 0;
  while (at < file.size() - 1) {
    REQUIRE(file.size() - 1 - at >= 4);
    REQUIRE(file[at] == 0 && file[at + 1] == 0 && file[at + 2] >= 1 && file[at + 2] <= 8 && file[at + 3] == 0);
    at += 4;
    ++cards;
    int lines = 0;
    while (lines < 24 && at < file.size() - 1) {
      std::size_t length = 0;
      while (at < file.size() - 1 && file[at] != 0) {
        const std::uint8_t b = file[at];
        if (lines == 0 && length < 2)
          REQUIRE(b >= 21 && b <= 125 && b != 0x1A);
        else
          REQUIRE(b >= 32 && b <= 126);
        ++length;
        ++at;
      }
      REQUIRE(length <= 51);
      if (at == file.size() - 1) break;  // a line without its 0 is never written
      ++at;
      ++lines;
    }
    if (lines == 24) {
      REQUIRE(file.size() - 1 - at >= 2 && file[at] == '\r' && file[at + 1] == '\n');
      at += 2;
      ++complete;
    } else {
      REQUIRE(at == file.size() - 1);  // only the last card is cut short
    }
  }
  REQUIRE(at == file.size() - 1 && file.back() == 0x1A);
  REQUIRE(cards == whole.cards && complete == whole.complete);

  transfer::TransferReader reader;
  transfer::start_reading(reader, file);
  REQUIRE(transfer::check_signature(reader) == transfer::kSignatureOk);
  transfer::RecordBytes record;
  std::uint64_t read = 0;
  while (transfer::read_record(reader, record) == transfer::kRecordRead) ++read;
  REQUIRE(read == complete);
  return 0;
}
