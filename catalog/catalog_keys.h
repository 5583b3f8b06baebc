// Keys and pauses of the long steps: a look for ESC between items, and the
// short pause after each card's message.
#pragma once

#include "console/screen.h"

namespace catalog {

// ESC or Alt-F10.
using console::is_cancel;

// Takes one key without waiting: true for ESC or Alt-F10; any other key is
// dropped, and with no key waiting the work goes on.
bool cancel_requested();
// A pause so that a card's message can be read: about 10 ms in the
// terminal, none in headless runs.
void message_pause();
// Empties the keyboard buffer (keys typed ahead of a menu). A headless key
// script is the user's typing in order, so nothing is dropped there.
void discard_keys();

}  // namespace catalog
