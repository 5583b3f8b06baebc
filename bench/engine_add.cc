// Adds cards to an empty box through the engine, then looks up each subject.
// For 1,000, 5,000 and 20,000 cards it reports, per operation, the index and
// card block reads, writes and seeks as the file layer counts them, the node
// reads the engine's node cache answered without a file call, the disk-space
// probes (creates of the ".ccc" file) and the time, over all adds and over the
// last 1,000 (so the growth with the box's size shows). Every index and card
// block call moves one whole block, so calls are blocks. Card data stays under 240
// bytes, so 20,000 cards fit the 16-bit card numbers.
//
// Then adds per second in each durability mode (KARTOS_DURABILITY off,
// normal, full) on a new box: 2,000 cards, 200 with full, which flushes to
// the device several times an add.
//
//   bench_engine_add [FOLDER]     FOLDER (default: a new temporary one) holds the boxes
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "box/engine.h"
#include "box/failure_panels.h"
#include "platform/files.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  platform::FileCounters index, cards, probe;
  long index_cached = 0;  // node reads the engine's cache answered: no file call, so only it can count them
  double seconds = 0;
};

Sample snapshot(const std::string& name, const box::Box& b, Clock::time_point start) {
  Sample s;
  s.index = platform::file_counters(name + ".IDX");
  s.cards = platform::file_counters(name + ".CRD");
  s.probe = platform::file_counters(name + ".CCC");
  s.index_cached = b.index.counts.cached_reads;
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return s;
}

void report(const char* what, int size, const Sample& from, const Sample& to, int operations) {
  const double n = operations;
  const platform::FileCounters index = to.index - from.index, cards = to.cards - from.cards;
  std::printf("%-12s %6d cards %6d ops  index r/w/seek %5.2f %5.2f %5.2f (cached r %5.2f)  "
              "card r/w/seek %4.2f %4.2f %4.2f  probe %5.3f  %7.2f us/op\n",
              what, size, operations, index.read.calls / n, index.write.calls / n, index.seek.calls / n,
              static_cast<double>(to.index_cached - from.index_cached) / n, cards.read.calls / n,
              cards.write.calls / n, cards.seek.calls / n, (to.probe - from.probe).create.calls / n,
              (to.seconds - from.seconds) * 1e6 / n);
}

box::CardImage card(int i) {
  static const char* kWords[] = {"letter", "invoice", "report", "minutes", "memo", "draft", "budget", "plan"};
  box::CardImage c;
  std::string title = "Subject " + std::to_string(i) + " " + kWords[i % 8];
  title.resize(38, ' ');
  title += std::to_string(1 + i % 28) + " MAR " + std::to_string(1980 + i % 20);
  c.set_line(0, title);
  c.set_line(1, "Filed by the benchmark");
  c.set_line(2, "Number " + std::to_string(i * 7919 % 100000));
  c.set_line(box::kKeywordLine, std::string(kWords[(i / 8) % 8]) + " " + kWords[(i / 64) % 8] + " k" + std::to_string(i % 97));
  c.colour = static_cast<std::uint16_t>(1 + i % 8);
  return c;
}

std::string subject_key(const box::CardImage& c) {
  std::string s(c.line(0).substr(0, 35));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return "S" + s;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1])
                                          : std::filesystem::temp_directory_path() / "kartos-bench-engine";
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  for (int size : {1000, 5000, 20000}) {
    const std::string name = "B" + std::to_string(size);
    if (box::create_box(name) != 0) return 1;
    platform::reset_file_counters();
    box::Box b;
    box::failure_panels_wait = false;
    if (box::open_box(b, name) != 0) return 1;
    const auto start = Clock::now();
    const Sample begin = snapshot(name, b, start);
    Sample last;
    for (int i = 0; i < size; ++i) {
      if (i == size - 1000) last = snapshot(name, b, start);
      b.work = card(i);
      if (box::add_card(b) != box::kStored) {
        std::fprintf(stderr, "add %d failed\n", i);
        return 1;
      }
    }
    const Sample added = snapshot(name, b, start);
    report("add", size, begin, added, size);
    report("add last1000", size, last, added, 1000);
    int found = 0;
    for (int i = 0; i < size; ++i) {
      if (box::look_up(b.index, subject_key(card(i))) != 0) ++found;
    }
    const Sample looked = snapshot(name, b, start);
    report("look up", size, added, looked, size);
    if (found != size) std::fprintf(stderr, "only %d of %d subjects found\n", found, size);
    box::close_box(b);
  }
  for (const char* mode : {"off", "normal", "full"}) {
    const int size = std::string(mode) == "full" ? 200 : 2000;
    const std::string name = std::string("D") + mode[0];
    if (box::create_box(name) != 0) return 1;
    setenv("KARTOS_DURABILITY", mode, 1);
    box::Box b;
    if (box::open_box(b, name) != 0) return 1;
    const auto start = Clock::now();
    for (int i = 0; i < size; ++i) {
      b.work = card(i);
      if (box::add_card(b) != box::kStored) {
        std::fprintf(stderr, "add %d failed (%s)\n", i, mode);
        return 1;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("durability %-6s %6d cards  %9.0f adds/s  %8.2f us/op\n", mode, size, size / seconds, seconds * 1e6 / size);
    box::close_box(b);
    unsetenv("KARTOS_DURABILITY");
  }
  return 0;
}
