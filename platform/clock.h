// The clock: time of day and date. Headless runs use a virtual clock that
// starts at a fixed time and moves 10 ms at every keyboard poll finding no key.
#pragma once

#include <cstdint>

namespace platform {

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};
TimeOfDay time_of_day();
// Milliseconds since an arbitrary start; never goes back.
std::uint64_t monotonic_ms();

}  // namespace platform
