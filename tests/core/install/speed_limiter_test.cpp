/*
 * Drives SpeedLimiter with a ManualClock, so each wait moves simulated time and is counted instead
 * of being slept. `measured_rate` runs one or more threads that take pieces until a span of
 * simulated time has passed, then divides the bytes by the simulated seconds. The tests check
 * several things: the rate holds within 5%, `set_rate` acts at once, a rate of 0 never waits, the
 * burst allowed after idling is capped, and a long wait still sees its stop test.
 */
#include "core/install/speed_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/manual_clock.h"

namespace vantor {
namespace speed_limiter_test {

using namespace std::chrono_literals;
using test::ManualClock;

// 64 KiB, the piece size every test takes.
constexpr std::uint64_t kPiece = 65'536;

// Runs `takers` threads that take pieces until `span` of simulated time has passed and returns
// the bytes per second that got through.
double measured_rate(SpeedLimiter& limiter, ManualClock& clock, int takers, Clock::Duration span) {
  const Clock::Instant start = clock.now();
  std::atomic<std::uint64_t> passed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < takers; ++i) {
    threads.emplace_back([&] {
      // The loop ends only when the limiter's waits have moved the shared clock past `span`.
      while (clock.now() - start < span) {
        limiter.take(kPiece, [] { return false; });
        passed.fetch_add(kPiece);
      }
    });
  }
  for (auto& t : threads) t.join();
  // The last pieces can push the clock slightly past `span`, which the 5% tolerance in the callers
  // covers.
  return static_cast<double>(passed.load()) / seconds_between(start, clock.now());
}

TEST(SpeedLimiter, KeepsTheRateWithOneAndThreeTakers) {
  for (int takers : {1, 3}) {
    SCOPED_TRACE(takers);
    ManualClock clock;
    SpeedLimiter limiter(102'400, clock);
    const double rate = measured_rate(limiter, clock, takers, 10s);
    EXPECT_NEAR(rate, 102'400.0, 102'400.0 * 0.05);
  }
}

TEST(SpeedLimiter, ANewLimitTakesEffectAtOnce) {
  ManualClock clock;
  SpeedLimiter limiter(102'400, clock);
  EXPECT_NEAR(measured_rate(limiter, clock, 1, 5s), 102'400.0, 102'400.0 * 0.05);
  limiter.set_rate(1'048'576);
  EXPECT_NEAR(measured_rate(limiter, clock, 2, 5s), 1'048'576.0, 1'048'576.0 * 0.05);
  limiter.set_rate(0);
  const auto sleeps = clock.sleeps();
  for (int i = 0; i < 1000; ++i) limiter.take(kPiece, nullptr);
  EXPECT_EQ(clock.sleeps(), sleeps) << "no limit never waits";
}

TEST(SpeedLimiter, WithoutALimitNeverWaits) {
  ManualClock clock;
  SpeedLimiter limiter(0, clock);
  for (int i = 0; i < 1000; ++i) limiter.take(kPiece, nullptr);
  EXPECT_EQ(clock.sleeps(), 0u);
  // Kilobytes per second times 1024: 100 becomes 102,400 bytes per second.
  EXPECT_EQ(SpeedLimiter::rate_from_kbps(100), 102'400u);
  EXPECT_EQ(SpeedLimiter::rate_from_kbps(0), 0u);
}

TEST(SpeedLimiter, AnIdleLimiterReleasesAtMostAQuarterSecondOrOnePiece) {
  struct Case {
    const char* name;
    std::uint64_t rate;
    std::uint64_t piece;
    std::uint64_t free_bytes;  // what passes at once after a long idle time
  } cases[] = {
      {.name = "quarter second above a piece", .rate = 1'048'576, .piece = kPiece, .free_bytes = 262'144},
      {.name = "piece above a quarter second", .rate = 102'400, .piece = kPiece, .free_bytes = kPiece},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    SpeedLimiter limiter(c.rate, clock);
    clock.advance(60s);
    std::uint64_t passed = 0;
    // Takes pieces until the first wait, counting a piece only if it went through without any
    // sleep.
    while (clock.sleeps() == 0) {
      limiter.take(c.piece, nullptr);
      if (clock.sleeps() == 0) passed += c.piece;
    }
    EXPECT_EQ(passed, c.free_bytes);
  }
}

TEST(SpeedLimiter, AWaitingTakerSeesItsStopTestWithinATenthOfASecond) {
  ManualClock clock;
  // At 1,024 B/s, 65,536 bytes would take 64 seconds.
  SpeedLimiter limiter(1'024, clock);  // a piece of 64 KiB would take a minute
  std::atomic<bool> stop{false};
  const Clock::Instant start = clock.now();
  // Sets the stop flag from inside a sleep once one simulated second has gone by.
  clock.on_sleep([&](ManualClock& c) {
    if (c.now() - start >= 1s) stop = true;
  });
  limiter.take(kPiece, [&] { return stop.load(); });
  EXPECT_TRUE(stop.load());
  // The taker must notice the flag within 100 ms of it being set, so its waits are cut into steps
  // of at most a tenth of a second.
  EXPECT_LE(clock.now() - start, 1100ms);
}

}  // namespace speed_limiter_test
}  // namespace vantor
