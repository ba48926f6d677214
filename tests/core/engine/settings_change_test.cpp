/*
 * Tests that settings are written one at a time and never out of order, and that changes made from
 * several threads are all kept. SettingsSaver receives a sequence number with each copy;
 * HeldWriter blocks the first write so the test controls which queued copies get written.
 * change_settings is also checked for how it updates the download speed limit.
 */
#include "core/engine/settings_change.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/engine.h"
#include "support/engine_fixture.h"

namespace vantor::test {
namespace settings_change_test {

using namespace std::chrono_literals;

// Settings that differ only in last_login, so written copies can be told apart by it.
Settings named(const std::string& login) {
  Settings s;
  s.last_login = login;
  return s;
}

// The first write blocks until the test lets it go, so copies can be handed in meanwhile.
class HeldWriter {
 public:
  // The login is recorded and waiters are woken before blocking, so wait_for_first_write returns
  // as soon as the first write begins. Only the first write waits for release, for at most 10 s.
  void write(const Settings& s) {
    std::unique_lock lock(mutex_);
    written_.push_back(s.last_login);
    changed_.notify_all();
    if (written_.size() == 1) {
      ASSERT_TRUE(changed_.wait_for(lock, 10s, [this] { return released_; }));
    }
  }
  void wait_for_first_write() {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [this] { return !written_.empty(); }));
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> written_;
  bool released_ = false;
};

// While "first" is held, copies 2 and 4 wait, with 4 replacing 2, and 3 is dropped as older than
// 4; this gives first, then fourth. After release, 2 ("late") is dropped as older than 4, and 5 is
// written before save returns.
TEST(SettingsSaver, WritesOneAtATimeAndNeverAnOlderCopyAfterANewerOne) {
  HeldWriter writer;
  SettingsSaver saver([&](const Settings& s) { writer.write(s); });
  std::thread first([&] { saver.save(1, named("first")); });
  writer.wait_for_first_write();
  // While "first" is being written: the newer copies wait for that writer, which keeps only the
  // newest; one older than a copy already handed in is dropped.
  saver.save(2, named("second"));
  saver.save(4, named("fourth"));
  saver.save(3, named("third"));
  writer.release();
  first.join();
  EXPECT_EQ(writer.written(), (std::vector<std::string>{"first", "fourth"}));

  saver.save(2, named("late"));
  saver.save(5, named("fifth"));
  EXPECT_EQ(writer.written(), (std::vector<std::string>{"first", "fourth", "fifth"}));
}

class ChangeSettingsTest : public EngineTest {};

TEST_F(ChangeSettingsTest, TheWindowsAndAWorkersChangesBothLandInStateAndFile) {
  start_engine();
  // An odd number of toggles leaves music_muted set only if no toggle is lost to the worker's
  // concurrent changes, and the worker's last login must also survive.
  constexpr int kToggles = 201;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      change_settings(*engine_, [&](Settings& s) { s.last_login = "player" + std::to_string(i); });
    }
  });
  for (int i = 0; i < kToggles; ++i) {
    change_settings(*engine_, [](Settings& s) { s.music_muted = !s.music_muted; });
  }
  worker.join();

  const Settings in_state = engine_->state.read().settings;
  EXPECT_EQ(in_state.last_login, "player49");
  EXPECT_TRUE(in_state.music_muted);
  // The file on disk must match the state, so the last write carried both kinds of change.
  EXPECT_EQ(load_settings(home_.path() / "config"), in_state);
}

TEST_F(ChangeSettingsTest, TheSpeedLimitFollowsTheSettings) {
  start_engine();
  const Settings changed = change_settings(*engine_, [](Settings& s) { s.speed_limit_kbps = 512; });
  EXPECT_EQ(changed.speed_limit_kbps, 512u);
  // The limiter's rate is the setting in kbps times 1024, and at least one wake was recorded.
  EXPECT_EQ(engine_->speed_limit.rate(), 512u * 1024u);
  EXPECT_GT(wakes_.load(), 0);
}

}  // namespace settings_change_test
}  // namespace vantor::test
