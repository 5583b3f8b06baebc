#include "recover/recovery_walk.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "box/byte_order.h"
#include "tests/box/card_fixture.h"

namespace {

using box::RecordCheck;
using card_fixture::Bytes;

// The recovery walk as a list of (result, offset).
std::vector<std::pair<RecordCheck, std::size_t>> recovery_walk(const Bytes& block, std::uint32_t index) {
  std::vector<std::pair<RecordCheck, std::size_t>> out;
  recover::RecoveryWalk walk;
  recover::RecoveryStep step;
  while (recover::next_recovered(block, index, walk, step)) out.emplace_back(step.result, step.offset);
  return out;
}

TEST(CardFile, RecoveryWalkTakesAPackedCardAtTheLastPlace) {
  // Filler records bring the position to exactly 1962, where an 82-byte card
  // and the marker fill the block to the brim.
  std::vector<Bytes> records;
  std::size_t at = 2;
  std::uint16_t n = 1;
  for (; n <= 23; ++n, at += 74) records.push_back(card_fixture::short_record(n, 1));
  Bytes last = card_fixture::short_record(n++, 1);
  last.insert(last.begin() + 8, 1962 - at - 74, 'p');  // stretched to land on 1962
  box::put16le(last, 2, static_cast<std::uint16_t>(last.size()));
  records.push_back(last);
  records.push_back(card_fixture::record(n, card_fixture::card(2, {"Last card"})));
  const Bytes b = card_fixture::block(0, records);
  const auto steps = recovery_walk(b, 0);
  ASSERT_EQ(steps.size(), 25u);
  EXPECT_EQ(steps.back(), std::make_pair(RecordCheck::valid, std::size_t{1962}));
  EXPECT_EQ(1962 + records.back().size() + 4, box::kBlockSize);
}

TEST(CardFile, RecoveryWalkResynchronisesOnlyOntoValidPlaces) {
  const Bytes good1 = card_fixture::record(1, card_fixture::card(1, {"one"}));
  const Bytes good2 = card_fixture::record(2, card_fixture::card(2, {"two"}));
  {
    // Three stray bytes before a record: it is found three places on.
    const Bytes b = card_fixture::block(0, {Bytes{0xFF, 0xFF, 0xFF}, good1, good2});
    const auto steps = recovery_walk(b, 0);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], std::make_pair(RecordCheck::valid, std::size_t{5}));
    EXPECT_EQ(steps[1].second, 5 + good1.size());
  }
  {
    // A damaged colour (0): five bytes on stand two zero bytes that read as a
    // marker; the rejection stands and the walk goes on by its own length.
    Bytes bad = good1;
    box::put16le(bad, 6, 0);
    const Bytes b = card_fixture::block(0, {bad, good2});
    const auto steps = recovery_walk(b, 0);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], std::make_pair(RecordCheck::bad_colour, std::size_t{2}));
    EXPECT_EQ(steps[1], std::make_pair(RecordCheck::valid, 2 + bad.size()));
  }
  {
    // A rejected place whose length word is 0 ends the walk of the block.
    Bytes bad = good1;
    box::put16le(bad, 2, 0);
    const Bytes b = card_fixture::block(0, {bad, good2});
    const auto steps = recovery_walk(b, 0);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].first, RecordCheck::bad_length);
  }
}

TEST(CardFile, RecoveryWalkTakesAtMost25Places) {
  std::vector<Bytes> records;
  for (std::uint16_t n = 1; n <= 27; ++n) records.push_back(card_fixture::short_record(n > 25 ? 25 : n, 1));
  const auto steps = recovery_walk(card_fixture::block(0, records), 0);
  EXPECT_EQ(steps.size(), 25u);
}

}  // namespace
