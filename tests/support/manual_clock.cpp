/*
 * A clock whose time moves only through sleep_for and advance, with every field but the sleep
 * count behind one mutex. unix_seconds counts from unix_base_ at the instant unix_origin_, so
 * set_unix_seconds moves the wall time without moving the steady time.
 */
#include "support/manual_clock.h"

#include <utility>

namespace vantor::test {

ManualClock::ManualClock() : now_(std::chrono::steady_clock::now()), unix_origin_(now_) {}

Clock::Instant ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::int64_t ManualClock::unix_seconds() const {
  std::lock_guard lock(mutex_);
  // After set_unix_seconds(100) and advance(2500ms) this gives 100 + 2 = 102, since duration_cast
  // truncates.
  return unix_base_ + std::chrono::duration_cast<std::chrono::seconds>(now_ - unix_origin_).count();
}

void ManualClock::sleep_for(Duration d) {
  std::function<void(ManualClock&)> hook;
  {
    std::lock_guard lock(mutex_);
    if (d > Duration::zero()) {
      now_ += d;
      slept_ += d;
    }
    // The hook is copied under the lock and run after it is released, so a hook may call now() or
    // advance() on this clock without deadlocking on the mutex.
    hook = hook_;
  }
  sleeps_.fetch_add(1);
  if (hook) hook(*this);
}

void ManualClock::advance(Duration d) {
  std::lock_guard lock(mutex_);
  now_ += d;
}

void ManualClock::set_unix_seconds(std::int64_t s) {
  std::lock_guard lock(mutex_);
  unix_base_ = s;
  unix_origin_ = now_;
}

Clock::Duration ManualClock::slept() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

void ManualClock::on_sleep(std::function<void(ManualClock&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

}  // namespace vantor::test
