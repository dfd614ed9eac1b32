/*
 * Runs deferred work on one background thread, in order of due time. At pushes an item and wakes
 * the thread. Run sleeps until the earliest item is due, then runs it with the lock released. Stop
 * flags the thread, joins it, and then drops the waiting items.
 */
#include "catalog/subsonic/delay_queue.h"

namespace catalog::subsonic {

DelayQueue::DelayQueue() : thread_([this] { Run(); }) {}

DelayQueue::~DelayQueue() { Stop(); }

void DelayQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  // Waiting items are moved out under the lock but destroyed after it is released, so whatever
  // their functions hold is released without the mutex held.
  decltype(items_) dropped;
  {
    std::lock_guard lock(mutex_);
    std::swap(dropped, items_);
  }
}

void DelayQueue::At(Clock::time_point when, std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    // Once stopping, new work is dropped, because no thread is left to run it.
    if (stopping_) return;
    items_.push(Item{when, next_++, std::move(work)});
  }
  // Wakes the thread so it can recompute its sleep when the new item is due earlier than the one
  // it waits for.
  wake_.notify_one();
}

void DelayQueue::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (items_.empty()) {
      wake_.wait(lock);
      // Loops back to recheck stopping_ and the queue, which also covers spurious wake-ups.
      continue;
    }
    const Clock::time_point when = items_.top().when;
    if (Clock::now() < when) {
      // An earlier item pushed during this wait notifies the thread, and the loop then picks it.
      wake_.wait_until(lock, when);
      continue;
    }
    // priority_queue's top() is const; the work is moved out right before pop, so the moved-from
    // item is never used again.
    std::function<void()> work = std::move(const_cast<Item&>(items_.top()).work);
    items_.pop();
    // Unlocked while the work runs, so At and Stop from other threads, or from the work itself, do
    // not block on it.
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace catalog::subsonic
