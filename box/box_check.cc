/*
 * Walks the index tree from block 0, gathers its leaf entries in order, then rebuilds from the
 * card file the entries the index should hold and reports the differences both ways. One Checker
 * carries the state of a check: the open index, the blocks already reached, the leaves so far and
 * the findings. The tree walk has to be finished before the sentinels and the cards are compared,
 * since both use the gathered leaves. Damage rarely ends the check: the broken node, block or
 * record is reported and skipped, and the rest is still examined.
 */
#include "box/box_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "box/byte_order.h"
#include "box/card_data.h"
#include "box/card_file.h"
#include "box/card_keys.h"
#include "box/engine.h"
#include "box/free_space.h"
#include "box/index_file.h"
#include "box/journal.h"
#include "platform/files.h"

namespace box {

namespace {

// An entry as the check compares them: key bytes and data word.
struct Entry {
  std::string key;
  std::uint16_t data = 0;
};

int compare(const Entry& a, const Entry& b) {
  return compare_entries({reinterpret_cast<const std::uint8_t*>(a.key.data()), a.key.size()}, a.data,
                         {reinterpret_cast<const std::uint8_t*>(b.key.data()), b.key.size()}, b.data);
}

// Printable bytes stay as they are and others become \xNN, so key bytes 41 42 01 with data 258
// read "AB\x01"/258.
std::string shown(const Entry& e) {
  std::string out;
  for (char c : e.key) {
    // Without the unsigned value a byte above 127 could be negative and print as more than two hex
    // digits.
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return "\"" + out + "\"/" + std::to_string(e.data);
}

// The index must be open and `blocks` set before walk() starts, because child numbers are judged
// against that count.
struct Checker {
  platform::File index;
  long blocks = 0;
  std::vector<std::string> problems;
  // Holds block numbers from the whole tree, not just the current path, so a loop and a block
  // shared by two parents are both caught and no child is walked twice.
  std::set<std::uint16_t> visited;
  // The last element is the previous leaf of the whole tree, which lets the order be checked
  // across node borders too.
  std::vector<Entry> leaves;  // in-order

  long more = 0;  // violations past the first kMaxViolations
  void report(std::string text) {
    if (problems.size() < kMaxViolations)
      problems.push_back(std::move(text));
    else
      ++more;
  }
  // The closing line is pushed directly, as report() would only count it once the list is full.
  // Resetting `more` keeps a second call from adding the line again.
  std::vector<std::string> findings() {
    if (more > 0) problems.push_back("and " + std::to_string(more) + " more violations");
    more = 0;
    return problems;
  }

  // Block 3 starts at byte 1536. A short read counts as failure, so a block cut off by the end of
  // the file is never examined.
  bool read_block(std::uint16_t block, IndexBlock& bytes) {
    if (index.seek(static_cast<long>(block) * static_cast<long>(kIndexBlockSize)) != platform::kFileOk) return false;
    return index.read(bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
  }

  // Walks a node's subtree; entries must lie in [low, high] (each optional).
  void walk(std::uint16_t block, const IndexBlock& bytes, std::size_t start, const Entry* low, const Entry* high,
            std::size_t depth) {
    const std::string where = "index block " + std::to_string(block);
    // This has to come before the loop below, which steps by the length byte of each entry. A
    // negative result gives up the whole subtree.
    const int end = node_end_mark(bytes, start, block == 0);
    if (end < 0) {
      report(where + ": damaged entries (type, length or end mark)");
      return;
    }
    std::vector<std::size_t> places;
    for (std::size_t at = start; static_cast<int>(at) < end; at += bytes[at + 1]) {
      if (bytes[at] == kDescriptorEntry) continue;
      places.push_back(at);
    }
    auto entry_at = [&bytes](std::size_t at) {
      // The length byte counts the entry header as well, so the key is what remains after taking
      // it off.
      return Entry{std::string(reinterpret_cast<const char*>(&bytes[at + kEntryKey]), bytes[at + 1] - kEntryHeaderSize),
                   get16le(bytes, at + kEntryData)};
    };
    bool branches = false;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const std::size_t at = places[i];
      const Entry e = entry_at(at);
      if ((bytes[at + 1] & 1) != 0) report(where + ": odd entry length at offset " + std::to_string(at));
      if (block == 0 && bytes[at] != kBranchEntry) report(where + ": a leaf entry in the root at offset " + std::to_string(at));
      // The first entry sets the kind for the node, and the later ones are held against it.
      if (i == 0) branches = bytes[at] == kBranchEntry;
      if ((bytes[at] == kBranchEntry) != branches) report(where + ": branch and leaf entries mixed");
      // Both bounds are inclusive: an entry equal to its parent's branch entry is in range.
      if (low != nullptr && compare(e, *low) < 0) {
        report(where + ": entry " + shown(e) + " outside its branch's range: before " + shown(*low));
      }
      if (high != nullptr && compare(e, *high) > 0) {
        report(where + ": entry " + shown(e) + " outside its branch's range: after " + shown(*high));
      }
      // Only neighbouring branch entries are compared here; leaves are compared through `leaves`
      // below.
      if (i > 0 && bytes[at] == kBranchEntry && bytes[places[i - 1]] == kBranchEntry &&
          compare(entry_at(places[i - 1]), e) > 0) {
        report(where + ": branch entries out of order: " + shown(e) + " after " + shown(entry_at(places[i - 1])));
      }
      if (bytes[at] == kLeafEntry) {
        if (!leaves.empty() && compare(leaves.back(), e) > 0) {
          report(where + ": entry " + shown(e) + " out of order after " + shown(leaves.back()));
        }
        // A misplaced leaf is recorded too, so the comparison with the cards does not also call it
        // missing.
        leaves.push_back(e);
        continue;
      }
      if (bytes[at] != kBranchEntry) continue;
      const std::uint16_t child = get16le(bytes, at + kEntryChild);
      const std::string what = where + ": child " + std::to_string(child);
      // With 4 blocks in the file a child may be 1 to 3. Block 0 is the root, and following it
      // would start the walk again.
      if (static_cast<long>(child) >= blocks || child == 0) {
        report(what + " outside the file");
        continue;
      }
      // Tests and marks in one step. A child that fails a later test stays marked, so a second
      // reference to it is reported as reached twice.
      if (!visited.insert(child).second) {
        report(what + " reached twice");
        continue;
      }
      // The root has depth 0, so the deepest node walked is at kMaxTreeDepth - 1. This also bounds
      // the recursion, where each level keeps a block buffer on the stack.
      if (depth + 1 >= kMaxTreeDepth) {
        report(what + " too deep");
        continue;
      }
      IndexBlock node;
      if (!read_block(child, node)) {
        report(what + " cannot be read");
        continue;
      }
      // A node with another number is not entered, so its leaves are not gathered and can appear
      // as missing entries later.
      if (get16le(node, 0) != child) {
        report("index block " + std::to_string(child) + ": holds block number " + std::to_string(get16le(node, 0)));
        continue;
      }
      // Every branch entry, the first of its node too, is a lower bound of
      // its child's entries; the next one (or the node's own bound) is the
      // upper bound.
      const Entry own = e;
      Entry next;
      const Entry* child_high = high;
      // For branch entries B, F and M in the root, the child of B gets the range B to F and the
      // child of M has no upper bound. `next` must outlive the call below, which takes its
      // address.
      if (i + 1 < places.size()) {
        next = entry_at(places[i + 1]);
        child_high = &next;
      }
      walk(child, node, kNodeStart, &own, child_high, depth + 1);
    }
  }
};

}  // namespace

namespace {

// `cards` is opened, and locked if need be, by the caller; it is not touched when `with_cards` is
// false. An index that cannot be opened, or whose block 0 cannot be read, yields that single
// finding.
std::vector<std::string> run_check(std::string_view box_path, bool with_cards, platform::File& cards) {
  Checker c;
  const std::string path(box_path);
  if (c.index.open(path + ".idx", platform::OpenMode::read) != platform::kFileOk) return {"index file cannot be opened"};
  const long size = c.index.size();
  // Division drops a partial block: 1300 bytes give 2 blocks, and the 276 left over are reported
  // below. A failed size gives 0, which puts every child outside the file.
  c.blocks = size < 0 ? 0 : size / static_cast<long>(kIndexBlockSize);
  if (size % static_cast<long>(kIndexBlockSize) != 0) c.report("index file size " + std::to_string(size) + " is not a multiple of 512");
  IndexBlock header;
  if (!c.read_block(0, header)) return {"index header cannot be read"};
  if (get16le(header, 0) != 0) c.report("index block 0: holds block number " + std::to_string(get16le(header, 0)));
  if (header[kHeaderDescriptor] != kDescriptorEntry || header[kHeaderDescriptor + 1] != kDescriptorLength) {
    c.report("index block 0: no descriptor entry");
  }
  c.visited.insert(0);
  c.walk(0, header, kRootStart, nullptr, nullptr, 0);
  const Entry low_sentinel{kLowSentinel, 0};
  const Entry high_sentinel{kHighSentinel, 0};
  if (c.leaves.empty() || compare(c.leaves.front(), low_sentinel) != 0) c.report("the low sentinel is missing");
  if (c.leaves.empty() || compare(c.leaves.back(), high_sentinel) != 0) c.report("the high sentinel is missing");
  if (!with_cards) return c.findings();

  // What the index should hold: the sentinels, one free-space entry per card
  // block and every card's keys.
  std::multiset<std::tuple<std::string, std::uint16_t>> expected;
  expected.insert({kLowSentinel, 0});
  expected.insert({kHighSentinel, 0});
  // Without a card file the comparison at the end still runs, so all index entries but the
  // sentinels are then reported as surplus.
  if (!cards.is_open()) {
    c.report("card file cannot be opened");
  } else {
    const long card_size = cards.size();
    if (card_size % static_cast<long>(kBlockSize) != 0) {
      c.report("card file size " + std::to_string(card_size) + " is not a multiple of 2048");
    }
    // Collected over all blocks, so a number repeated in a different block is found as well.
    std::set<std::uint16_t> numbers;
    CardBlockBuffer block{};
    // No card number reaches a block past these: they are not read (memory
    // and time stay those of the largest box, whatever the file's size).
    constexpr long kMaxBlocks = (kMaxCardNumber - 1) / kRecordsPerBlock + 1;
    const long whole = card_size / static_cast<long>(kBlockSize);
    if (whole > kMaxBlocks) {
      c.report("card file holds " + std::to_string(whole) + " blocks; no card number reaches those past block " +
               std::to_string(kMaxBlocks - 1) + ", which are not checked");
    }
    for (long b = 0; b < std::min(whole, kMaxBlocks); ++b) {
      const std::string where = "card block " + std::to_string(b);
      // A block skipped here or below adds nothing to `expected`, so index entries that belong to
      // it turn up as surplus.
      if (cards.seek(b * static_cast<long>(kBlockSize)) != platform::kFileOk ||
          cards.read(block.data(), block.size()) != static_cast<long>(block.size())) {
        c.report(where + ": cannot be read");
        continue;
      }
      if (stored_block_number(block) != b) c.report(where + ": holds block number " + std::to_string(stored_block_number(block)));
      std::vector<RecordPlace> records;
      std::size_t marker = 0;
      if (walk_block(block, records, marker) != kWalkEnd) {
        c.report(where + ": records do not end in a marker");
        continue;
      }
      if (std::any_of(block.begin() + static_cast<std::ptrdiff_t>(marker), block.end(), [](std::uint8_t x) { return x != 0; })) {
        c.report(where + ": bytes after the end marker are not zero");
      }
      EntryKey fk;
      make_key(free_space_key(static_cast<std::uint32_t>(b)), fk);
      // The data word of a free-space entry is the block's free bytes, worked out from where the
      // end marker was found.
      expected.insert({std::string(reinterpret_cast<const char*>(fk.bytes.data()), fk.length),
                       static_cast<std::uint16_t>(free_bytes(marker))});
      for (const RecordPlace& r : records) {
        const std::string what = where + ": card " + std::to_string(r.number);
        // Comes before the record is unpacked; the keys of a failing card are not expected in the
        // index.
        if (record_check(block, r.offset, static_cast<std::uint32_t>(b)) != RecordCheck::valid) {
          c.report(what + " fails the record check");
          continue;
        }
        if (!numbers.insert(r.number).second) c.report(what + " stored twice");
        CardImage card;
        // r.length includes the record header, hence its size is added to the start and taken from
        // the length.
        unpack_card_data(std::span<const std::uint8_t>(block).subspan(r.offset + kRecordHeaderSize, r.length - kRecordHeaderSize), card);
        if (get16le(block, r.offset + kNumberCopyOffset) != r.number) c.report(what + ": number copy differs");
        KeyList keys = card_keys(card);
        for (auto k : keys.keys()) {
          EntryKey ek;
          // Keys that begin with a blank, or that make_key turns down, are not expected in the
          // index.
          if (k[0] == ' ' || !make_key(k, ek)) continue;
          expected.insert({std::string(reinterpret_cast<const char*>(ek.bytes.data()), ek.length), r.number});
        }
      }
    }
  }
  // Multisets keep repeats: a key and number held twice by the index but expected once leave one
  // surplus entry. Both sides share the tuple order, as set_difference requires, though it need
  // not be the order of compare().
  std::multiset<std::tuple<std::string, std::uint16_t>> actual;
  for (const Entry& e : c.leaves) actual.insert({e.key, e.data});
  std::vector<std::tuple<std::string, std::uint16_t>> missing;
  std::vector<std::tuple<std::string, std::uint16_t>> surplus;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(surplus));
  for (const auto& [key, data] : missing) c.report("missing entry " + shown(Entry{key, data}));
  for (const auto& [key, data] : surplus) c.report("surplus entry " + shown(Entry{key, data}));
  return c.findings();
}

}  // namespace

int check_box(std::string_view box_path, std::vector<std::string>& problems, std::string_view shown) {
  problems.clear();
  const std::string path(box_path);
  const std::string name = shown.empty() ? path : std::string(shown);
  // The card file's shared lock is held from before the first read to the end.
  platform::File cards;
  // When the card file cannot be opened no lock is tried and the check goes on, so run_check
  // reports it. On kBoxInUse `problems` is left empty.
  if (cards.open(path + ".crd", platform::OpenMode::read) == platform::kFileOk &&
      cards.lock(platform::LockKind::shared) == platform::kFileInUse) {
    return kBoxInUse;
  }
  // A journal waiting to put the box back comes first: the findings after
  // it may be the half-done change it undoes.
  std::vector<std::string> journal;
  platform::File index;
  if (cards.is_open() && index.open(path + ".idx", platform::OpenMode::read) == platform::kFileOk) {
    const std::string jnl = path + ".jnl";
    // Leaves the bare file name for the messages: "/a/b.jnl" and "C:b.jnl" both become "b.jnl".
    const std::size_t cut = jnl.find_last_of("/\\:");
    const std::string file = cut == std::string::npos ? jnl : jnl.substr(cut + 1);
    switch (examine_journal(jnl, cards, index)) {
      case JournalFinding::waiting:
        journal.push_back("a change was cut short; " + file +
                          " holds what puts it back; any open of the box, for instance `boxtool apply " + name +
                          " /dev/null`, does");
        break;
      case JournalFinding::not_this_box:
        journal.push_back(file + " was not made for the box as it is (another box's, or the box changed since); "
                                 "the next open keeps it aside and uses the box as it is");
        break;
      case JournalFinding::unreadable:
        journal.push_back(file + " cannot be read");
        break;
      // Any other result adds no finding.
      default:
        break;
    }
    index.close();
  }
  problems = run_check(box_path, true, cards);
  // Journal findings go in after the limit on violations was applied, so they are never cut off by
  // it.
  problems.insert(problems.begin(), journal.begin(), journal.end());
  return kBoxOpened;
}

std::vector<std::string> check_box(std::string_view box_path) {
  platform::File cards;
  // The result of open() is not needed here, since run_check asks is_open() and reports a failure
  // itself.
  cards.open(std::string(box_path) + ".crd", platform::OpenMode::read);
  return run_check(box_path, true, cards);
}

std::vector<std::string> check_index(std::string_view box_path) {
  // Never opened: run_check returns before it looks at the cards.
  platform::File none;
  return run_check(box_path, false, none);
}

}  // namespace box
