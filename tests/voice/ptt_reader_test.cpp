#include "voice/ptt_reader.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "support/eventually.h"
#include "support/log_mark.h"

namespace vantor::voice {
namespace ptt_reader_test {

class FakeKeys final : public platform::KeyStateSource {
 public:
  void refresh(platform::KeyScope scope) override { asked.push_back(scope); }
  [[nodiscard]] bool down(std::uint16_t code) const override { return held.contains(code); }
  platform::KeyWake wait_for_change(std::chrono::milliseconds limit) override {
    waits.push_back(limit);
    return wake;
  }
  std::set<std::uint16_t> held;
  std::vector<platform::KeyScope> asked;
  std::vector<std::chrono::milliseconds> waits;
  platform::KeyWake wake = platform::KeyWake::Unable;
};

struct ReaderFixture : ::testing::Test {
  squadcomm::PttState state;
  FakeKeys keys;
  std::atomic<bool> client_held{false};
  int notified = 0;
  PttTarget target{[this](bool held) {
    client_held = held;
    ++notified;
  }};
  PttCycleMemory memory;

  void cycle() { ptt_reader_cycle(state, keys, target, memory); }
  std::optional<std::string> captured() { return state.take_captured_key(); }
};

// Each cycle asks the system one question, no wider than the watched key needs.
TEST_F(ReaderFixture, AsksOnlyWhatTheWatchedKeyOrCaptureNeeds) {
  using platform::KeyScope;
  cycle();  // no key: nothing to ask
  state.set_ptt_key("V");
  cycle();
  state.set_ptt_key("MOUSE4");
  cycle();
  state.arm_key_capture();
  cycle();
  EXPECT_EQ(keys.asked, (std::vector<KeyScope>{KeyScope::Keys, KeyScope::Buttons, KeyScope::All}));
}

// Every 10 ms while a key is watched or capture is armed; with nothing to watch, ten times a
// second.
TEST_F(ReaderFixture, PollsOftenOnlyWhileItWatchesAKeyOrCapture) {
  EXPECT_EQ(ptt_poll_interval(state), kPttIdlePollInterval);
  state.set_ptt_key("V");
  EXPECT_EQ(ptt_poll_interval(state), kPttPollInterval);
  state.set_ptt_key("");
  state.arm_key_capture();
  EXPECT_EQ(ptt_poll_interval(state), kPttPollInterval);
  state.offer_captured_key("V");  // capture ends with the key taken
  state.set_ptt_key("");
  EXPECT_EQ(ptt_poll_interval(state), kPttIdlePollInterval);
}

// A source that reports changes is waited on, for no longer than the limit, only while a key or
// capture needs it: with nothing to watch, a key press must not wake the reader.
TEST_F(ReaderFixture, WaitsOnTheSourceOnlyWhileItWatchesAKeyOrCapture) {
  using platform::KeyWake;
  keys.wake = KeyWake::Limit;
  ptt_reader_wait(state, keys);
  EXPECT_TRUE(keys.waits.empty());
  state.set_ptt_key("V");
  ptt_reader_wait(state, keys);
  keys.wake = KeyWake::Input;
  ptt_reader_wait(state, keys);
  state.set_ptt_key("");
  state.arm_key_capture();
  ptt_reader_wait(state, keys);
  EXPECT_EQ(keys.waits, (std::vector<std::chrono::milliseconds>(3, kPttWaitLimit)));
}

TEST_F(ReaderFixture, MirrorsTheKeyIntoTheClientAndNotifiesOnChangesOnly) {
  state.set_ptt_key("V");
  cycle();
  EXPECT_FALSE(client_held.load());
  EXPECT_EQ(notified, 0);

  keys.held = {KEY_V};
  cycle();
  cycle();
  EXPECT_TRUE(client_held.load());
  EXPECT_EQ(notified, 1);

  // Changing the key while it is held: the next cycle reads the new key.
  state.set_ptt_key("MOUSE4");
  cycle();
  EXPECT_FALSE(client_held.load());
  keys.held = {BTN_SIDE};
  cycle();
  EXPECT_TRUE(client_held.load());
  EXPECT_EQ(notified, 3);

  // No key: the flag falls back within one cycle, with one notice.
  state.set_ptt_key("");
  cycle();
  cycle();
  EXPECT_FALSE(client_held.load());
  EXPECT_EQ(notified, 4);
}

TEST_F(ReaderFixture, CaptureTakesOnlyAKeyNewlyPressed) {
  keys.held = {KEY_A};
  ASSERT_FALSE(state.arm_key_capture());
  cycle();  // notes A as already down
  cycle();
  EXPECT_EQ(captured(), std::nullopt);

  keys.held = {};
  cycle();  // A released: forgotten
  keys.held = {KEY_A};
  cycle();
  EXPECT_EQ(captured(), "A");
  EXPECT_FALSE(state.capture_armed());
}

TEST_F(ReaderFixture, CaptureOfTwoKeysAtOnceTakesTheFirstInTableOrder) {
  state.arm_key_capture();
  cycle();
  keys.held = {KEY_ESC, BTN_MIDDLE, KEY_F5, KEY_Q};
  cycle();
  EXPECT_EQ(captured(), "Q");
}

TEST_F(ReaderFixture, CaptureTakesSideButtonsAndEscapeButNeverTheMainButtons) {
  struct Case {
    std::set<std::uint16_t> held;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{BTN_LEFT, BTN_RIGHT}, std::nullopt},
      {{BTN_MIDDLE}, "MOUSE3"},
      {{BTN_EXTRA}, "MOUSE5"},
      {{KEY_ESC}, "ESC"},
  };
  for (const Case& c : cases) {
    keys.held = {};
    memory = {};
    state.arm_key_capture();
    cycle();
    keys.held = c.held;
    cycle();
    EXPECT_EQ(captured(), c.want);
    state.set_capture_armed(false);
  }
}

TEST_F(ReaderFixture, TheWindowCapturingFirstWins) {
  state.arm_key_capture();
  cycle();
  state.offer_captured_key("F2");
  keys.held = {KEY_B};
  cycle();
  EXPECT_EQ(captured(), "F2");
  EXPECT_FALSE(memory.noted.has_value());
}

TEST(PttReaderStatus, FollowsTheKeySourceOfTheSession) {
  platform::KeyReader none;
  none.reason = "no readable keyboard device, no X11 display";
  EXPECT_EQ(squadcomm::ptt_backend_debug(ptt_backend_for(none)),
            squadcomm::ptt_backend_debug(squadcomm::ptt_backend::None{none.reason}));
  platform::KeyReader x11{.kind = platform::KeyReaderKind::X11, .wayland = true, .mouse = true};
  const auto status = ptt_backend_for(x11);
  ASSERT_TRUE(std::holds_alternative<squadcomm::ptt_backend::X11>(status));
  EXPECT_TRUE(std::get<squadcomm::ptt_backend::X11>(status).wayland);
  EXPECT_TRUE(std::get<squadcomm::ptt_backend::X11>(status).mouse);
}

TEST(PttReaderStatus, TheThreadLogsItsReaderAndSetsTheStatus) {
  squadcomm::PttState state;
  std::string line;
  const std::atomic<bool> stop{true};
  push_to_talk_reader(
      state, platform::KeyReader{.reason = "nothing here"}, PttTarget{},
      [&](bool warn, const std::string& text) {
        EXPECT_FALSE(warn);
        line = text;
      },
      stop);
  EXPECT_EQ(line, "push-to-talk: reading keys with " + squadcomm::ptt_backend_debug(state.ptt_status()));
  EXPECT_TRUE(std::holds_alternative<squadcomm::ptt_backend::None>(state.ptt_status()));
}

// A bug in the reader ends only its thread, with the log's line for a bug, and the key the reader
// last saw down is let go: nothing would ever close the microphone otherwise.
TEST(PttReaderThread, ABugEndsOnlyTheReaderAndLetsTheKeyGo) {
  // V is down at the first look; the second look fails as a bug would.
  class FailingKeys final : public platform::KeyStateSource {
   public:
    void refresh(platform::KeyScope /*scope*/) override {
      if (looks_++ > 0) {
        throw std::logic_error("a bug in the key source");
      }
    }
    [[nodiscard]] bool down(std::uint16_t code) const override { return code == KEY_V; }
    platform::KeyWake wait_for_change(std::chrono::milliseconds /*limit*/) override {
      return platform::KeyWake::Unable;
    }

   private:
    int looks_ = 0;
  };
  struct Seen {
    std::atomic<bool> held{false};
    std::atomic<int> changes{0};
  };
  const auto seen = std::make_shared<Seen>();
  const test::LogMark mark;
  const auto state = start_ptt_reader("V", PttTarget{[seen](bool held) {
                                        seen->held = held;
                                        ++seen->changes;
                                      }},
                                      {}, [] {
                                        return platform::KeyReader{.source = std::make_unique<FailingKeys>(),
                                                                   .kind = platform::KeyReaderKind::Evdev};
                                      });
  ASSERT_TRUE(test::eventually([&] { return seen->changes.load() == 2; }));
  EXPECT_FALSE(seen->held.load());
  EXPECT_FALSE(state->held.load());
  EXPECT_TRUE(mark.logged("ERROR the launcher hit a bug and has to close: a bug in the key source"));
}

}  // namespace ptt_reader_test
}  // namespace vantor::voice
