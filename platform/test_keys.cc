/*
 * Lets tests drive the headless front end: fed keys become script steps, and the other calls pass
 * on what that front end recorded or has left.
 */
#include "platform/test_keys.h"

#include <utility>

#include "platform/front_end.h"

namespace platform {

void test_feed_keys(std::vector<int> keys) {
  std::vector<ScriptStep> steps;
  steps.reserve(keys.size());
  for (const int key : keys) steps.push_back({key, 0});
  // Selects the headless kind first, then hands over the steps.
  front_end::set_kind(front_end::Kind::headless);
  front_end::headless_test_start(std::move(steps));
}

std::vector<std::string> test_take_sounds() { return front_end::headless_test_take_sounds(); }

std::vector<TestScreen> test_take_screens() { return front_end::headless_test_take_screens(); }

int test_keys_left() { return front_end::headless_test_keys_left(); }

}  // namespace platform
