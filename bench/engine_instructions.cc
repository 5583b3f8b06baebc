// The engine's cost of an add as the box grows, for callgrind to count.
//
//   bench_engine_instructions fill FOLDER/NAME N   a new box of N cards
//   bench_engine_instructions add FOLDER/NAME M    M more adds to it, the
//       instructions collected only around them (run under
//       valgrind --tool=callgrind --collect-atstart=no); prints the time per add
//
// The cards are lean (a subject line and a keyword line, 21 to a block) so
// that 50,000 of them fit the 16-bit card numbers; numbers never repeat, so
// every add makes fresh keys.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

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

bool add(box::Box& b, int i) {
  b.work = lean_card(i);
  if (box::add_card(b) == box::kStored) return true;
  std::fprintf(stderr, "add %d failed\n", i);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_engine_instructions fill|add FOLDER/NAME COUNT\n");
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
    std::printf("%.2f us/add\n", us / count);
  } else {
    for (int i = 0; i < count; ++i) {
      if (!add(b, i)) return 1;
    }
  }
  box::close_box(b);
  return 0;
}
