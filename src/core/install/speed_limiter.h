#pragma once

// The download speed limit: one token bucket shared by every download worker of the engine.
//
// Guarantees: over any stretch of time all callers of `take` together pass at most
// rate × time bytes plus one burst (a quarter second's worth, or one piece when a piece is
// larger); an idle limiter never lets a bigger burst out. A rate of 0 means no limit, and a new
// rate counts from the next `take`. A waiting caller looks at its stop test at least ten times
// a second. The limiter's mutex is held only for the refill arithmetic, never while sleeping.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/clock.h"

namespace vantor {

class SpeedLimiter {
 public:
  // `bytes_per_second` 0 = no limit. The balance starts empty, refilled from now.
  explicit SpeedLimiter(std::uint64_t bytes_per_second, Clock& clock = system_clock());

  SpeedLimiter(const SpeedLimiter&) = delete;
  SpeedLimiter& operator=(const SpeedLimiter&) = delete;

  // The settings' speed_limit_kbps × 1024 (0 = no limit).
  [[nodiscard]] static std::uint64_t rate_from_kbps(std::uint64_t kbps);

  void set_rate(std::uint64_t bytes_per_second) { rate_.store(bytes_per_second); }
  [[nodiscard]] std::uint64_t rate() const { return rate_.load(); }

  // Returns when `n` bytes may pass, when `stop` answers true, or at once without a limit.
  void take(std::uint64_t n, const std::function<bool()>& stop);

 private:
  Clock& clock_;
  std::atomic<std::uint64_t> rate_;
  std::mutex mutex_;
  double balance_ = 0.0;        // guarded by mutex_
  Clock::Instant last_refill_;  // guarded by mutex_
};

}  // namespace vantor
