// The workers and the hand-off queue of platform/threads.h.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

// Jobs handed over are each run once, by threads or (none started) on the
// caller at once; with one thread or none, in the order handed over. The
// jobs tell their end through a queue as long as a batch of them.
TEST(Threads, EveryJobRunsOnceInOrder) {
  for (const int threads : {0, 1, 3}) {
    SCOPED_TRACE(threads);
    struct Run {
      std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(500);
      platform::HandOff<std::uint64_t, 4> done;
    } run;
    platform::Workers workers({[](void* context, std::uint64_t job) {
                                 auto& r = *static_cast<Run*>(context);
                                 ++r.runs[job];
                                 r.done.put(job);
                               },
                               &run});
    workers.start(threads);
    EXPECT_EQ(workers.threads(), threads);
    for (std::uint64_t batch = 0; batch < 500; batch += 4) {
      for (std::uint64_t job = batch; job < batch + 4; ++job) {
        workers.hand_over(job);
        if (threads == 0) {
          EXPECT_EQ(run.runs[job].load(), 1);  // at once, on the caller
        }
      }
      for (std::uint64_t job = batch; job < batch + 4; ++job) {
        std::uint64_t got = 0;
        ASSERT_TRUE(run.done.take(got));
        if (threads <= 1) {
          EXPECT_EQ(got, job);
        }
      }
    }
    workers.stop();
    for (const auto& r : run.runs) EXPECT_EQ(r.load(), 1);
    workers.hand_over(0);  // stopped: nothing runs
    EXPECT_EQ(run.runs[0].load(), 1);
  }
}

// A closed queue wakes a thread waiting in take or put, and drops its items.
TEST(Threads, ClosingWakesTheWaiters) {
  platform::HandOff<int, 1> queue;
  ASSERT_TRUE(queue.put(1));
  platform::Workers workers({[](void* context, std::uint64_t) {
                               auto& q = *static_cast<platform::HandOff<int, 1>*>(context);
                               EXPECT_FALSE(q.put(2));  // waits for room until closed
                             },
                             &queue});
  workers.start(1);
  workers.hand_over(0);
  queue.close();
  workers.stop();
  int item = 0;
  EXPECT_FALSE(queue.take(item));
  EXPECT_GE(platform::usable_cores(), 1);
}

}  // namespace
