// The keyboard: key codes as the programs know them (0 = none, 1-255 a
// character in code page 437, 256 + scan code for the other keys).
#pragma once

namespace platform {

// Does not wait: the next key, or 0 when none is waiting.
int read_key();
// Waits for a key and returns it. The screen is presented first. In a headless
// run with its key script used up, the program ends here with status 3.
int wait_key();
// 1 when a key is waiting (it stays waiting), else 0.
int key_waiting();
// Lock and shift flags (0x20 Num Lock, 0x40 Caps Lock). A terminal cannot
// report them: both locks read as off.
int shift_state();

}  // namespace platform
