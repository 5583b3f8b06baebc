// The engine's cost of an add as the box grows, for callgrind to count.
//
//   bench_engine_instructions fill FOLDER/NAME N   a new box of N cards
//   bench_engine_instructions add FOLDER/NAME M    M more adds to it, the
//       instructions collected only around them (run under
//       valgrind --tool=callgrind --collect-atstart=no); prints the time per add
//       and the cards the box holds afterwards ("12.34 us/add 11001 cards")
//
//   bench_engine_instructions mix FOLDER/NAME M    M mixed operations on it
//       (bench/performance.py has its SQLite twin): of every ten, three
//       look-ups of a card by its subject (found and read), three adds, a
//       change to another lean card, a change to a longer card (which
//       moves it when its block has no room), two deletes; the cards are
//       chosen by a fixed random sequence; prints the time per operation and
//       the cards the box holds afterwards (counted outside the timed part)
//
// The cards are lean (a subject line and a keyword line, 21 to a block) so
// that 50,000 of them fit the 16-bit card numbers; numbers never repeat, so
// every add makes fresh keys.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "box/card_file.h"
#include "box/engine.h"
#include "box/failure_panels.h"

namespace {

box::CardImage lean_card(int i) {
  static const char* kWords[] = {"letter", "invoice", "report", "minutes", "memo", "draft", "budget", "plan"};
  box::CardImage c;
  std::string title = "Subject " + std::to_string(i) + " " + kWords[i % 8];
  title.resize(38, ' ');
  title += std::to_string(1 + i % 28) + " MAR " + std::to_string(1980 + i % 20);
  c.set_line(0, title);
  c.set_line(box::kKeywordLine, std::string(kWords[(i / 8) % 8]) + " k" + std::to_string(i % 97));
  c.colour = static_cast<std::uint16_t>(1 + i % 8);
  return c;
}

// The longer card of a change: the lean card with three full lines more.
box::CardImage long_card(int i) {
  box::CardImage c = lean_card(i);
  for (int line = 1; line <= 3; ++line) c.set_line(line, std::string(45, static_cast<char>('a' + (i + line) % 26)));
  return c;
}

std::string subject_key(int i) {
  std::string s(lean_card(i).line(0).substr(0, 35));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return "S" + s;
}

// The choices of the mix, the same sequence as performance.py's.
struct Choices {
  std::uint64_t state = 88172645463325252ull;
  std::size_t below(std::size_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>((state >> 33) % n);
  }
};

// A card of the box: its number and the serial its subject names.
struct Live {
  std::uint16_t number = 0;
  int serial = 0;
};

// The box's cards in the order of their serials (as the peer's rows stand).
std::vector<Live> live_cards(box::Box& b) {
  std::vector<Live> live;
  const long blocks = b.cards.size() / static_cast<long>(box::kBlockSize);
  for (long block = 0; block < blocks; ++block) {
    if (box::read_card_block(b, static_cast<std::uint16_t>(block)) != box::kCardOk) continue;
    std::vector<box::RecordPlace> records;
    std::size_t marker = 0;
    box::walk_block(b.buffer, records, marker);
    for (const box::RecordPlace& r : records) live.push_back({r.number, 0});
  }
  for (Live& card : live) {
    box::CardDataBuffer data{};
    std::size_t length = 0;
    if (box::read_card(b, card.number, data, length) != box::kReadCardOk) continue;
    box::unpack_card(b, std::span<const std::uint8_t>(data.data(), length));
    std::sscanf(std::string(b.work.line(0)).c_str(), "Subject %d", &card.serial);
  }
  std::sort(live.begin(), live.end(), [](const Live& a, const Live& c) { return a.serial < c.serial; });
  return live;
}

bool change(box::Box& b, Live& card, const box::CardImage& to, int serial) {
  box::CardDataBuffer data{};
  std::size_t length = 0;
  std::uint16_t after = 0;
  if (box::read_card(b, card.number, data, length) != box::kReadCardOk) return false;
  box::unpack_card(b, std::span<const std::uint8_t>(data.data(), length));
  if (box::change_card(b, card.number, to, to.colour, &after) != box::kStored) return false;
  card = {after, serial};
  return true;
}

// One operation of the mix; false when it fails.
bool mixed_operation(box::Box& b, std::vector<Live>& live, Choices& choices, int k, int& serial) {
  switch (k % 10) {
    case 0:
    case 1:
    case 2: {
      const Live& card = live[choices.below(live.size())];
      box::CardDataBuffer data{};
      std::size_t length = 0;
      const std::uint16_t n = box::look_up(b.index, subject_key(card.serial));
      return n == card.number && box::read_card(b, n, data, length) == box::kReadCardOk;
    }
    case 3:
    case 4:
    case 5: {
      b.work = lean_card(serial);
      std::uint16_t n = 0;
      if (box::add_card(b, &n) != box::kStored) return false;
      live.push_back({n, serial++});
      return true;
    }
    case 6:
    case 7: {
      Live& card = live[choices.below(live.size())];
      const int s = serial++;
      return change(b, card, k % 10 == 6 ? lean_card(s) : long_card(s), s);
    }
    default: {
      const std::size_t at = choices.below(live.size());
      if (box::delete_card(b, live[at].number) != 0) return false;
      live[at] = live.back();
      live.pop_back();
      return true;
    }
  }
}

bool add(box::Box& b, int i) {
  b.work = lean_card(i);
  if (box::add_card(b) == box::kStored) return true;
  std::fprintf(stderr, "add %d failed\n", i);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_engine_instructions fill|add|mix FOLDER/NAME COUNT\n");
    return 2;
  }
  const std::string what = argv[1];
  const std::filesystem::path path = argv[2];
  const int count = std::atoi(argv[3]);
  std::filesystem::current_path(path.parent_path());
  const std::string name = path.filename().string();
  box::failure_panels_wait = false;
  if (what == "fill" && box::create_box(name) != 0) return 1;
  box::Box b;
  if (box::open_box(b, name) != 0) return 1;
  int first = 0;
  if (what == "add") {
    first = 1000000;  // past every card of the fill
    if (!add(b, first++)) return 1;  // the free-space mirror is built here, outside the count
    const auto start = std::chrono::steady_clock::now();
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < count; ++i) {
      if (!add(b, first + i)) return 1;
    }
    CALLGRIND_TOGGLE_COLLECT;
    const double us = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6;
    std::printf("%.2f us/add %zu cards\n", us / count, live_cards(b).size());
  } else if (what == "mix") {
    std::vector<Live> live = live_cards(b);
    if (live.empty()) return 1;
    Choices choices;
    int serial = 2000000;  // past every card of the fill and of adds
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < count; ++k) {
      if (!mixed_operation(b, live, choices, k, serial)) {
        std::fprintf(stderr, "mixed operation %d failed\n", k);
        return 1;
      }
    }
    const double us = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6;
    std::printf("%.2f us/op %zu cards\n", us / count, live_cards(b).size());
  } else {
    for (int i = 0; i < count; ++i) {
      if (!add(b, i)) return 1;
    }
  }
  box::close_box(b);
  return 0;
}
