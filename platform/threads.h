// Threads for the programs that split pure work off their main thread (the
// file conversions, the salvage scan). The rule: the program's thread makes
// every file and console call; a worker only turns memory into memory. A
// waiting thread sleeps on a condition variable: nothing here spins, yields
// or pins a thread to a processor.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

// The processors this process may run on (fewer than the machine's in a
// container or under taskset); at least 1.
int usable_cores();

// KARTOS_SALVAGE_THREADS=1: the salvage scan stays on the program's thread
// (for comparison and tests).
bool salvage_on_one_thread();

// A bounded first-in first-out hand-off between threads. put waits while N
// items wait, take while none does. Once closed, every call returns false at
// once and the items still waiting are dropped.
template <class T, std::size_t N>
class HandOff {
 public:
  bool put(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return closed_ || count_ < N; });
    if (closed_) return false;
    items_[(first_ + count_) % N] = std::move(item);
    ++count_;
    lock.unlock();
    filled_.notify_one();
    return true;
  }
  bool take(T& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    filled_.wait(lock, [&] { return closed_ || count_ > 0; });
    if (closed_) return false;
    item = std::move(items_[first_]);
    first_ = (first_ + 1) % N;
    --count_;
    lock.unlock();
    room_.notify_one();
    return true;
  }
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      count_ = 0;
    }
    room_.notify_all();
    filled_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable filled_;
  std::array<T, N> items_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool closed_ = false;
};

// What workers do with each job handed to them: run(context, job).
struct Task {
  void (*run)(void* context, std::uint64_t job) = nullptr;
  void* context = nullptr;
};

// Threads that run the jobs handed over, each job on the first thread free,
// in the order handed over. With no thread (none asked for, or none could
// start) a job runs on the caller as it is handed over, so the caller needs
// no second way.
class Workers {
 public:
  static constexpr std::size_t kWaiting = 16;  // jobs handed over and not yet begun

  explicit Workers(Task task) : task_(task) {}
  ~Workers() { stop(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts up to `threads` threads (once; fewer when the system gives
  // fewer). Until then jobs run on the caller.
  void start(int threads);
  int threads() const { return static_cast<int>(threads_.size()); }
  // Waits while kWaiting jobs wait; nothing once stopped.
  void hand_over(std::uint64_t job);
  // Drops the jobs not begun and waits for the threads to end.
  void stop();

 private:
  static void work(Workers* self);
  Task task_;
  HandOff<std::uint64_t, kWaiting> jobs_;
  std::vector<std::thread> threads_;
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace platform
