// A document as cataloging reads it: the summary block read from the file,
// the stored name and the Penscript test, then the card built from the block
// on areas placed anywhere (even off the card). Input: the document, then
// optionally 36 bytes of area places (line, column per area), then the disk
// name. The card holds clean text only, its name is the stored name, the
// block is not changed, and the card is exactly what the box would store
// (its keyword line is already in the stored form), so an unchanged
// document never rewrites its card.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "box/card_keys.h"
#include "catalog/build_card.h"
#include "catalog/catalog_lists.h"
#include "fuzz/fuzz_require.h"
#include "penscript/summary.h"
#include "platform/files.h"

namespace {

const std::string& document_name() {
  static const std::string name = "FC" + std::to_string(std::random_device()() % 1000000);
  return name;
}

constexpr catalog::CatalogAreas kStandard = {{
    {1, 11, 20}, {2, 11, 20}, {3, 11, 20}, {4, 11, 20}, {5, 11, 21}, {10, 11, 11}, {1, 40, 5}, {2, 40, 9}, {3, 40, 9},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t document = std::min(size, penscript::kSummarySize);
  {
    platform::File out;
    if (out.create(document_name() + ".DOC") != platform::kFileOk) return 0;
    if (document > 0 && out.write(data, document) != static_cast<long>(document)) return 0;
  }
  penscript::SummaryBlock block{};
  platform::File file;
  const int read = penscript::read_summary("", document_name(), block, file);
  file.close();
  platform::remove_file(document_name() + ".DOC");
  REQUIRE((read == penscript::kSummaryRead) == (size >= penscript::kSummarySize));
  if (read != penscript::kSummaryRead) return 0;

  catalog::CatalogAreas areas = kStandard;
  std::size_t at = penscript::kSummarySize;
  if (size >= at + 2 * catalog::kCatalogAreaCount) {
    for (catalog::CatalogArea& area : areas) {
      area.line = data[at++] % 32;
      area.column = data[at++] % 64;
    }
  }
  const std::string disk(reinterpret_cast<const char*>(data) + at, std::min<std::size_t>(size - at, 20));

  penscript::SummaryBlock named = block;
  const std::string name = penscript::stored_name(named);
  const bool penscript_document = penscript::is_penscript(named, name);
  const penscript::SummaryBlock before = block;
  const box::CardImage card = catalog::build_card(block, disk, areas);
  REQUIRE(block == before);
  REQUIRE(catalog::build_card(block, disk, areas) == card);
  for (const box::CardLine& line : card.lines)
    for (char c : line) REQUIRE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7D);
  if (areas == kStandard) {
    REQUIRE(catalog::card_document_name(card) == name);
    REQUIRE(penscript_document == (block[406] == '/' && block[409] == '/'));
  }
  // What the box stores of the card: its keys normalise line 11, packing
  // keeps lines 0-23.
  box::CardImage stored = card;
  box::card_keys(stored);
  REQUIRE(stored == card);
  std::array<std::uint8_t, box::kMaxCardData> packed{};
  const std::size_t length = box::pack_card_data(card, 1, packed);
  box::CardImage unpacked;
  REQUIRE(box::unpack_card_data(std::span<const std::uint8_t>(packed.data(), length), unpacked) == box::kUnpackOk);
  unpacked.colour = card.colour;
  REQUIRE(catalog::same_built_lines(unpacked, card));
  return 0;
}
