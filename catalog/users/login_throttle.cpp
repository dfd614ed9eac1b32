#include "catalog/users/login_throttle.h"

#include <algorithm>

namespace catalog {

LoginThrottle::Clock::time_point LoginThrottle::NotBefore(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const auto found = holds_.find(address);
  return found == holds_.end() ? Clock::time_point::min() : found->second.notBefore;
}

LoginThrottle::Clock::time_point LoginThrottle::Failed(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (holds_.size() >= kMaxAddresses && !holds_.contains(address)) Prune(now);
  Hold& hold = holds_[address];
  hold.delay = hold.delay.count() == 0 ? kFirstDelay : std::min(hold.delay * 2, kMaxDelay);
  hold.notBefore = std::max(now, hold.notBefore) + hold.delay;
  // Never further off than one longest delay, however many failures come in a burst.
  hold.notBefore = std::min(hold.notBefore, now + kMaxDelay);
  return hold.notBefore;
}

void LoginThrottle::Succeeded(const std::string& address) {
  std::lock_guard lock(mutex_);
  holds_.erase(address);
}

void LoginThrottle::Prune(Clock::time_point now) {
  // Forgotten first: holds that passed more than one longest delay ago; then, if still
  // full, every hold that has passed.
  std::erase_if(holds_, [now](const auto& entry) { return entry.second.notBefore + kMaxDelay < now; });
  if (holds_.size() >= kMaxAddresses) {
    std::erase_if(holds_, [now](const auto& entry) { return entry.second.notBefore < now; });
  }
}

}  // namespace catalog
