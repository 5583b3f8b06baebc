// Test support: drive the keyboard of the running process from a list of key
// codes and look at what the programs drew and sounded, without spawning a
// program. Unit tests only; no program calls these.
#pragma once

#include <string>
#include <vector>

#include "platform/display.h"

namespace platform {

// What display memory and the cursor held when the program began a wait for a key.
struct TestScreen {
  DisplayMemory memory{};
  CursorState cursor;
  std::uint8_t character(int row, int col) const { return memory[cell_offset(row, col)]; }
  std::uint8_t attribute(int row, int col) const { return memory[cell_offset(row, col) + 1]; }
};

// Switches the front end to headless, fed with these keys (no key script file,
// no logs) and forgets the sounds and screens kept so far. A wait for a key
// after the keys are used up gives ESC (27) instead of ending the process, so a
// routine that still waits is cancelled; a routine that keeps waiting after
// many of those ESCs is taken as hung and the process aborts with a message.
void test_feed_keys(std::vector<int> keys);
// The tones since the last feed or take, each "frequency duration" (or "bell").
std::vector<std::string> test_take_sounds();
// The screen at every wait for a key since the last feed or take, in order.
std::vector<TestScreen> test_take_screens();
// How many of the fed keys are still unread.
int test_keys_left();

}  // namespace platform
