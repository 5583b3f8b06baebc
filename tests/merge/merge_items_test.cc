// The merge data reader seen through KAVUXXX2: the "MERGE ITEMS" column and
// the cards that pages of every shape give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/merge_format.h"
#include "tests/harness/harness.h"
#include "tests/merge/merge_fixture.h"

namespace {

using harness::attribute_at;
using harness::text_at;
using tools::Bytes;
namespace mf = merge_fixture;

constexpr std::uint8_t M = merge::kItemMark, D = merge::kNameDelimiter, E = merge::kValueEnd1;

Bytes item(std::string_view name, std::string_view value) {
  Bytes b;
  b.reserve(name.size() + value.size() + 5);
  b.push_back(M);
  b.push_back(D);
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(D);
  b.push_back(M);
  b.insert(b.end(), value.begin(), value.end());
  b.push_back(E);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(MergeItems, TheColumnShowsTwentyNamesOfFourteenCharacters) {
  std::vector<tools::MergeItem> items;
  for (int i = 1; i <= 25; ++i) items.push_back({" item-" + std::to_string(100 + i) + "-abcdefghij ", "v"});
  items.push_back({"NAME", "found after the 25 others"});
  harness::ScratchFolder folder;
  folder.write("BOX.TEM", mf::template_file("template T\narea NAME = 1 0 30\n"));
  folder.write("ADDRESS.DOC", mf::merge_file({{{"CITY", "x"}}, items}));
  // ESC at the look before a third record: the dump then shows the second's names.
  const auto r = mf::run(folder, mf::to_menu() + "F10 RET IDLE:2 ESC \"x\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;

  const harness::Screen* menu = r.find("Start the conversion");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(text_at(*menu, 3, 61, "MERGE ITEMS"));
  EXPECT_TRUE(attribute_at(*menu, 3, 61, 0x03));
  EXPECT_TRUE(text_at(*menu, 5, 60, "CITY "));
  EXPECT_EQ(menu->row_trimmed(6), "\xE2\x94\x82" + std::string(50, ' ') + "\xE2\x94\x82");  // the frame only

  // The run shows each record's names.
  const harness::Screen* run = nullptr;
  for (const harness::Screen& s : r.screens)
    if (s.contains("ESC - Return to Utilities Menu")) run = &s;
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->text_at(4, 60, 21), std::string(21, ' '));
  EXPECT_TRUE(text_at(*run, 5, 2, "found after the 25 others "));  // the card being written
  for (int row = 5; row <= 24; ++row) {
    EXPECT_TRUE(text_at(*run, row, 60, "ITEM-" + std::to_string(96 + row) + "-ABCDE ")) << row;
  }
  // All the items were stored: the 26th fills its area.
  EXPECT_EQ(r.file("OUT.KTX"), mf::kSignature + mf::record(1, {mf::title(""), ""}) +
                                   mf::record(1, {mf::title(""), "found after the 25 others"}));
}

TEST(MergeItems, PagesOfEveryShape) {
  const std::string n50(50, 'N');
  Bytes many;
  for (int i = 0; i < 50; ++i) many = cat({many, item("Q", "1")});
  struct Page {
    const char* what;
    Bytes text;
    std::vector<std::string> lines;  // card lines 1-4: A, B, C, the 50-character name
  };
  const std::vector<Page> pages = {
      {"one block", cat({item("A", "first"), item("B", "second")}), {"first", "second"}},
      {"two blocks, an item across their boundary",
       cat({item("A", "before"), Bytes(490, ' '), item("B", "across the boundary"), Bytes(300, ' '), item("C", "after")}),
       {"before", "across the boundary", "after"}},
      {"marks without 0xC3, dropped bytes", cat({Bytes{M, 'x', M, M}, item("A", "a_b\x01" "c\x1F" "d")}), {"abcd"}},
      {"a name without a value", cat({Bytes{M, D, 'A', D}, item("B", "passed over"), item("C", "third")}),
       {"", "", "third"}},
      {"a name cut at 50", item(n50 + "TAIL", "long name"), {"", "", "", "long name"}},
      {"more than 50 items", cat({many, item("C", "not stored")}), {}},
      {"a value running off the end", cat({item("A", "kept"), Bytes(985, ' '), Bytes{M, D, 'C', D, M}, mf::bytes("runs off")}), {"kept"}},
  };
  std::vector<Bytes> texts;
  for (const Page& p : pages) texts.push_back(p.text);
  harness::ScratchFolder folder;
  folder.write("BOX.TEM", mf::template_file("template T\narea A = 1 0 50\narea B = 2 0 50\narea C = 3 0 50\narea " + n50 +
                                            " = 4 0 10\n"));
  folder.write("ADDRESS.DOC", mf::pages_file(texts));
  const auto r = mf::run(folder, mf::to_menu() + "F10 RET RET RET RET IDLE:100 \"x\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  std::string expected = mf::kSignature;
  for (const Page& p : pages) {
    std::vector<std::string> lines = {mf::title("")};
    lines.insert(lines.end(), p.lines.begin(), p.lines.end());
    expected += mf::record(1, lines);
  }
  EXPECT_EQ(r.file("OUT.KTX"), expected);
}

// A page is its first block and one continuation block: the link in the
// continuation block is not followed, so a value that runs on into a third
// block is never finished and its item never counted.
TEST(MergeItems, OnlyOneContinuationBlockIsRead) {
  std::string file = mf::pages_file({cat({item("A", "kept"), Bytes(990, ' '), Bytes{M, D, 'C', D, M}, mf::bytes("xyz")})});
  ASSERT_EQ(file.size(), 4 * 512u);  // summary, table, the page, its continuation
  file[3 * 512] = 4;                 // a link to block 4, which ends the value
  file += std::string(2, '\0') + "the end" + std::string(1, static_cast<char>(E)) + std::string(502, ' ');
  harness::ScratchFolder folder;
  folder.write("BOX.TEM", mf::template_file("template T\narea A = 1 0 50\narea C = 3 0 50\n"));
  folder.write("ADDRESS.DOC", file);
  const auto r = mf::run(folder, mf::to_menu() + "F10 RET RET IDLE:100 \"x\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(r.file("OUT.KTX"), mf::kSignature + mf::record(1, {mf::title(""), "kept"}));
  const harness::Screen* menu = r.find("Start the conversion");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(text_at(*menu, 5, 60, "A "));
  EXPECT_TRUE(text_at(*menu, 6, 60, "C "));  // its name was stored, the item never counted
}

}  // namespace
