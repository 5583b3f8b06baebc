// Program start and end, and the dispatch of keyboard, speaker and clock to the
// front end chosen at start.
#include "platform/program.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/front_end.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"

namespace platform {
namespace front_end {
namespace {
Kind g_kind = Kind::none;
}
Kind kind() { return g_kind; }
void set_kind(Kind k) { g_kind = k; }
}  // namespace front_end

using front_end::Kind;

void start_program(int argc, char** argv, const char* name, const char* help_text, int settings_arguments) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s (Kartos Utilities) 2.0A\n", name);
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(help_text, stdout);
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
  }
  // The settings arguments the launcher gives are never options; anything
  // else is named before the terminal is touched.
  for (int i = 1; i < argc && settings_arguments != kAnyArguments; ++i) {
    const bool option = argv[i][0] == '-' && argv[i][1] != 0;
    if (option || i > settings_arguments) {
      std::fprintf(stderr, "%s: %s: %s (%s --help tells how to run it)\n", name,
                   option ? "unknown option" : "an argument too many", argv[i], name);
      std::exit(2);
    }
  }
  const char* display = std::getenv("KARTOS_DISPLAY");
  reset_display(display != nullptr && std::strcmp(display, "mono") == 0);
  std::string reason;
  if (std::getenv("KARTOS_KEYS") != nullptr) {
    front_end::set_kind(Kind::headless);
    if (!front_end::headless_start(reason)) {
      std::fprintf(stderr, "%s: %s\n", name, reason.c_str());
      std::exit(1);
    }
    return;
  }
  front_end::set_kind(Kind::terminal);
  if (!front_end::terminal_start(reason)) {
    std::fprintf(stderr, "%s: %s\n", name, reason.c_str());
    std::exit(1);
  }
}

namespace {
std::vector<std::string>& result_lines() {
  static std::vector<std::string> lines;
  return lines;
}
}  // namespace

void add_result_line(std::string line) { result_lines().push_back(std::move(line)); }

void front_end::write_result_lines() {
  for (const std::string& line : result_lines()) std::printf("%s\n", line.c_str());
  result_lines().clear();
  std::fflush(stdout);
}

void end_program(int status) {
  switch (front_end::kind()) {
    case Kind::headless:
      front_end::headless_end();
      break;
    case Kind::terminal:
      front_end::terminal_end();
      break;
    case Kind::none:
      break;
  }
  front_end::write_result_lines();
  std::fflush(stdout);
  std::exit(status);
}

void restore_terminal_at_once() {
  if (front_end::kind() == Kind::terminal) front_end::terminal_restore_at_once();
}

bool headless() { return front_end::kind() == Kind::headless; }

namespace {

// The terminal grants quiet polls only while the program polls in a tight loop
// (its last real poll a few microseconds ago), so a program that polls now and
// then still sees every key at once. While the real polls come that fast the
// grant doubles, up to a cap, and it is kept while they come within
// kSteadyLoopNs, so a loop that polls at every byte asks the terminal (and
// reads the clock) every few tens of microseconds whatever its pace; a slower
// real poll starts the grant afresh. The cap bounds how long a loop that
// slows down right after a grant goes unpolled.
constexpr std::uint32_t kFirstQuietPolls = 63;
constexpr std::uint32_t kMostQuietPolls = 4095;
constexpr std::uint64_t kTightLoopNs = 20'000;
constexpr std::uint64_t kSteadyLoopNs = 100'000;

void grant_terminal_quiet_polls() {
  static std::uint64_t last_ns = 0;
  static std::uint32_t grant = 0;
  using namespace std::chrono;
  const auto now = static_cast<std::uint64_t>(
      duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
  if (now - last_ns < kTightLoopNs) {
    grant = grant == 0 ? kFirstQuietPolls : std::min(2 * grant + 1, kMostQuietPolls);
    keyboard_detail::grant_quiet_polls(grant);
  } else if (now - last_ns < kSteadyLoopNs && grant != 0) {
    keyboard_detail::grant_quiet_polls(grant);
  } else {
    grant = 0;
  }
  last_ns = now;
}

}  // namespace

int keyboard_detail::poll_front_end() {
  switch (front_end::kind()) {
    case Kind::headless:
      return front_end::headless_poll_key();
    case Kind::terminal: {
      const int key = front_end::terminal_poll_key();
      if (key == 0) grant_terminal_quiet_polls();
      return key;
    }
    case Kind::none:
      break;
  }
  return 0;
}

int wait_key() {
  switch (front_end::kind()) {
    case Kind::headless:
      return front_end::headless_wait_key();
    case Kind::terminal:
      keyboard_detail::take_quiet_polls();
      return front_end::terminal_wait_key();
    case Kind::none:
      break;
  }
  return 27;  // no front end (unit tests): as if ESC were pressed
}

int keyboard_detail::key_waiting_front_end() {
  switch (front_end::kind()) {
    case Kind::headless:
      return front_end::headless_key_waiting();
    case Kind::terminal: {
      const int waiting = front_end::terminal_key_waiting();
      if (waiting == 0) grant_terminal_quiet_polls();
      return waiting;
    }
    case Kind::none:
      break;
  }
  return 0;
}

int shift_state() { return 0; }

void tone(int frequency, int duration_ms) {
  switch (front_end::kind()) {
    case Kind::headless:
      front_end::headless_log_sound(std::to_string(frequency) + " " + std::to_string(duration_ms));
      break;
    case Kind::terminal:
      front_end::terminal_tone(frequency, duration_ms);
      break;
    case Kind::none:
      break;
  }
}

void bell() {
  switch (front_end::kind()) {
    case Kind::headless:
      front_end::headless_log_sound("bell");
      break;
    case Kind::terminal:
      front_end::terminal_bell();
      break;
    case Kind::none:
      break;
  }
}

std::uint64_t monotonic_ms() {
  if (front_end::kind() == Kind::headless) return front_end::headless_clock_ms();
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TimeOfDay time_of_day() {
  if (front_end::kind() == Kind::headless) {
    const std::uint64_t ms = front_end::headless_clock_ms();
    return {static_cast<int>(ms / 3600000 % 24), static_cast<int>(ms / 60000 % 60),
            static_cast<int>(ms / 1000 % 60), static_cast<int>(ms / 10 % 100)};
  }
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms / 10)};
}

}  // namespace platform
