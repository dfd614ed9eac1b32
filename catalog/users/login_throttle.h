// Failed logins slowed per client address: after a failure, the address's next attempt
// is not answered before a not-before time, 250 ms after the first failure, doubling with
// each further one up to 16 s; a success clears it. It only keeps times: the caller holds
// the answer until then, without a thread. At most kMaxAddresses addresses are
// remembered; past that, those whose hold has long passed are forgotten first.
// Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace catalog {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirstDelay{250};
  static constexpr std::chrono::milliseconds kMaxDelay{16'000};
  static constexpr std::size_t kMaxAddresses = 10'000;

  // When an attempt from `address` may be answered: now or earlier when it is not held.
  Clock::time_point NotBefore(const std::string& address) const;
  // Records a failure at `now` and returns the new not-before time of `address`.
  Clock::time_point Failed(const std::string& address, Clock::time_point now = Clock::now());
  void Succeeded(const std::string& address);

 private:
  struct Hold {
    Clock::time_point notBefore;
    std::chrono::milliseconds delay{0};
  };
  void Prune(Clock::time_point now);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Hold> holds_;
};

}  // namespace catalog
