#include "catalog/catalog_keys.h"

#include <chrono>
#include <thread>

#include "console/screen.h"
#include "platform/program.h"

namespace catalog {

bool cancel_requested() { return is_cancel(console::get_key()); }

void message_pause() {
  if (platform::headless()) return;
  console::key_waiting();  // a poll, so the message reaches the terminal
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void discard_keys() {
  if (platform::headless()) return;
  while (console::get_key() != 0) {
  }
}

}  // namespace catalog
