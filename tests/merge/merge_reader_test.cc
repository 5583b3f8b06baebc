// The merge data reader: page assembly from the file's blocks and the split of
// page text into items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/merge_reader.h"
#include "tests/merge/merge_fixture.h"
#include "tests/platform/platform_fixture.h"

namespace {

using tools::Bytes;
namespace mf = merge_fixture;

constexpr std::uint8_t M = merge::kItemMark, D = merge::kNameDelimiter, E = merge::kValueEnd1;

// Page text of items written out as bytes: name, value, each delimited as the
// builder writes them.
Bytes item(std::string_view name, std::string_view value, std::uint8_t end = E) {
  Bytes b = {M, D};
  b.insert(b.end(), name.begin(), name.end());
  b.insert(b.end(), {D, M});
  b.insert(b.end(), value.begin(), value.end());
  b.push_back(end);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Splits page text placed from position 2 of a zeroed page buffer.
merge::MergePage split(const Bytes& text) {
  merge::PageBuffer page{};
  std::copy_n(text.begin(), std::min(text.size(), page.size() - 2), page.begin() + 2);
  merge::MergePage out;
  merge::split_page(page, out);
  return out;
}

std::vector<std::pair<std::string, std::string>> items_of(const merge::MergePage& p) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < p.count; ++i)
    out.emplace_back(std::string(p.names[static_cast<std::size_t>(i)].view()),
                     std::string(p.values[static_cast<std::size_t>(i)].view()));
  return out;
}

using Items = std::vector<std::pair<std::string, std::string>>;

TEST(MergeSplit, ItemsOfOnePage) {
  const std::string long_name(60, 'N');
  const std::string long_value(70, 'v');
  struct Case {
    const char* what;
    Bytes text;
    Items items;
  };
  const Case cases[] = {
      {"names trimmed and upper-cased, values as found", cat({item("  Name ", " Ada  Moreno "), item("city", "Porthaven")}),
       {{"NAME", " Ada  Moreno "}, {"CITY", "Porthaven"}}},
      {"every value end", cat({item("A", "1", 0xFF), item("B", "2", 0x03), item("C", "3", 0xB3), item("D", "4", D)}),
       {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}},
      {"underscores and control bytes dropped", item("V", "a_\x01" "b\x1F\nc\x7F\xB0"),
       {{"V", "abc\x7F\xB0"}}},
      {"an item mark without 0xC3 passed over", cat({Bytes{M, 'x', M, M}, item("A", "1")}), {{"A", "1"}}},
      {"a name cut at 50, the rest skipped", item(long_name, "val"), {{std::string(50, 'N'), "val"}}},
      {"a value cut at 50", item("A", long_value), {{"A", std::string(50, 'v')}}},
      {"a name without a value takes the next item's mark", cat({Bytes{M, D, 'A', D}, item("B", "2"), item("C", "3")}),
       {{"A", ""}, {"C", "3"}}},
      {"a name ended by a NUL", item(std::string("AB\0CD", 5), "1"), {{"AB", "1"}}},
      {"a value running off the end is not counted", cat({item("A", "1"), Bytes{M, D, 'B', D, M, 'x'}}), {{"A", "1"}}},
      {"nothing but text", mf::bytes("plain text without items"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(items_of(split(c.text)), c.items) << c.what;
}

TEST(MergeSplit, NamesFoundCountTheNameOfAValueCutOffByTheEnd) {
  const merge::MergePage p = split(cat({item("A", "1"), Bytes{M, D, 'B', D, M, 'x'}}));
  EXPECT_EQ(p.count, 1);
  EXPECT_EQ(p.names_found, 2);
  EXPECT_EQ(p.names[1].view(), "B");
}

TEST(MergeSplit, AtMostFiftyItemsAreStored) {
  Bytes text;
  for (int i = 0; i < 60; ++i) text = cat({text, item(std::to_string(i), "v")});  // 60 x 8 bytes fit 1020
  const merge::MergePage p = split(text);
  EXPECT_EQ(p.count, 50);
  EXPECT_EQ(p.names_found, 50);
  EXPECT_EQ(p.names[49].view(), "49");
}

class MergeReaderTest : public platform_test::PlatformTest {
 protected:
  int open(const std::string& bytes) {
    write("M.DOC", bytes);
    return merge::open_merge_file(reader_, "M.DOC");
  }
  Items page(int k) {
    if (merge::read_merge_page(reader_, k) != merge::kRecordRead) return {{"none", ""}};
    return items_of(reader_.items);
  }
  merge::MergeReader reader_;
};

TEST_F(MergeReaderTest, MissingFileAndEmptyTable) {
  EXPECT_EQ(merge::open_merge_file(reader_, "NONE.DOC"), merge::kMergeCannotOpen);
  ASSERT_EQ(open(std::string(1024, '\0')), merge::kMergeOpened);
  EXPECT_EQ(merge::read_merge_page(reader_, 0), merge::kNoMoreRecords);
  // A file that ends inside the summary block: the table stays empty.
  ASSERT_EQ(open("short"), merge::kMergeOpened);
  EXPECT_EQ(merge::read_merge_page(reader_, 0), merge::kNoMoreRecords);
}

TEST_F(MergeReaderTest, PagesFromOneBlockAndFromTwo) {
  // Page 0 fits one block; page 1 has 700 bytes, with an item across the
  // block boundary (the bytes at 510 and 511 put back).
  Bytes two = cat({item("A", "1"), Bytes(487, ' '), item("CROSS", "over the boundary"), Bytes(150, ' '), item("Z", "26")});
  ASSERT_GT(two.size(), 510u);
  ASSERT_EQ(open(mf::pages_file({item("ONE", "first"), two})), merge::kMergeOpened);
  EXPECT_EQ(page(0), (Items{{"ONE", "first"}}));
  EXPECT_EQ(page(1), (Items{{"A", "1"}, {"CROSS", "over the boundary"}, {"Z", "26"}}));
  EXPECT_EQ(merge::read_merge_page(reader_, 2), merge::kNoMoreRecords);
  EXPECT_EQ(reader_.items.count, 3);  // left as they were
}

TEST_F(MergeReaderTest, OnlyOneContinuationBlockIsFollowed) {
  Bytes text = cat({Bytes(1000, ' '), Bytes{M, D, 'T', D, M, 'x', 'y'}});  // the value runs on to a third block
  std::string file = mf::pages_file({text});
  // The continuation (block 3) gets a link to block 4, which holds the value's end.
  const std::size_t continuation = 3 * 512;
  ASSERT_EQ(file.size(), 4 * 512u);
  file[continuation] = 4;
  file += std::string(2, '\0') + "z" + std::string(1, static_cast<char>(E)) + std::string(508, ' ');
  ASSERT_EQ(open(file), merge::kMergeOpened);
  EXPECT_EQ(page(0), Items{});
  EXPECT_EQ(reader_.items.names_found, 1);
}

TEST_F(MergeReaderTest, ALinkBeyondTheFileReadsAsZeros) {
  std::string file = mf::pages_file({item("A", "1")});
  file[2 * 512] = 0x34;  // not 1: block 0x1234 continues the page
  file[2 * 512 + 1] = 0x12;
  ASSERT_EQ(open(file), merge::kMergeOpened);
  // The first block's text stands; the bytes at 510 and 511 come back.
  EXPECT_EQ(page(0), (Items{{"A", "1"}}));
}

TEST_F(MergeReaderTest, TheTableEndsAfterEntry255) {
  // 256 entries all naming block 2: records 0-255, then no more.
  std::string file = mf::pages_file({item("A", "1")});
  for (std::size_t k = 0; k < 256; ++k) file[512 + k] = 2;
  ASSERT_EQ(open(file), merge::kMergeOpened);
  EXPECT_EQ(page(255), (Items{{"A", "1"}}));
  EXPECT_EQ(merge::read_merge_page(reader_, 256), merge::kNoMoreRecords);
}

}  // namespace

TEST_F(MergeReaderTest, PagesAndContinuationsAcrossTheFilesPieces) {
  // 200 pages of two blocks each (a file of over 200 KiB, read 64 KiB at a
  // time): every page read in turn, backwards and hopping, has its own items,
  // the one across its block boundary too.
  std::vector<Bytes> pages;
  for (int k = 0; k < 200; ++k) {
    const std::string n = std::to_string(k);
    pages.push_back(cat({item("PAGE", n), Bytes(490, ' '), item("CROSS", "over " + n), Bytes(100, ' ')}));
  }
  const std::string file = mf::pages_file(pages);
  ASSERT_GT(file.size(), 3 * merge::kReadPiece);
  ASSERT_EQ(open(file), merge::kMergeOpened);
  const auto expected = [](int k) {
    return Items{{"PAGE", std::to_string(k)}, {"CROSS", "over " + std::to_string(k)}};
  };
  std::vector<int> order;
  for (int k = 0; k < 200; ++k) order.push_back(k);
  for (int k = 199; k >= 0; --k) order.push_back(k);
  for (int k = 0; k < 200; ++k) order.push_back((k * 73) % 200);
  for (const int k : order) EXPECT_EQ(page(k), expected(k)) << k;
}
