// What the terminal front end sends: bytes for a full-screen redraw and for a
// one-cell change (which must stay under 64), and what a long operation costs
// in polls, reads of the terminal and redraws per second.
//
// The front end runs on a pseudo-terminal of 80 x 25 whose other side a thread
// reads and counts. TERM is taken from the environment (xterm-256color when
// unset); the results go to the original standard output. The exit status is
// 1 when a one-cell change costs 64 bytes or more.
//   bench_terminal_bytes [seconds of the long operation, default 1]
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/screen.h"
#include "platform/display.h"
#include "platform/front_end.h"
#include "platform/program.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> g_bytes{0};
std::atomic<bool> g_stop{false};

void count_output(int master) {
  char buffer[65536];
  const char* trace = std::getenv("BENCH_TRACE");
  // BENCH_TRACE=FILE keeps what was sent, each read followed by a line "@@@".
  FILE* out = trace != nullptr ? std::fopen(trace, "wb") : nullptr;
  while (!g_stop.load()) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) g_bytes += static_cast<std::uint64_t>(n);
    if (n > 0 && out != nullptr) {
      std::fwrite(buffer, 1, static_cast<std::size_t>(n), out);
      std::fputs("\n@@@\n", out);
      std::fflush(out);
    }
  }
  if (out != nullptr) std::fclose(out);
}

// The bytes the terminal received since the last call, once output has settled.
std::uint64_t settle() {
  static std::uint64_t last = 0;
  tcdrain(STDOUT_FILENO);
  std::uint64_t seen = g_bytes.load();
  for (int quiet = 0; quiet < 5;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    const std::uint64_t now = g_bytes.load();
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
  const std::uint64_t delta = seen - last;
  last = seen;
  return delta;
}

// Every cell changes: a different character in each, in one colour or in a
// different colour each.
void fill_screen(int round, bool colourful) {
  for (int row = 1; row <= platform::kScreenRows; ++row)
    for (int col = 1; col <= platform::kScreenColumns; ++col) {
      const auto character = static_cast<std::uint8_t>('A' + (row + col + round) % 26);
      const auto attribute = static_cast<std::uint8_t>(colourful ? ((row * 7 + col + round) % 127 + 1) : 0x07 + round % 2 * 0x10);
      platform::write_cell(row, col, character, attribute);
    }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pseudo-terminal");
    return 2;
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  const int report_fd = dup(STDOUT_FILENO);
  FILE* report = fdopen(report_fd, "w");
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  setenv("TERM", std::getenv("TERM") != nullptr ? std::getenv("TERM") : "xterm-256color", 0);
  if (std::getenv("LANG") == nullptr) setenv("LANG", "C.UTF-8", 1);
  unsetenv("KARTOS_KEYS");
  std::thread reader(count_output, master);

  char name[] = "bench_terminal_bytes";
  char* arguments[] = {name, nullptr};
  platform::start_program(1, arguments, name, "");
  console::colour_monitor = true;
  const std::uint64_t start_bytes = settle();

  using platform::front_end::terminal_present;
  fill_screen(0, false);
  terminal_present(true);
  const std::uint64_t full_plain = settle();
  fill_screen(1, true);
  terminal_present(true);
  const std::uint64_t full_colour = settle();

  // One cell in a colour unlike its neighbours, at the corners and inside.
  // The bottom-right cell of a terminal of exactly 80 x 25 is written with the
  // terminal's insert trick (the cursor cannot stand past it): reported apart.
  std::uint64_t worst_cell = 0;
  const int cells[][2] = {{1, 1}, {12, 40}, {7, 3}, {25, 1}, {1, 80}};
  for (const auto& cell : cells) {
    platform::write_cell(cell[0], cell[1], '*', 0x4E);  // yellow on red
    terminal_present(true);
    worst_cell = std::max(worst_cell, settle());
  }
  platform::write_cell(25, 80, '*', 0x4E);
  terminal_present(true);
  const std::uint64_t corner_cell = settle();

  // A long operation: looks for ESC at every step and redraws a count every
  // thousand steps.
  const auto before = platform::front_end::terminal_stats();
  const auto begin = Clock::now();
  std::uint64_t steps = 0;
  while (std::chrono::duration<double>(Clock::now() - begin).count() < seconds) {
    if (console::get_key() == 27) break;
    if (++steps % 1000 == 0) {
      std::string count = "cards ";
      count += std::to_string(steps / 1000);
      console::put_text(20, 5, 15, 1, count);
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  const auto after = platform::front_end::terminal_stats();
  const std::uint64_t long_bytes = settle();

  platform::front_end::terminal_end();
  g_stop = true;
  reader.join();

  std::fprintf(report, "TERM=%s\n", std::getenv("TERM"));
  std::fprintf(report, "start-up paint:          %8llu bytes\n", static_cast<unsigned long long>(start_bytes));
  std::fprintf(report, "full redraw, one colour: %8llu bytes\n", static_cast<unsigned long long>(full_plain));
  std::fprintf(report, "full redraw, colourful:  %8llu bytes\n", static_cast<unsigned long long>(full_colour));
  std::fprintf(report, "one-cell change:         %8llu bytes at most (must be under 64)\n",
               static_cast<unsigned long long>(worst_cell));
  std::fprintf(report, "bottom-right cell:       %8llu bytes\n", static_cast<unsigned long long>(corner_cell));
  const auto per_second = [&](std::uint64_t n) { return static_cast<double>(n) / elapsed; };
  std::fprintf(report, "long operation: %.0f polls/s, %.0f reads of the terminal/s, %.0f redraws/s, %.0f bytes/s\n",
               per_second(after.polls - before.polls), per_second(after.reads - before.reads),
               per_second(after.redraws - before.redraws), per_second(long_bytes));
  std::fclose(report);
  return worst_cell < 64 ? 0 : 1;
}
