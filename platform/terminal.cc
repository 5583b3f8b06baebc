// The terminal front end (ncursesw). Placeholder until the curses front end lands.
#include "platform/front_end.h"

namespace platform::front_end {

bool terminal_start(std::string& reason) {
  reason = "no usable terminal (the terminal front end is not built yet; set KARTOS_KEYS for a headless run)";
  return false;
}
int terminal_poll_key() { return 0; }
int terminal_wait_key() { return 27; }
int terminal_key_waiting() { return 0; }
void terminal_present(bool) {}
void terminal_bell() {}
void terminal_tone(int, int) {}
void terminal_suspend() {}
void terminal_resume() {}
void terminal_end() {}

}  // namespace platform::front_end
