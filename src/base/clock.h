#pragma once

// The one source of time for code that waits, measures or stamps: a monotonic clock for
// intervals and waits, a wall clock for Unix seconds, and a sleep. Production code takes the
// system clock; tests hand in a clock they move by hand (tests/support/manual_clock.h), so no
// test has to sleep through a real delay.

#include <chrono>
#include <cstdint>

namespace vantor {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;

  // Monotonic: never goes back.
  [[nodiscard]] virtual Instant now() const = 0;
  // Seconds since 1970-01-01 UTC; 0 when the wall clock is before 1970.
  [[nodiscard]] virtual std::int64_t unix_seconds() const = 0;
  // Blocks the calling thread for about `d` (nothing for a zero or negative `d`).
  virtual void sleep_for(Duration d) = 0;
};

// The process-wide clock of the real system. Lives for the whole process.
[[nodiscard]] Clock& system_clock();

// Seconds between two instants as a float; 0 when `later` is before `earlier`.
[[nodiscard]] inline double seconds_between(Clock::Instant earlier, Clock::Instant later) {
  if (later <= earlier) return 0.0;
  return std::chrono::duration<double>(later - earlier).count();
}

}  // namespace vantor
