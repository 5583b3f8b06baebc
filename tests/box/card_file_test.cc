#include "box/card_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "box/byte_order.h"
#include "tests/box/card_fixture.h"

namespace {

using box::RecordCheck;
using card_fixture::Bytes;

TEST(CardFile, BlockOfRecord) {
  EXPECT_EQ(box::block_of_record(1), 0u);
  EXPECT_EQ(box::block_of_record(25), 0u);
  EXPECT_EQ(box::block_of_record(26), 1u);
  EXPECT_EQ(box::block_of_record(65535), 2621u);
}

TEST(CardFile, PackedLengths) {
  const Bytes blank = card_fixture::record(1, card_fixture::card(3, {"Subject"}));
  EXPECT_EQ(blank.size(), box::kMinPackedRecord);
  box::CardImage full;
  for (int n = 0; n < box::kCardLines; ++n) full.set_line(n, std::string(50, 'a' + n % 26));
  EXPECT_EQ(card_fixture::record(1, full).size(), box::kMaxPackedRecord);
}

TEST(CardFile, EmptyBlockWalksToMarkerAtOnce) {
  Bytes b(box::kBlockSize);
  box::make_empty_block(b, 7);
  EXPECT_EQ(box::stored_block_number(b), 7);
  std::vector<box::RecordPlace> records;
  std::size_t marker = 0;
  EXPECT_EQ(box::walk_block(b, records, marker), box::kWalkEnd);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(box::free_bytes(marker), 2046u);
}

TEST(CardFile, WalkFindsRecordsInOrderAndRefusesOneLeavingTheBlock) {
  const Bytes a = card_fixture::record(3, card_fixture::card(1, {"a"}));
  const Bytes c = card_fixture::record(1, card_fixture::card(2, {"c"}));
  Bytes b = card_fixture::block(0, {a, c});
  std::vector<box::RecordPlace> records;
  std::size_t marker = 0;
  ASSERT_EQ(box::walk_block(b, records, marker), box::kWalkEnd);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].number, 3);
  EXPECT_EQ(records[1].offset, 2 + a.size());
  EXPECT_EQ(marker, 2 + a.size() + c.size());
  box::put16le(b, 2 + 2, 5000);  // the first record's length runs off the block
  EXPECT_EQ(box::walk_block(b, records, marker), box::kWalkDamaged);
}

// One place of a block in block 0, changed by a table of damages.
struct CheckCase {
  const char* what;
  void (*damage)(Bytes& record);
  RecordCheck expected;
};

TEST(CardFile, RecordCheckTable) {
  const CheckCase cases[] = {
      {"intact", [](Bytes&) {}, RecordCheck::valid},
      {"number 0 is the marker", [](Bytes& r) { box::put16le(r, 0, 0); }, RecordCheck::end},
      {"length 73", [](Bytes& r) { box::put16le(r, 2, 73); }, RecordCheck::bad_length},
      {"length 1301", [](Bytes& r) { box::put16le(r, 2, 1301); }, RecordCheck::bad_length},
      {"negative length", [](Bytes& r) { box::put16le(r, 2, 0x8052); }, RecordCheck::bad_length},
      {"record 30 in block 0", [](Bytes& r) { box::put16le(r, 0, 30); }, RecordCheck::bad_block},
      {"colour 0", [](Bytes& r) { box::put16le(r, 6, 0); }, RecordCheck::bad_colour},
      {"colour 9", [](Bytes& r) { box::put16le(r, 6, 9); }, RecordCheck::bad_colour},
      {"colour 8", [](Bytes& r) { box::put16le(r, 6, 8); }, RecordCheck::valid},
      {"23 zero bytes", [](Bytes& r) { r[58] = 'x'; }, RecordCheck::bad_terminators},
      {"25 zero bytes", [](Bytes& r) { r[20] = 0; }, RecordCheck::bad_terminators},
  };
  for (const CheckCase& c : cases) {
    Bytes r = card_fixture::record(5, card_fixture::card(4, {"Title", "line one"}));
    c.damage(r);
    const Bytes b = card_fixture::block(0, {r});
    EXPECT_EQ(box::record_check(b, 2, 0), c.expected) << c.what;
  }
}

// The terminators are counted over the whole text at every record length:
// 24 zero bytes at its two ends are valid, one more anywhere is not, nor one
// fewer at either end.
TEST(CardFile, RecordCheckCountsTheZerosAtEveryLength) {
  for (std::size_t length = box::kMinCheckedRecord; length <= box::kMaxCheckedRecord; ++length) {
    Bytes b(box::kBlockSize, 0);
    Bytes r(length, 'a');
    box::put16le(r, box::kRecordNumberOffset, 1);
    box::put16le(r, box::kRecordLengthOffset, static_cast<std::uint16_t>(length));
    box::put16le(r, 4, 0);
    box::put16le(r, box::kColourOffset, 1);
    for (std::size_t k = 0; k < 12; ++k) r[box::kTextOffset + k] = r[length - 1 - k] = 0;
    std::copy(r.begin(), r.end(), b.begin() + 2);
    ASSERT_EQ(box::record_check(b, 2, 0), RecordCheck::valid) << length;
    // Every place in the middle for the short lengths, a few for the rest.
    const std::size_t step = length < 200 ? 1 : 37;
    for (std::size_t at = box::kTextOffset + 12; at < length - 12; at += step) {
      b[2 + at] = 0;
      ASSERT_EQ(box::record_check(b, 2, 0), RecordCheck::bad_terminators) << length << " " << at;
      b[2 + at] = 'a';
    }
    for (std::size_t at : {box::kTextOffset, length - 1}) {
      b[2 + at] = 'a';
      ASSERT_EQ(box::record_check(b, 2, 0), RecordCheck::bad_terminators) << length << " " << at;
      b[2 + at] = 0;
    }
  }
}

TEST(CardFile, RecordCheckLengthWindowAndBlockEnd) {
  // 74 is the shortest length accepted when the other tests pass.
  const Bytes b = card_fixture::block(0, {card_fixture::short_record(2, 5)});
  EXPECT_EQ(box::record_check(b, 2, 0), RecordCheck::valid);
  EXPECT_EQ(box::record_check(b, 2, 1), RecordCheck::bad_block);
  // A record reaching past its block is never valid, whatever lies beyond.
  Bytes tail(box::kBlockSize, 0);
  const Bytes r = card_fixture::short_record(2, 5);
  std::copy(r.begin(), r.end() - 10, tail.end() - static_cast<long>(r.size()) + 10);
  EXPECT_EQ(box::record_check(tail, box::kBlockSize - r.size() + 10, 0), RecordCheck::bad_length);
  // A place too near the end for a header.
  EXPECT_EQ(box::record_check(tail, box::kBlockSize - 2, 0), RecordCheck::bad_length);
}

}  // namespace
