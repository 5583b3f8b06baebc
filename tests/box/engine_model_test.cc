// Thousands of random adds, changes and deletes checked against a model held
// in memory: after every batch the box passes the integrity check, every card
// reads back as the model has it, and each key kind walked with look-up and
// next entry gives exactly the model's entries in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "box/box_check.h"
#include "box/byte_order.h"
#include "box/card_keys.h"
#include "box/engine.h"
#include "tests/box/engine_fixture.h"

namespace {

using box_test::EngineTest;
using box_test::numbered_card;

struct Generator {
  std::mt19937 random{20240611};
  int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
  std::string word(int max_length) {
    static const std::string kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string w;
    const int length = 1 + below(max_length);
    for (int i = 0; i < length; ++i) w += kLetters[static_cast<std::size_t>(below(static_cast<int>(kLetters.size())))];
    return w;
  }
  std::string words(int count, int max_length, std::size_t width) {
    std::string line;
    for (int i = 0; i < count; ++i) {
      std::string w = below(3) == 0 ? std::string(1, "abcdef"[below(6)]) + "key" : word(max_length);
      if (line.size() + w.size() + 1 > width) break;
      if (!line.empty()) line += ' ';
      line += w;
    }
    return line;
  }
  box::CardImage card() {
    box::CardImage c;
    std::string title = below(10) == 0 ? "" : words(1 + below(4), 12, 35);
    title.resize(38, ' ');
    static const char* kDates[] = {"14 MAR 1985", "1/2/1990", "31 FEB 1987", "", "5 MAY 2001", "nonsense"};
    title += kDates[below(6)];
    c.set_line(0, title);
    // Mostly short cards, so blocks hold several; now and then a long one.
    const int lines = below(8) == 0 ? 23 : below(5);
    for (int i = 0; i < lines; ++i) c.set_line(1 + below(10), words(1 + below(6), 8, 50));
    c.set_line(box::kKeywordLine, words(below(6), 14, 50));
    c.colour = static_cast<std::uint16_t>(1 + below(8));
    return c;
  }
};

using Entry = std::tuple<std::string, std::int16_t>;

std::string entry_key(std::string_view key) {
  box::EntryKey k;
  box::make_key(key, k);
  return {k.bytes.begin(), k.bytes.begin() + static_cast<std::ptrdiff_t>(k.length)};
}

void expect_walk(box::IndexFile& index, char kind, std::string_view start, std::vector<Entry> expected) {
  std::sort(expected.begin(), expected.end(), [](const Entry& a, const Entry& b) {
    const auto& [ka, da] = a;
    const auto& [kb, db] = b;
    return box::compare_entries({reinterpret_cast<const std::uint8_t*>(ka.data()), ka.size()},
                                static_cast<std::uint16_t>(da),
                                {reinterpret_cast<const std::uint8_t*>(kb.data()), kb.size()},
                                static_cast<std::uint16_t>(db)) < 0;
  });
  std::vector<Entry> walked;
  box::look_up(index, start);
  while (box::has_current(index)) {
    const auto key = box::current_key(index);
    if (key.empty() || key[0] != static_cast<std::uint8_t>(kind)) break;
    walked.emplace_back(std::string(key.begin(), key.end()), static_cast<std::int16_t>(box::current_data(index)));
    box::next_entry(index);
  }
  EXPECT_EQ(walked, expected) << "key kind " << kind;
}

TEST_F(EngineTest, RandomOperationsMatchTheModel) {
  Generator g;
  std::map<std::uint16_t, box::CardImage> model;
  int push_downs = 0;
  std::uint16_t block_count = 2;
  const int kBatches = 40;
  const int kBatchSize = 250;
  for (int batch = 0; batch < kBatches; ++batch) {
    for (int op = 0; op < kBatchSize; ++op) {
      const int kind = model.size() < 50 ? 0 : g.below(10);
      if (kind < 5) {  // add
        box.work = g.card();
        std::uint16_t n = 0;
        ASSERT_EQ(box::add_card(box, &n), box::kStored);
        ASSERT_EQ(model.count(n), 0u) << n;
        box::CardImage stored = box.work;
        box::card_keys(stored);
        model[n] = stored;
      } else {
        auto it = model.begin();
        std::advance(it, g.below(static_cast<int>(model.size())));
        const std::uint16_t n = it->first;
        if (kind < 8) {  // change
          box::CardDataBuffer data{};
          std::size_t length = 0;
          ASSERT_EQ(box::read_card(box, n, data, length), 0);
          box::unpack_card(box, std::span<const std::uint8_t>(data.data(), length));
          box::CardImage lines = g.card();
          const int colour = g.below(3) == 0 ? box::kKeepColour : 1 + g.below(8);
          std::uint16_t after = 0;
          ASSERT_EQ(box::change_card(box, n, lines, colour, &after), box::kStored);
          box::CardImage stored = lines;
          stored.colour = colour == box::kKeepColour ? it->second.colour : static_cast<std::uint16_t>(colour);
          box::card_keys(stored);
          model.erase(it);
          ASSERT_EQ(model.count(after), 0u);
          model[after] = stored;
        } else {  // delete
          ASSERT_EQ(box::delete_card(box, n), 0);
          model.erase(it);
        }
      }
      const std::string header = file("BOX.idx").substr(0, 512);
      const auto count = box::get16le(std::span(reinterpret_cast<const std::uint8_t*>(header.data()), 512),
                                      box::kHeaderBlockCount);
      if (count != block_count) {
        ++push_downs;
        block_count = count;
      }
    }
    ASSERT_EQ(box::check_box("BOX"), std::vector<std::string>{}) << "batch " << batch;
    for (const auto& [n, card] : model) {
      box::CardDataBuffer data{};
      std::size_t length = 0;
      ASSERT_EQ(box::read_card(box, n, data, length), 0) << n;
      box::CardImage read;
      ASSERT_EQ(box::unpack_card_data(std::span<const std::uint8_t>(data.data(), length), read), 0);
      ASSERT_EQ(read, card) << "card " << n;
    }
    std::map<char, std::vector<Entry>> expected;
    for (const auto& [n, card] : model) {
      box::CardImage copy = card;
      const box::KeyList keys = box::card_keys(copy);
      for (auto k : keys.keys()) expected[k[0]].emplace_back(entry_key(k), static_cast<std::int16_t>(n));
    }
    expect_walk(box.index, 'C', "C\x01", expected['C']);
    expect_walk(box.index, 'D', "D", expected['D']);
    expect_walk(box.index, 'S', "S", expected['S']);
    expect_walk(box.index, 'K', "K", expected['K']);
  }
  EXPECT_GE(push_downs, 2);
  EXPECT_GT(model.size(), 1000u);
}

}  // namespace

namespace {

// The index read whole: the levels below the root and, for the first two of
// them, the number of branch nodes, not first in their parent, whose first
// entry lies above the parent's entry for them (their own first child was
// emptied).
struct TreeShape {
  int levels = 0;
  std::array<int, 2> raised_nodes{};
};

TreeShape tree_shape(const std::string& index) {
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(index.data()), index.size());
  auto node = [&bytes](std::uint16_t block) { return bytes.subspan(std::size_t{block} * 512, 512); };
  auto key = [](std::span<const std::uint8_t> n, std::size_t at) { return n.subspan(at + 6, n[at + 1] - 6u); };
  TreeShape shape;
  // Breadth first, one level at a time; every node of a level is a branch
  // node or every one is a leaf.
  std::vector<std::uint16_t> level = {0};
  while (!level.empty()) {
    std::vector<std::uint16_t> below;
    for (const std::uint16_t block : level) {
      const auto n = node(block);
      const std::size_t start = block == 0 ? box::kRootStart : box::kNodeStart;
      if (n[start] != box::kBranchEntry) continue;
      bool first = true;
      for (std::size_t at = start; n[at] != box::kEndMark; at += n[at + 1]) {
        const std::uint16_t child = box::get16le(n, at + 2);
        if ((std::size_t{child} + 1) * 512 > bytes.size()) continue;  // the check reports it
        const auto c = node(child);
        if (!first && c[box::kNodeStart] == box::kBranchEntry &&
            box::compare_entries(key(n, at), box::get16le(n, at + 4), key(c, box::kNodeStart),
                                 box::get16le(c, box::kNodeStart + 4)) < 0) {
          ++shape.raised_nodes[std::min<std::size_t>(static_cast<std::size_t>(shape.levels), 1)];
        }
        first = false;
        below.push_back(child);
      }
    }
    if (!below.empty()) ++shape.levels;
    level = std::move(below);
  }
  return shape;
}

}  // namespace

// Long churn on a tree of three and four levels: runs of neighbouring cards
// are deleted, which empties whole leaves, among them first children of
// branch nodes below the root's first, and new cards then go into the gaps
// they left. After every batch the check (order of the entries and of every
// node's branch entries, every entry inside its branch's range) finds the box
// sound and the subject entries are exactly the model's.
TEST_F(EngineTest, ChurnThatEmptiesFirstChildrenKeepsTheTreeInOrder) {
#if defined(__SANITIZE_ADDRESS__)
  const int kOperations = 10000;  // the sanitizer build runs a shorter churn
#else
  const int kOperations = 20000;
#endif
  const int kBatchSize = 500;
  std::array<int, 2> raised{};
  for (const unsigned seed : {1u, 2u, 3u}) {
    box::close_box(box);
    ASSERT_EQ(box::create_box("BOX"), 0);
    ASSERT_EQ(box::open_box(box, "BOX"), 0);
    std::mt19937 random(seed);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::map<int, std::uint16_t> cards;  // subject number -> card number
    std::vector<int> gaps;               // subject numbers just inside deleted runs
    int max_levels = 0;
    int done = 0;
    while (done < kOperations) {
      for (int op = 0; op < kBatchSize; ++op, ++done) {
        // Grow to 1,200 cards (four levels), then churn: runs of deletes and adds.
        const bool add = cards.size() < 1200 || (cards.size() < 1600 && below(3) != 0);
        if (add) {
          int subject = below(1000000);
          if (!gaps.empty() && below(2) == 0) {
            subject = gaps[static_cast<std::size_t>(below(static_cast<int>(gaps.size())))] + below(50);
          }
          if (cards.count(subject) != 0) continue;
          box.work = numbered_card(subject);
          std::uint16_t n = 0;
          ASSERT_EQ(box::add_card(box, &n), box::kStored) << "seed " << seed << " op " << done;
          cards[subject] = n;
        } else {
          auto it = cards.lower_bound(below(1000000));
          if (it == cards.end()) it = cards.begin();
          gaps.push_back(it->first);
          if (gaps.size() > 20) gaps.erase(gaps.begin());
          // A run of neighbours, each delete one operation; now and then a
          // run long enough to empty a whole node of leaves.
          for (int run = below(8) == 0 ? 40 + below(120) : 5 + below(30);; --run, ++op, ++done) {
            ASSERT_EQ(box::delete_card(box, it->second), 0) << "seed " << seed << " op " << done;
            it = cards.erase(it);
            if (run == 1 || it == cards.end() || op + 1 == kBatchSize) break;
          }
          const TreeShape shape = tree_shape(file("BOX.idx"));
          for (std::size_t depth = 0; depth < raised.size(); ++depth) raised[depth] += shape.raised_nodes[depth];
        }
      }
      ASSERT_EQ(box::check_box("BOX"), std::vector<std::string>{}) << "seed " << seed << " after " << done;
      std::vector<Entry> subjects;
      for (const auto& [subject, n] : cards) {
        subjects.emplace_back(box_test::numbered_subject_key(subject), static_cast<std::int16_t>(n));
      }
      expect_walk(box.index, 'S', "S", subjects);
      max_levels = std::max(max_levels, tree_shape(file("BOX.idx")).levels);
    }
    EXPECT_GE(max_levels, 3) << "seed " << seed;  // below the root: two of branch nodes, the leaves
  }
  // After runs of deletes: nodes whose first child was emptied, among the
  // root's children and below them.
  EXPECT_GT(raised[0], 0);
  EXPECT_GT(raised[1], 0);
}
