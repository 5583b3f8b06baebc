// The index tree: key form, entry order, look-up, next entry, insert with node
// split and root push-down, delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "box/box_check.h"
#include "box/byte_order.h"
#include "box/index_file.h"
#include "tests/box/engine_fixture.h"
#include "tools/index_builder.h"
#include "tools/template_builder.h"

namespace {

using box_test::EngineTest;
using box_test::numbered_card;

std::string key_text(std::span<const std::uint8_t> key) { return {key.begin(), key.end()}; }

// Every leaf entry in order, from the first after the low sentinel.
std::vector<std::pair<std::string, std::uint16_t>> walk_all(box::IndexFile& index) {
  std::vector<std::pair<std::string, std::uint16_t>> out;
  box::look_up(index, "!");
  while (box::has_current(index)) {
    out.emplace_back(key_text(box::current_key(index)), box::current_data(index));
    box::next_entry(index);
  }
  return out;
}

TEST(KeyForm, TrailingBlanksAndLengthCut) {
  struct Case {
    std::string text;
    std::string stored;
  };
  const std::string forty(40, 'X');
  const std::vector<Case> cases = {
      {"ABC", "ABC "},  {"ABC ", "ABC "},  {"ABC  ", "ABC "},   {"AB", "AB"},  {"AB ", "AB"},
      {"AB  ", "AB"},   {forty + "Y", forty}, {forty + "YZ", forty}, {"A\0B", "A "}, {" A", " A"},
  };
  for (const Case& c : cases) {
    box::EntryKey key;
    ASSERT_TRUE(box::make_key(c.text, key)) << c.text;
    EXPECT_EQ(key_text(key.view()), c.stored) << "[" << c.text << "]";
  }
  box::EntryKey key;
  EXPECT_FALSE(box::make_key("", key));
  EXPECT_FALSE(box::make_key("    ", key));
}

TEST(EntryOrder, KeyBytesThenLengthThenSignedData) {
  auto order = [](std::string a, int da, std::string b, int db) {
    return box::compare_entries({reinterpret_cast<const std::uint8_t*>(a.data()), a.size()},
                                static_cast<std::uint16_t>(da),
                                {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()},
                                static_cast<std::uint16_t>(db));
  };
  EXPECT_EQ(order("AB", 0, "AC", 0), -1);
  EXPECT_EQ(order("A\xE0", 0, "A\x10", 0), 1);  // unsigned bytes
  EXPECT_EQ(order("AB", 9, "ABC ", 0), -1);     // shorter first
  EXPECT_EQ(order("AB", 0xFFFF, "AB", 1), -1);  // -1 before 1
  EXPECT_EQ(order("AB", 7, "AB", 7), 0);
}

TEST_F(EngineTest, KeysWithTrailingBlanksAreOneKey) {
  ASSERT_EQ(box::insert_entry(box.index, "SABC", 7), 0);
  EXPECT_EQ(box::look_up(box.index, "SABC "), 7);
  EXPECT_EQ(box::look_up(box.index, "SABC  "), 7);
  ASSERT_EQ(box::delete_entry(box.index, "SABC  ", 7), 0);
  EXPECT_EQ(box::look_up(box.index, "SABC"), 0);
}

TEST_F(EngineTest, LookUpFindsCardNumbersAbove32767) {
  // Data words compare as signed numbers: 40000 sorts before 0.
  ASSERT_EQ(box::insert_entry(box.index, "SHIGH", 40000), 0);
  ASSERT_EQ(box::insert_entry(box.index, "SHIGH", 7), 0);
  EXPECT_EQ(box::look_up(box.index, "SHIGH"), 40000);
  EXPECT_EQ(box::next_entry(box.index), 7);
}

TEST_F(EngineTest, DuplicateEntryGoesAfterItsTwinAndDeleteTakesOne) {
  ASSERT_EQ(box::insert_entry(box.index, "KX", 5), 0);
  ASSERT_EQ(box::insert_entry(box.index, "KX", 3), 0);
  ASSERT_EQ(box::insert_entry(box.index, "KX", 5), 0);
  using Walk = std::vector<std::pair<std::string, std::uint16_t>>;
  EXPECT_EQ(walk_all(box.index), (Walk{{"KX", 3}, {"KX", 5}, {"KX", 5}, {"}}", 0}}));
  ASSERT_EQ(box::delete_entry(box.index, "KX", 5), 0);
  EXPECT_EQ(walk_all(box.index), (Walk{{"KX", 3}, {"KX", 5}, {"}}", 0}}));
}

TEST_F(EngineTest, DeletingAnAbsentEntryWritesNothing) {
  ASSERT_EQ(box::insert_entry(box.index, "KX", 5), 0);
  const std::string before = file("BOX.idx");
  const box::IndexCounts counts = box.index.counts;
  for (const auto& [key, data] : std::vector<std::pair<std::string, int>>{{"KX", 6}, {"KY", 5}, {"}}", 0}, {"A", 0}}) {
    EXPECT_EQ(box::delete_entry(box.index, key, static_cast<std::uint16_t>(data)), 0);
  }
  EXPECT_EQ(box.index.counts.node_writes, counts.node_writes);
  EXPECT_EQ(box.index.counts.header_writes, counts.header_writes);
  EXPECT_EQ(file("BOX.idx"), before);
}

TEST_F(EngineTest, LookUpOfAnAbsentKeyStopsOnTheNextGreaterEntry) {
  for (const char* key : {"SALPHA", "SDELTA", "SGAMMA"}) ASSERT_EQ(box::insert_entry(box.index, key, 4), 0);
  EXPECT_EQ(box::look_up(box.index, "SBETA"), 0);
  ASSERT_TRUE(box::has_current(box.index));
  EXPECT_EQ(key_text(box::current_key(box.index)), "SDELTA");
  EXPECT_EQ(box::current_data(box.index), 4);
  EXPECT_EQ(box::next_entry(box.index), 4);
  EXPECT_EQ(key_text(box::current_key(box.index)), "SGAMMA");
  // Past every stored key: the high sentinel.
  EXPECT_EQ(box::look_up(box.index, "ZZZ"), 0);
  EXPECT_EQ(key_text(box::current_key(box.index)), "}}");
}

// Fills the leaf of a new box (sentinels 2-17, end mark at 18) with entries
// of the given key lengths, between the sentinels.
void fill_leaf(box::IndexFile& index, const std::vector<std::size_t>& key_lengths) {
  int n = 0;
  for (std::size_t length : key_lengths) {
    std::string key = std::string(1, 'A').append(std::to_string(100 + n++));
    key.resize(length, 'x');
    ASSERT_EQ(box::insert_entry(index, key, 1), 0);
  }
}

TEST_F(EngineTest, LeafSplitsWhenItsEndMarkReaches512) {
  struct Case {
    std::vector<std::size_t> fill;  // key lengths
    bool splits;
  };
  // 10 entries of 46 bytes bring the end mark to 478; then one more entry and
  // the 8-byte one below.
  const std::vector<std::size_t> base(10, 40);
  std::vector<Case> cases = {{base, false}, {base, true}};
  cases[0].fill.push_back(18);  // 24 bytes: end mark at 502, then 510
  cases[1].fill.push_back(20);  // 26 bytes: end mark at 504, then 512
  for (const Case& c : cases) {
    box::close_box(box);
    ASSERT_EQ(box::create_box("BOX"), 0);
    ASSERT_EQ(box::open_box(box, "BOX"), 0);
    fill_leaf(box.index, c.fill);
    ASSERT_EQ(file("BOX.idx").size(), 1024u);
    ASSERT_EQ(box::insert_entry(box.index, "Zz", 2), 0);
    const std::string index = file("BOX.idx");
    EXPECT_EQ(index.size(), c.splits ? 1536u : 1024u);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(index.data()), index.size());
    if (c.splits) {
      // The new block starts with the entry that stood at 256 or later; the
      // root took a branch entry for it and the block count is untouched.
      EXPECT_EQ(box::get16le(bytes, 1024), 2);
      EXPECT_EQ(box::get16le(bytes, box::kHeaderBlockCount), 2);
      EXPECT_EQ(bytes[box::kRootStart + 8], box::kBranchEntry);
      EXPECT_EQ(box::get16le(bytes, box::kRootStart + 8 + box::kEntryChild), 2);
    } else {
      EXPECT_EQ(bytes[512 + 510], box::kEndMark);
    }
    EXPECT_EQ(box::check_index("BOX"), std::vector<std::string>{});
    EXPECT_EQ(walk_all(box.index).size(), c.fill.size() + 2);
  }
}

// Writes an index whose root has one branch entry per leaf, each leaf given
// as its entries' keys (data 0; the first leaf begins with the low sentinel,
// the last holds the high sentinel).
void write_index(const std::vector<std::vector<std::string>>& leaves) {
  box::IndexBlock header;
  box::IndexBlock first;
  box::empty_index("BOX.idx", "", header, first);
  std::string out(512 * (leaves.size() + 1), ' ');
  std::size_t root_at = box::kRootStart;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const auto block = static_cast<std::uint16_t>(i + 1);
    std::span<std::uint8_t> node(reinterpret_cast<std::uint8_t*>(&out[512 * block]), 512);
    box::put16le(node, 0, block);
    std::size_t at = 2;
    for (const std::string& key : leaves[i]) {
      node[at] = box::kLeafEntry;
      node[at + 1] = static_cast<std::uint8_t>(6 + key.size());
      box::put16le(node, at + 2, 0);
      box::put16le(node, at + 4, 0);
      std::copy(key.begin(), key.end(), node.begin() + static_cast<std::ptrdiff_t>(at + 6));
      at += 6 + key.size();
    }
    node[at] = box::kEndMark;
    const std::string& key = leaves[i].front();
    header[root_at] = box::kBranchEntry;
    header[root_at + 1] = static_cast<std::uint8_t>(6 + key.size());
    box::put16le(header, root_at + 2, block);
    box::put16le(header, root_at + 4, 0);
    std::copy(key.begin(), key.end(), header.begin() + static_cast<std::ptrdiff_t>(root_at + 6));
    root_at += 6 + key.size();
  }
  header[root_at] = box::kEndMark;
  std::copy(header.begin(), header.end(), out.begin());
  platform::File f;
  ASSERT_EQ(f.create("BOX.idx"), 0);
  ASSERT_EQ(f.write(out.data(), out.size()), static_cast<long>(out.size()));
}

TEST_F(EngineTest, RootPushesDownWhenItsEndMarkReaches452) {
  struct Case {
    std::vector<std::size_t> middle_keys;  // key lengths of the leaves between the first and the last
    bool pushes_down;
  };
  // Root: 8 bytes for the first leaf, the middle leaves, 8 for the last one;
  // the split of the first leaf adds a 46-byte branch entry.
  const std::vector<Case> cases = {
      {std::vector<std::size_t>(7, 40), false},  // 66 + 8 + 322 + 8 = 404, then 450
      {{38, 38, 38, 38, 38, 38, 38, 10}, true},  // 406, then 452
  };
  for (const Case& c : cases) {
    box::close_box(box);
    std::vector<std::vector<std::string>> leaves;
    // The first leaf: the low sentinel (8 bytes), ten 46-byte entries and one
    // of 34 bytes: its end mark stands at 504.
    std::vector<std::string> first = {"  "};
    for (int i = 0; i < 10; ++i) first.push_back(std::string(1, 'A').append(std::to_string(10 + i)).append(37, 'x'));
    first.push_back("A30" + std::string(25, 'x'));
    leaves.push_back(first);
    int n = 0;
    for (std::size_t length : c.middle_keys) {
      std::string key = std::string(1, 'M').append(std::to_string(10 + n++));
      key.resize(length, 'y');
      leaves.push_back({key});
    }
    leaves.push_back({"}}"});
    write_index(leaves);
    ASSERT_EQ(box::open_box(box, "BOX"), 0);
    ASSERT_EQ(box::check_index("BOX"), std::vector<std::string>{});
    const std::size_t blocks_before = file("BOX.idx").size() / 512;
    // The first leaf's end mark is at 504: an 8-byte entry makes it split.
    ASSERT_EQ(box::insert_entry(box.index, "A0", 1), 0);
    const std::string index = file("BOX.idx");
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(index.data()), index.size());
    const int root_end = box::node_end_mark(bytes.first(512), box::kHeaderDescriptor, true);
    if (c.pushes_down) {
      EXPECT_EQ(index.size() / 512, blocks_before + 2);
      EXPECT_EQ(root_end, static_cast<int>(box::kRootStart + 8));
      EXPECT_EQ(box::get16le(bytes, box::kHeaderBlockCount), blocks_before + 2);
      EXPECT_EQ(box::get16le(bytes, box::kRootStart + box::kEntryChild), blocks_before + 1);
    } else {
      EXPECT_EQ(index.size() / 512, blocks_before + 1);
      EXPECT_EQ(root_end, 450);
    }
    EXPECT_EQ(box::check_index("BOX"), std::vector<std::string>{});
    EXPECT_EQ(walk_all(box.index).size(), 12 + c.middle_keys.size() + 1);  // A0, 11 entries, middles, }}
  }
}

}  // namespace

// The 106 operations of a box that went out of order: a branch node that is
// not its parent's first child loses its own first child; keys between the
// parent's entry for it and its new first entry then arrive there, that child
// splits, and a delete must still find its entry.
TEST_F(EngineTest, DeleteFindsItsEntryAfterAFirstChildEmptiedAndRefilled) {
  auto add = [this](int subject) {
    box.work = numbered_card(subject);
    std::uint16_t n = 0;
    EXPECT_EQ(box::add_card(box, &n), box::kStored);
    return n;
  };
  for (int i = 0; i <= 85; ++i) ASSERT_EQ(add(i * 10), i + 1 + i / 24) << "subject " << i * 10;
  for (int n : {48, 49, 51, 52, 53, 54, 55}) ASSERT_EQ(box::delete_card(box, static_cast<std::uint16_t>(n)), 0);
  std::vector<std::pair<int, int>> kept = {{450, 47}, {530, 56}};
  for (int subject = 461; subject <= 471; ++subject) kept.emplace_back(subject, add(subject));
  ASSERT_EQ(add(472), 94);
  ASSERT_EQ(box::delete_card(box, 94), 0);
  EXPECT_EQ(box::check_box("BOX"), std::vector<std::string>{});
  // The deleted cards' subject entries are gone; the others are there.
  auto holds = [this](int subject, int n) {
    const std::string key = box_test::numbered_subject_key(subject);
    box::look_up(box.index, key);
    while (box::has_current(box.index) && key_text(box::current_key(box.index)) == key) {
      if (box::current_data(box.index) == n) return true;
      box::next_entry(box.index);
    }
    return false;
  };
  const std::vector<std::pair<int, int>> deleted = {{460, 48}, {470, 49}, {480, 51}, {490, 52},
                                                    {500, 53}, {510, 54}, {520, 55}, {472, 94}};
  for (const auto& [subject, n] : deleted) EXPECT_FALSE(holds(subject, n)) << subject;
  for (const auto& [subject, n] : kept) EXPECT_TRUE(holds(subject, n)) << subject;
}

// The check names a node's branch entries out of order and an entry outside
// its branch's range, the first branch of a node included.
TEST_F(EngineTest, CheckReportsBranchOrderAndRanges) {
  using Node = tools::IndexNodeSpec;
  struct Case {
    std::vector<Node> nodes;
    std::string problem;
  };
  // Root: the low sentinel's leaf (1) and a branch node (2) from "M" on,
  // whose entries lead to leaves 3-5; leaf 5 ends with the high sentinel.
  auto tree = [](Node branch, std::string first_leaf, std::string last_leaf) {
    return std::vector<Node>{{{'B', "  ", 0, 1}, {'B', "M ", 0, 2}},
                             {{'L', "  ", 0, 0}, {'L', "A ", 0, 0}},
                             branch,
                             {{'L', first_leaf, 0, 0}},
                             {{'L', "M6", 0, 0}},
                             {{'L', last_leaf, 0, 0}, {'L', "}}", 0, 0}}};
  };
  const Node in_order = {{'B', "M5", 0, 3}, {'B', "M6", 0, 4}, {'B', "M7", 0, 5}};
  const Node swapped = {{'B', "M7", 0, 3}, {'B', "M6", 0, 4}, {'B', "M8", 0, 5}};
  const std::vector<Case> cases = {
      {tree(in_order, "M5", "M7"), ""},
      {tree(swapped, "M7", "M8"), "index block 2: branch entries out of order: \"M6\"/0 after \"M7\"/0"},
      // Above the parent's bound "M", but below the node's own first entry.
      {tree(in_order, "M4", "M7"), "index block 3: entry \"M4\"/0 outside its branch's range: before \"M5\"/0"},
      {tree(in_order, "M5", "M3"), "index block 5: entry \"M3\"/0 outside its branch's range: before \"M7\"/0"},
      {tree(in_order, "M8", "M7"), "index block 3: entry \"M8\"/0 outside its branch's range: after \"M6\"/0"},
  };
  box::close_box(box);
  for (const Case& c : cases) {
    ASSERT_EQ(tools::write_bytes("BOX.idx", tools::index_file_bytes(c.nodes)), tools::kBuilt);
    const std::vector<std::string> problems = box::check_index("BOX");
    if (c.problem.empty()) {
      EXPECT_EQ(problems, std::vector<std::string>{});
    } else {
      EXPECT_NE(std::find(problems.begin(), problems.end(), c.problem), problems.end())
          << c.problem << "\n got: " << ::testing::PrintToString(problems);
    }
  }
}

// Five nodes of 40 branch entries that all lead to the one node below: a
// walk that followed every entry would meet the leaf 40^5 times. Walks stop
// as damaged after as many nodes as the file has blocks, and a card number
// cannot be chosen from them.
TEST_F(EngineTest, NodesSharingAChildEndEveryWalk) {
  box::close_box(box);
  const tools::Bytes damaged = tools::shared_child_index(5, 40);
  ASSERT_EQ(damaged.size(), 7u * 512);
  ASSERT_EQ(tools::write_bytes("BOX.idx", damaged), tools::kBuilt);
  EXPECT_NE(box::check_index("BOX"), std::vector<std::string>{});
  ASSERT_EQ(box::open_box(box, "BOX"), 0);
  for (const char* start : {"\x01", "R00000"}) {
    box.index.last_error = box::kIndexOk;
    box::look_up(box.index, start);
    int steps = 0;
    while (box::has_current(box.index) && steps < 1000) {
      box::next_entry(box.index);
      ++steps;
    }
    EXPECT_LT(steps, 7) << start;
    EXPECT_EQ(box.index.last_error, box::kIndexDamaged) << start;
  }
  box.work = numbered_card(1);
  EXPECT_EQ(box::add_card(box), box::kStorageFailure);
  EXPECT_EQ(file("BOX.crd"), "");
}

// An insert that enters a branch node through its first entry because all
// its entries come after the new one lowers that entry to the new entry, so
// the tree stays in order: at the root (a key below the low sentinel), below
// a first child that was emptied, and where the longer key makes the node
// split.
TEST_F(EngineTest, InsertLowersAFirstBranchEntryAboveTheNewEntry) {
  using Node = tools::IndexNodeSpec;
  auto raised = [](bool full) {
    // Node 2's first entry "M5" lies above the root's "M " for it. Full: ten
    // 46-byte entries and "M7" after it bring its end mark to 478.
    std::vector<std::string> keys = {"M5"};
    for (int i = 0; full && i < 10; ++i) keys.push_back(("M6" + std::to_string(i)).append(37, 'x'));
    keys.push_back("M7");
    std::vector<Node> nodes = {{{'B', "  ", 0, 1}, {'B', "M ", 0, 2}}, {{'L', "  ", 0, 0}, {'L', "A ", 0, 0}}, {}};
    for (const std::string& key : keys) {
      nodes[2].push_back({'B', key, 0, static_cast<std::uint16_t>(nodes.size())});
      nodes.push_back({{'L', key, 0, 0}});
    }
    nodes.back().push_back({'L', "}}", 0, 0});
    return nodes;
  };
  struct Case {
    std::vector<Node> nodes;  // empty: a new box
    std::string key;
    std::size_t blocks_after;
  };
  const std::string long_key = "M" + std::string(39, '0');
  const std::vector<Case> cases = {
      {{}, "\x05", 2},
      {raised(false), "M0", 5},
      // The 46-byte entry in place of the 8-byte first one makes node 2 split.
      {raised(true), long_key, 16},
  };
  for (const Case& c : cases) {
    box::close_box(box);
    if (c.nodes.empty()) {
      ASSERT_EQ(box::create_box("BOX"), 0);
    } else {
      ASSERT_EQ(tools::write_bytes("BOX.idx", tools::index_file_bytes(c.nodes)), tools::kBuilt);
    }
    ASSERT_EQ(box::check_index("BOX"), std::vector<std::string>{}) << c.key;
    ASSERT_EQ(box::open_box(box, "BOX"), 0);
    const std::size_t before = walk_all(box.index).size();
    ASSERT_EQ(box::insert_entry(box.index, c.key, 9), 0) << c.key;
    // A key below the low sentinel is one no caller stores; the tree is in
    // order all the same.
    const std::vector<std::string> only_sentinel =
        c.nodes.empty() ? std::vector<std::string>{"the low sentinel is missing"} : std::vector<std::string>{};
    EXPECT_EQ(box::check_index("BOX"), only_sentinel) << c.key;
    EXPECT_EQ(file("BOX.idx").size(), 512 * c.blocks_after) << c.key;
    box::EntryKey stored;
    box::make_key(c.key, stored);
    EXPECT_EQ(box::look_up(box.index, c.key), 9) << c.key;
    EXPECT_EQ(key_text(box::current_key(box.index)), key_text(stored.view())) << c.key;
    ASSERT_EQ(box::delete_entry(box.index, c.key, 9), 0);
    EXPECT_EQ(box::check_index("BOX"), std::vector<std::string>{}) << c.key;
    EXPECT_EQ(walk_all(box.index).size(), before) << c.key;
  }
}
