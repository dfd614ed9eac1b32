// Work to run at a later time, without a thread per waiting item: one thread sleeps until
// the earliest item is due, runs it, and sleeps again. Items run one at a time, in order
// of their times. Destruction drops what has not run yet (an answer held for a failed
// login is then never sent: the front ends such a wait by its own time limit).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace catalog::subsonic {

class DelayQueue {
 public:
  using Clock = std::chrono::steady_clock;

  DelayQueue();
  ~DelayQueue();
  DelayQueue(const DelayQueue&) = delete;
  DelayQueue& operator=(const DelayQueue&) = delete;

  // Runs `work` on the queue's thread at `when` (at once when that has passed).
  void At(Clock::time_point when, std::function<void()> work);

 private:
  struct Item {
    Clock::time_point when;
    std::uint64_t order;  // first come, first run among items of one time
    std::function<void()> work;
    bool operator>(const Item& other) const {
      return when != other.when ? when > other.when : order > other.order;
    }
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> items_;
  std::uint64_t next_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace catalog::subsonic
