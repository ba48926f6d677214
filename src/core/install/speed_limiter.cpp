/*
 * Meters bytes with a token bucket: each take refills the balance from the clock time since the
 * last refill, caps it, and either pays for n bytes at once or sleeps briefly and tries again,
 * rereading the rate each round so that a changed or zero rate takes effect.
 */
#include "core/install/speed_limiter.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace vantor {

SpeedLimiter::SpeedLimiter(std::uint64_t bytes_per_second, Clock& clock)
    : clock_(clock), rate_(bytes_per_second), last_refill_(clock.now()) {}

std::uint64_t SpeedLimiter::rate_from_kbps(std::uint64_t kbps) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Saturates instead of wrapping: any kbps above max/1024 gives max.
  return kbps > kMax / 1024 ? kMax : kbps * 1024;
}

void SpeedLimiter::take(std::uint64_t n, const std::function<bool()>& stop) {
  std::uint64_t rate = rate_.load();
  while (rate != 0) {
    const double rate_f = static_cast<double>(rate);
    const double need = static_cast<double>(n);
    double balance = 0.0;
    {
      std::lock_guard lock(mutex_);
      const Clock::Instant now = clock_.now();
      const double elapsed = seconds_between(last_refill_, now);
      // A quarter second's worth may build up, or one whole piece when a piece is larger.
      const double cap = std::max(need, rate_f * 0.25);
      balance_ = std::min(balance_ + elapsed * rate_f, cap);
      last_refill_ = now;
      if (balance_ >= need) {
        balance_ -= need;
        return;
      }
      balance = balance_;
    }
    if (stop && stop()) return;
    // Sleeps as long as the shortfall needs, clamped to 1–100 ms; 50000 bytes short at 1000000 B/s
    // waits 0.05 s.
    const double wait = std::clamp((need - balance) / rate_f, 0.001, 0.1);
    clock_.sleep_for(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(wait)));
    rate = rate_.load();
  }
}

}  // namespace vantor
