// Work to run at a later time, without a thread per waiting item: one thread sleeps until
// the earliest item is due, runs it, and sleeps again. Items run one at a time, in order
// of their times. Stop (or destruction) drops what has not run yet: an answer held for a
// failed login is then never sent, and what the items hold (the front's connections) is
// let go there and then, so a service stops the queue while its front is still there.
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

  // Runs `work` on the queue's thread at `when` (at once when that has passed); after
  // Stop, drops it.
  void At(Clock::time_point when, std::function<void()> work);
  // Ends the thread (after the item running, if any) and drops every item waiting.
  void Stop();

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
