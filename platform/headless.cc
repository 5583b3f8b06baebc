// The headless front end: keys from a script, the screen into a log of dumps,
// tones into a sound log, and a virtual clock. Used by every end-to-end test.
//
// Screen log (KARTOS_SCREEN_LOG), one dump a change:
//   === screen N cursor R,C          (or: === screen N cursor hidden)
//   25 lines of exactly 80 characters, code page 437 shown as UTF-8
//   --- attributes
//   25 lines of 160 upper-case hex digits, each cell's attribute byte
// Sound log (KARTOS_SOUND_LOG): "frequency duration" a tone, "bell" the bell.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/display.h"
#include "platform/front_end.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"

namespace platform::front_end {
namespace {

// A script used up, and a program that keeps polling without a change of the
// screen for this many polls, is taken as waiting for a key.
constexpr std::uint64_t kStuckPolls = 200'000'000;

struct Headless {
  std::vector<ScriptStep> steps;
  std::size_t step = 0;        // the next step
  std::uint32_t idle_used = 0;  // empty polls already taken from an idle step
  std::string screen_log;
  std::string sound_log;
  int dumps = 0;               // dumps in the log so far
  DisplayMemory last_dump{};
  CursorState last_cursor;
  bool have_last_dump = false;
  std::uint64_t clock_ms = 0;
  std::uint64_t stuck_polls = 0;
  std::uint64_t stuck_generation = 0;
  // Empty polls of the current idle step handed to the keyboard's fast path
  // (keyboard_detail::quiet_polls); sync() books the ones it used.
  std::uint32_t granted = 0;
  // Fed by test_feed_keys: no files, everything kept in memory.
  bool test_mode = false;
  int test_escapes = 0;  // ESCs given after the fed keys ran out
  std::vector<std::string> test_sounds;
  std::vector<TestScreen> test_screens;
};

Headless& state() {
  static Headless h;
  return h;
}

int count_dumps(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("=== screen ", 0) == 0) ++n;
  return n;
}

bool exhausted() {
  const Headless& h = state();
  return h.step >= h.steps.size();
}

// A program started by another one tells it where the script stands, so that
// the parent reads on from there (platform/process.cc).
void report_script_position() {
  const char* path = std::getenv("KARTOS_KEYS_RETURN");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "%llu\n", static_cast<unsigned long long>(headless_script_position()));
    std::fclose(f);
  }
}

[[noreturn]] void script_used_up() {
  headless_dump_if_changed();
  report_script_position();
  std::fputs("headless run: the key script is used up while the program waits for a key\n", stderr);
  std::fflush(stderr);
  std::_Exit(3);
}

// Books the empty polls the keyboard's fast path answered since the last grant:
// they were polls of the current idle step, each 10 ms of the virtual clock.
void sync() {
  Headless& h = state();
  if (h.granted == 0) return;
  const std::uint32_t used = h.granted - keyboard_detail::take_quiet_polls();
  h.granted = 0;
  h.clock_ms += 10ull * used;
  if (h.step >= h.steps.size()) {
    // Polls after the end of the script: they only count towards "stuck".
    if (display_generation() != h.stuck_generation) {
      h.stuck_generation = display_generation();
      h.stuck_polls = 0;
    }
    h.stuck_polls += used;
    if (h.stuck_polls >= kStuckPolls) script_used_up();
    return;
  }
  h.idle_used += used;
  if (h.idle_used >= h.steps[h.step].idle) {
    ++h.step;
    h.idle_used = 0;
  }
}

// Polls answered at a time once the script is used up.
constexpr std::uint32_t kPollsAfterTheEnd = 4096;

// After an empty poll inside an idle step: the rest of the step can be
// answered without coming here.
void grant_rest_of_idle_step() {
  Headless& h = state();
  std::uint32_t rest = 0;
  if (h.step >= h.steps.size())
    rest = kPollsAfterTheEnd;
  else if (h.steps[h.step].idle != 0)
    rest = h.steps[h.step].idle - h.idle_used;
  h.granted = rest;
  keyboard_detail::grant_quiet_polls(rest);
}

// Takes one poll's worth from the script: a key, or 0 for an empty poll.
int take() {
  Headless& h = state();
  while (h.step < h.steps.size()) {
    ScriptStep& s = h.steps[h.step];
    if (s.idle == 0) {
      ++h.step;
      return s.key;
    }
    if (h.idle_used < s.idle) {
      ++h.idle_used;
      if (h.idle_used == s.idle) {
        ++h.step;
        h.idle_used = 0;
      }
      return 0;
    }
    ++h.step;
    h.idle_used = 0;
  }
  return 0;
}

void empty_poll() {
  Headless& h = state();
  h.clock_ms += 10;
  if (!exhausted()) return;
  if (display_generation() != h.stuck_generation) {
    h.stuck_generation = display_generation();
    h.stuck_polls = 0;
  } else if (++h.stuck_polls >= kStuckPolls) {
    script_used_up();
  }
}

}  // namespace

bool headless_start(std::string& error) {
  Headless& h = state();
  const char* keys = std::getenv("KARTOS_KEYS");
  if (keys == nullptr) {
    error = "KARTOS_KEYS is not set";
    return false;
  }
  std::ifstream in(keys, std::ios::binary);
  if (!in) {
    error = std::string("cannot read the key script ") + keys;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (!parse_key_script(text.str(), h.steps, error)) return false;
  if (const char* p = std::getenv("KARTOS_SCREEN_LOG"); p != nullptr && *p != '\0') {
    h.screen_log = p;
    h.dumps = count_dumps(h.screen_log);
  }
  if (const char* p = std::getenv("KARTOS_SOUND_LOG"); p != nullptr && *p != '\0') h.sound_log = p;
  if (const char* p = std::getenv("KARTOS_KEYS_POSITION"); p != nullptr && *p != '\0')
    headless_set_script_position(std::strtoull(p, nullptr, 10));
  // 1 January 1990, 09:00:00.00
  h.clock_ms = 9ull * 3600 * 1000;
  return true;
}

int headless_poll_key() {
  sync();
  const int key = take();
  if (key == 0) {
    empty_poll();
    grant_rest_of_idle_step();
    return 0;
  }
  headless_dump_if_changed();
  return key;
}

int headless_key_waiting() {
  sync();
  Headless& h = state();
  // A poll that finds an idle step or the end of the script finds no key: it
  // takes one empty poll, as get_key would, so IDLE:n means the same to both.
  if (h.step < h.steps.size() && h.steps[h.step].idle == 0) return 1;
  take();
  empty_poll();
  grant_rest_of_idle_step();
  return 0;
}

// A test routine that still waits once its keys are used up is cancelled with
// ESC; one that goes on waiting after this many is hung.
constexpr int kTestEscapes = 1000;

int headless_wait_key() {
  sync();
  headless_dump_if_changed();
  Headless& h = state();
  if (h.test_mode) h.test_screens.push_back({display_memory(), cursor()});
  for (;;) {
    if (exhausted() && h.test_mode) {
      if (++h.test_escapes <= kTestEscapes) return 27;
      std::fputs("test keys used up: the routine keeps waiting after ESC\n", stderr);
      std::abort();
    }
    if (exhausted()) script_used_up();
    const int key = take();
    if (key != 0) return key;
    state().clock_ms += 10;
  }
}

void headless_dump_if_changed() {
  Headless& h = state();
  const DisplayMemory& page = display_memory();
  const CursorState c = cursor();
  if (h.have_last_dump && page == h.last_dump && c.visible == h.last_cursor.visible &&
      (!c.visible || (c.row == h.last_cursor.row && c.col == h.last_cursor.col)))
    return;
  h.last_dump = page;
  h.last_cursor = c;
  h.have_last_dump = true;
  if (h.screen_log.empty()) return;
  std::string out;
  out.reserve(12000);
  out += "=== screen " + std::to_string(++h.dumps);
  out += c.visible ? " cursor " + std::to_string(c.row) + "," + std::to_string(c.col) : " cursor hidden";
  out += '\n';
  // Each byte's UTF-8 form, made once.
  struct Utf8 {
    std::array<char, 4> bytes{};
    std::size_t size = 0;
  };
  static const std::array<Utf8, 256> kUtf8 = [] {
    std::array<Utf8, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) {
      std::string text;
      append_utf8(text, cp437_to_unicode(static_cast<std::uint8_t>(b)));
      table[b].size = std::min(text.size(), table[b].bytes.size());
      std::copy_n(text.begin(), table[b].size, table[b].bytes.begin());
    }
    return table;
  }();
  // Written in place, four bytes a cell (the longest form), then cut to what
  // the cells took.
  const std::size_t start = out.size();
  out.resize(start + kScreenRows * (kScreenColumns * 4 + 1));
  char* at = out.data() + start;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenColumns; ++col) {
      const Utf8& form = kUtf8[page[cell_offset(row, col)]];
      std::memcpy(at, form.bytes.data(), form.bytes.size());
      at += form.size;
    }
    *at++ = '\n';
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
  out += "--- attributes\n";
  static const char kHex[] = "0123456789ABCDEF";
  for (int row = 1; row <= kScreenRows; ++row) {
    std::array<char, 2 * kScreenColumns + 1> line{};
    for (int col = 1; col <= kScreenColumns; ++col) {
      const std::uint8_t a = page[cell_offset(row, col) + 1];
      line[static_cast<std::size_t>(2 * col - 2)] = kHex[a >> 4];
      line[static_cast<std::size_t>(2 * col - 1)] = kHex[a & 15];
    }
    line.back() = '\n';
    out.append(line.data(), line.size());
  }
  // The whole dump in one write at the end of the log (another program of
  // the run may append to it too).
  const int fd = ::open(h.screen_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void headless_log_sound(const std::string& line) {
  Headless& h = state();
  if (h.test_mode) {
    h.test_sounds.push_back(line);
    return;
  }
  if (h.sound_log.empty()) return;
  if (std::FILE* f = std::fopen(h.sound_log.c_str(), "ab")) {
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

std::uint64_t headless_clock_ms() {
  sync();
  return state().clock_ms;
}

std::uint64_t headless_script_position() {
  sync();
  const Headless& h = state();
  return (static_cast<std::uint64_t>(h.step) << 32) | h.idle_used;
}

void headless_set_script_position(std::uint64_t position) {
  sync();
  Headless& h = state();
  h.step = static_cast<std::size_t>(position >> 32);
  h.idle_used = static_cast<std::uint32_t>(position & 0xFFFFFFFFu);
  if (h.step > h.steps.size()) h.step = h.steps.size();
  // A child may have written dumps: go on numbering after them, and dump the
  // next screen even if it equals the last one of this program.
  if (!h.screen_log.empty()) h.dumps = count_dumps(h.screen_log);
  h.have_last_dump = false;
}

void headless_end() {
  sync();
  headless_dump_if_changed();
  report_script_position();
}

void headless_test_start(std::vector<ScriptStep> steps) {
  Headless& h = state();
  h = Headless{};
  keyboard_detail::take_quiet_polls();
  h.steps = std::move(steps);
  h.test_mode = true;
  h.clock_ms = 9ull * 3600 * 1000;
}

std::vector<std::string> headless_test_take_sounds() { return std::exchange(state().test_sounds, {}); }

std::vector<TestScreen> headless_test_take_screens() { return std::exchange(state().test_screens, {}); }

int headless_test_keys_left() {
  sync();
  const Headless& h = state();
  return static_cast<int>(h.steps.size() - h.step);
}

}  // namespace platform::front_end
