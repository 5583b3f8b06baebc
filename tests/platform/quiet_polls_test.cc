// The keyboard's fast path for empty polls must not change what a key script
// means: IDLE:n is still exactly n polls, each 10 ms of the virtual clock,
// whether the program asks get_key or key_waiting.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/front_end.h"
#include "platform/keyboard.h"

namespace {

using platform::ScriptStep;

TEST(QuietPolls, IdleStepsCountEveryPollAndTheClock) {
  struct Case {
    const char* name;
    bool use_key_waiting;
  };
  for (const Case c : {Case{"get_key", false}, Case{"key_waiting", true}}) {
    SCOPED_TRACE(c.name);
    platform::front_end::set_kind(platform::front_end::Kind::headless);
    platform::front_end::headless_test_start({ScriptStep{0, 1000}, ScriptStep{27, 0}, ScriptStep{0, 3}, ScriptStep{'a', 0}});
    const std::uint64_t start = platform::monotonic_ms();
    int empty = 0;
    for (;;) {
      const int key = c.use_key_waiting ? (platform::key_waiting() ? platform::read_key() : 0) : platform::read_key();
      if (key != 0) {
        EXPECT_EQ(key, 27);
        break;
      }
      ++empty;
      if (empty == 500) {
        EXPECT_EQ(platform::front_end::headless_script_position(), 500u);
        EXPECT_EQ(platform::monotonic_ms() - start, 5000u);
      }
      ASSERT_LT(empty, 5000);
    }
    EXPECT_EQ(empty, 1000);
    EXPECT_EQ(platform::monotonic_ms() - start, 10000u);
    // The next idle step is booked as well when a wait comes before it is used up.
    EXPECT_EQ(platform::read_key(), 0);
    EXPECT_EQ(platform::wait_key(), 'a');
    EXPECT_EQ(platform::monotonic_ms() - start, 10030u);
  }
}

}  // namespace
