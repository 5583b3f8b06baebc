/*
 * Checks that card data packs to the expected sizes, unpacks to an equal card, and is refused when
 * a line is too long or the data ends early. Tests that pack share one output buffer, so they use
 * the returned length to tell the new bytes from those an earlier test left behind.
 */
#include "box/card_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "tests/box/card_fixture.h"

namespace {

std::array<std::uint8_t, box::kMaxCardData> g_out;

TEST(CardData, BlankCardPacksTo78BytesAndFullCardTo1228) {
  box::CardImage blank = card_fixture::card(3, {"Subject with trailing blanks   "});
  const std::size_t n = box::pack_card_data(blank, 12, g_out);
  ASSERT_EQ(n, 78u);
  EXPECT_EQ(g_out[0], 12);
  EXPECT_EQ(g_out[2], 3);
  EXPECT_EQ(g_out[3], 0);
  EXPECT_EQ(std::string(g_out.begin() + 4, g_out.begin() + 54), std::string(blank.line(0)));
  EXPECT_EQ(std::count(g_out.begin() + 4, g_out.begin() + 78, 0), 24);

  box::CardImage full;
  for (int line = 0; line < box::kCardLines; ++line) full.set_line(line, std::string(50, 'A' + line));
  EXPECT_EQ(box::pack_card_data(full, 0, g_out), 1228u);
  box::CardImage back;
  EXPECT_EQ(box::unpack_card_data(std::span(g_out).first(1228), back), box::kUnpackOk);
  EXPECT_EQ(back, full);
}

TEST(CardData, TrailingBlanksOfLines1To23AreDroppedAndRestored) {
  const box::CardImage image = card_fixture::card(6, {"Title", "  indented  ", "", "x"});
  const std::size_t n = box::pack_card_data(image, 0, g_out);
  EXPECT_EQ(n, 78u + 10 + 1);
  box::CardImage back;
  EXPECT_EQ(box::unpack_card_data(std::span(g_out).first(n), back), box::kUnpackOk);
  EXPECT_EQ(back, image);
}

TEST(CardData, LineOf51CharactersFailsWithTheEarlierLinesKept) {
  // Line 5 holds 51 characters before its 0; 50 still unpack.
  for (const std::size_t length : {std::size_t{50}, std::size_t{51}}) {
    card_fixture::Bytes data = {0, 0, 2, 0};
    const std::string line0(50, 'T');
    data.insert(data.end(), line0.begin(), line0.end());
    data.push_back(0);
    for (int line = 1; line < 24; ++line) {
      const std::string text = line == 5 ? std::string(length, 'L') : "line " + std::to_string(line);
      data.insert(data.end(), text.begin(), text.end());
      data.push_back(0);
    }
    box::CardImage image;
    const int r = box::unpack_card_data(data, image);
    EXPECT_EQ(image.line(4).substr(0, 6), "line 4");
    if (length == 50) {
      EXPECT_EQ(r, box::kUnpackOk);
      EXPECT_EQ(image.line(6).substr(0, 6), "line 6");
    } else {
      EXPECT_EQ(r, box::kUnpackLineTooLong);
      EXPECT_EQ(image.line(0), line0);
      EXPECT_EQ(image.line(6), std::string(50, ' '));
    }
  }
}

TEST(CardData, DataEndingBeforeLine23FailsWithoutReadingPastIt) {
  const std::size_t n = box::pack_card_data(card_fixture::card(1, {"t", "a", "b"}), 0, g_out);
  box::CardImage image;
  for (std::size_t cut : {std::size_t{0}, std::size_t{54}, n - 1})
    EXPECT_EQ(box::unpack_card_data(std::span(g_out).first(cut), image), box::kUnpackTooShort) << cut;
}

}  // namespace
