// The keyboard: key codes as the programs know them (0 = none, 1-255 a
// character in code page 437, 256 + scan code for the other keys).
#pragma once

#include <algorithm>
#include <cstdint>

namespace platform {

namespace keyboard_detail {
// Polls the front end has already answered: each of the next quiet_polls polls
// finds no key without asking it. A long operation polls for ESC between items
// (salvage: every byte), so an empty poll must cost next to nothing. The
// headless front end grants the rest of an IDLE:n step (every poll still counts
// against it); the terminal grants a few polls while a program polls in a tight
// loop, so a key still arrives within microseconds.
//
// This header owns the counter: the polls below use it up, and the front ends
// change it only through grant_quiet_polls and take_quiet_polls.
inline std::uint32_t quiet_polls = 0;
// The next n polls find no key without asking the front end (replaces any
// grant still open).
inline void grant_quiet_polls(std::uint32_t n) { quiet_polls = n; }
// Ends the grant: the polls of it still unused.
inline std::uint32_t take_quiet_polls() {
  const std::uint32_t rest = quiet_polls;
  quiet_polls = 0;
  return rest;
}
int poll_front_end();
int key_waiting_front_end();
}  // namespace keyboard_detail

// How many of the next polls will find no key without asking the front end.
// The screen is shown (and in a headless run dumped) only when it is asked, so
// a count that changes often need be drawn only before a poll past these.
inline std::uint32_t quiet_polls_left() { return keyboard_detail::quiet_polls; }

// Does not wait: the next key, or 0 when none is waiting.
inline int read_key() {
  if (keyboard_detail::quiet_polls != 0) {
    --keyboard_detail::quiet_polls;
    return 0;
  }
  return keyboard_detail::poll_front_end();
}
// n polls of read_key one after the other, stopping at the first that finds a
// key: returns the number of empty polls before it (n when every poll was
// empty) and that key in key (0 when none).
inline std::uint64_t read_key_polls(std::uint64_t n, int& key) {
  std::uint64_t done = 0;
  key = 0;
  while (done < n) {
    const std::uint64_t quiet = std::min<std::uint64_t>(keyboard_detail::quiet_polls, n - done);
    keyboard_detail::quiet_polls -= static_cast<std::uint32_t>(quiet);
    done += quiet;
    if (done == n) break;
    key = keyboard_detail::poll_front_end();
    if (key != 0) return done;
    ++done;
  }
  return n;
}
// Waits for a key and returns it. The screen is presented first. In a headless
// run with its key script used up, the program ends here with status 3.
int wait_key();
// 1 when a key is waiting (it stays waiting), else 0. Counts as a poll.
inline int key_waiting() {
  if (keyboard_detail::quiet_polls != 0) {
    --keyboard_detail::quiet_polls;
    return 0;
  }
  return keyboard_detail::key_waiting_front_end();
}
// Lock and shift flags (0x20 Num Lock, 0x40 Caps Lock). A terminal cannot
// report them: both locks read as off.
int shift_state();

}  // namespace platform
