// Inside the platform layer: the two front ends that present display memory
// and supply keys. Which one runs is decided once, at start_program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/key_script.h"
#include "platform/test_keys.h"

namespace platform::front_end {

enum class Kind : std::uint8_t { none, headless, terminal };
Kind kind();
void set_kind(Kind kind);

// --- Headless: key script, screen log, sound log, virtual clock ---
// Starts from KARTOS_KEYS (and the logs); false with a message on failure.
bool headless_start(std::string& error);
// Non-blocking: the next key of the script or 0 (an idle step, or the script is
// used up). Every empty poll moves the virtual clock 10 ms.
int headless_poll_key();
// 1 when the next poll would give a key.
int headless_key_waiting();
// A wait for a key: dumps the screen when it changed; a used-up script ends the
// program with status 3.
int headless_wait_key();
// Appends a dump when the screen differs from the last one.
void headless_dump_if_changed();
void headless_log_sound(const std::string& line);
std::uint64_t headless_clock_ms();
// Where the script stands, so that a child program reads on from there and the
// parent reads on where the child stopped.
std::uint64_t headless_script_position();
void headless_set_script_position(std::uint64_t position);
void headless_end();
// Test support (platform/test_keys.h): steps from memory, no logs; sounds and
// the screen at every wait kept in memory; a used-up script answers ESC.
void headless_test_start(std::vector<ScriptStep> steps);
std::vector<std::string> headless_test_take_sounds();
std::vector<TestScreen> headless_test_take_screens();
int headless_test_keys_left();

// --- Terminal: ncursesw ---
// Starts curses; false with a one-line reason when there is no usable terminal.
bool terminal_start(std::string& reason);
int terminal_poll_key();
int terminal_wait_key();
int terminal_key_waiting();
// Sends what changed in display memory (rate-limited unless forced).
void terminal_present(bool force);
void terminal_bell();
void terminal_tone(int frequency, int duration_ms);
// Around a child program: give the terminal up, and take it back with a full repaint.
void terminal_suspend();
void terminal_resume();
void terminal_end();
// Writes the program's result lines (add_result_line) on standard output,
// once: after the terminal is given back.
void write_result_lines();
// Gives the terminal back to the shell at once, without curses: for a process
// that ends without its normal end. Safe inside a signal handler.
void terminal_restore_at_once();
// Counts kept by the terminal front end, for the benchmark: keyboard polls
// asked for, reads of the terminal they cost, and redraws sent to it.
struct TerminalStats {
  std::uint64_t polls = 0;
  std::uint64_t reads = 0;
  std::uint64_t redraws = 0;
};
TerminalStats terminal_stats();

}  // namespace platform::front_end
