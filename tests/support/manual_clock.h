#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/clock.h"

namespace vantor::test {

// A clock that only moves when told to, for tests of waits and rates.
//
// `sleep_for` does not block on real time: it moves the clock forward by the wait and returns,
// so a thread that waits 5 s returns at once with the clock 5 s later. Several threads that
// sleep in turn each move it (the simulated time then runs at least as fast as real sleepers
// would see it, never slower, which keeps a rate test on the safe side).
// `advance` moves it by hand. `sleeps()` counts the calls of `sleep_for` and `slept()` sums
// the time they asked for, so a test can see how long code waited.
class ManualClock final : public Clock {
 public:
  ManualClock();

  Instant now() const override;
  std::int64_t unix_seconds() const override;
  void sleep_for(Duration d) override;

  void advance(Duration d);
  void set_unix_seconds(std::int64_t s);
  [[nodiscard]] std::uint64_t sleeps() const { return sleeps_.load(); }
  [[nodiscard]] Duration slept() const;

  // Called after every sleep, on the sleeping thread (for example to set a flag at some time).
  void on_sleep(std::function<void(ManualClock&)> hook);

 private:
  mutable std::mutex mutex_;
  Instant now_;
  std::int64_t unix_base_ = 1'700'000'000;
  Instant unix_origin_;
  Duration slept_{};
  std::atomic<std::uint64_t> sleeps_{0};
  std::function<void(ManualClock&)> hook_;
};

}  // namespace vantor::test
