/*
 * Backs the Clock interface with the real system: steady_clock for instants, system_clock for wall
 * seconds and a thread sleep, all served by one function-local static instance.
 */
#include "base/clock.h"

#include <thread>

namespace vantor {
namespace {

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }

  std::int64_t unix_seconds() const override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A wall clock set before 1970 gives a negative count, which is clamped to 0.
    return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
  }

  void sleep_for(Duration d) override {
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vantor
