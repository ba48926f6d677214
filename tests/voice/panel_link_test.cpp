/*
 * Tests the local link that lets a game's panel reach the voice part. open_panel_link starts a
 * loopback listener and returns the address and a fresh token as environment pairs for the game.
 * Each accepted panel gets a session that answers the hello, passes commands to the callbacks and
 * sends views. The fixture keeps the link in a Guarded slot and supplies callbacks whose view
 * reflects the commands seen so far, so a changed note proves a new view was sent. Panel plays the
 * game's end over a real socket, and the engine fixture checks on_panel_cmd and build_panel_view
 * against a running engine.
 */
#include "voice/panel_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "support/eventually.h"
#include "support/stranger.h"
#include "voice/handle.h"
#include "voice/voice_part.h"
#include "voice/voice_rig.h"
#include "voice/voice_state.h"

namespace vantor::voice {
namespace panel_link_test {

using test::eventually;
using namespace std::chrono_literals;

// The replies a session gives to a hello: welcome for the latest token, and denied followed by a
// close for a stale one.
const std::string kWelcome = R"({"welcome":{"version":1}})";
const std::string kDenied = R"({"denied":{"why":"wrong token or version"}})";

// Builds one hello carrying the token and version 1; every message on the link is a line ending in
// a newline.
std::string hello_line(std::string_view token) {
  return R"({"hello":{"token":")" + std::string(token) + R"(","version":1}})" + "\n";
}

platform::PeerAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  platform::PeerAddress peer;
  peer.bytes[0] = a;
  peer.bytes[1] = b;
  peer.bytes[2] = c;
  peer.bytes[3] = d;
  return peer;
}

platform::PeerAddress v6(std::array<std::uint8_t, 16> bytes) {
  return {.v6 = true, .bytes = bytes};
}

TEST(PanelPeer, OnlyTheComputerItselfIsServed) {
  struct Case {
    const char* name;
    platform::PeerAddress peer;
    bool served;
  };
  const Case cases[] = {
      {"127.0.0.1", v4(127, 0, 0, 1), true},
      {"127.8.9.10", v4(127, 8, 9, 10), true},
      {"::1", v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), true},
      {"10.0.0.1", v4(10, 0, 0, 1), false},
      {"::ffff:127.0.0.1", v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}), false},
      {"::", v6({}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_panel_peer(c.peer), c.served) << c.name;
}

TEST(PanelLinkToken, Is64LowerCaseHexDigitsFreshEachTime) {
  const auto a = random_link_token();
  const auto b = random_link_token();
  // Both calls must succeed and give different tokens.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos) << *a;
  EXPECT_NE(*a, *b);
}

// A game's panel on the other end of the link.
class Panel {
 public:
  // Connects with a 2 s limit; a failed connect is reported as a test failure, but the object is
  // still built. Reads then wait at most 5 s, so a silent host shows up as nullopt from line().
  explicit Panel(std::uint16_t port) {
    auto s = platform::LoopbackStream::connect(port, 2s);
    EXPECT_TRUE(s.has_value());
    if (s) socket_ = std::move(*s);
    (void)socket_.set_read_timeout(5s);
  }
  void send(const std::string& text) { ASSERT_TRUE(socket_.send_all(text)); }
  // The next line, or nothing when the host closed the link (or the wait ran out).
  std::optional<std::string> line() {
    for (;;) {
      // A whole line already in the buffer is handed out first; any bytes after it stay for the
      // next call.
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      // Otherwise one read of up to 64 KiB is made. An error, a timeout or the end of the stream
      // gives nullopt; anything read is appended and the loop looks for a newline again.
      auto got = socket_.read_once(65536);
      if (!got || got->empty()) return std::nullopt;
      buffer_ += *got;
    }
  }

 private:
  platform::LoopbackStream socket_;
  std::string buffer_;
};

class PanelLinkTest : public ::testing::Test {
 protected:
  // The sessions call back into the fixture: they must be over before it goes.
  ~PanelLinkTest() override {
    // The session counter is taken out before the link is dropped, so it can still be watched once
    // the slot is empty.
    std::shared_ptr<std::atomic<unsigned>> open_sessions;
    slot_.with([&](std::shared_ptr<GamePanelLink>& link) {
      if (link) open_sessions = link->sessions;
      // Clearing the slot under its guard drops the link. The fixture then waits for the counter
      // to reach zero, because session callbacks lock mutex_ and touch note_ and commands_.
      link.reset();
    });
    if (open_sessions) {
      EXPECT_TRUE(eventually([&] { return open_sessions->load() == 0; }));
    }
  }

  // Opens or reopens the link in slot_ with a factory that builds fresh callbacks bound to this
  // fixture. spawn decides whether each thread starts, and some tests use it to refuse threads.
  EnvironmentPairs open(const ThreadSpawner& spawn = spawn_detached) {
    return open_panel_link(
        slot_,
        [this] {
          PanelCallbacks callbacks;
          // The view holds only note_, so it changes exactly when a command changes note_. When
          // view_fails_ is set it throws instead.
          callbacks.view = [this] {
            std::lock_guard lock(mutex_);
            if (view_fails_) throw std::runtime_error("a bug in the view");
            squadcomm::PanelView view;
            view.note = note_;
            return view;
          };
          // Each command raises the count and rewrites note_, so the next view differs and is
          // sent.
          callbacks.cmd = [this](squadcomm::Cmd) {
            std::lock_guard lock(mutex_);
            ++commands_;
            note_ = "command " + std::to_string(commands_);
          };
          return callbacks;
        },
        spawn);
  }
  // Both read the current link and need a link in the slot.
  std::uint16_t port() { return slot_.read()->port; }
  unsigned sessions() { return slot_.read()->sessions->load(); }

  // Holds the running link, or null when there is none; open_panel_link fills it.
  Guarded<std::shared_ptr<GamePanelLink>> slot_;
  std::mutex mutex_;
  std::string note_ = "first";
  int commands_ = 0;
  bool view_fails_ = false;
};

TEST_F(PanelLinkTest, AGameStartGetsTheAddressAndAFreshTokenOnlyTheLatestOfWhichLinks) {
  // The first pair is the listener address and the second is the token the game must send.
  const EnvironmentPairs first = open();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].first, "VANTOR_VOICE_IPC");
  EXPECT_EQ(first[0].second, "127.0.0.1:" + std::to_string(port()));
  EXPECT_EQ(first[1].first, "VANTOR_VOICE_TOKEN");
  EXPECT_EQ(first[1].second.size(), 64u);

  Panel early(port());
  early.send(hello_line(first[1].second));
  EXPECT_EQ(early.line(), kWelcome);

  // A second game start reuses the listener, so the address matches, but it issues a new token.
  const EnvironmentPairs second = open();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], first[0]);
  EXPECT_NE(second[1].second, first[1].second);

  // The first token is now stale: the host denies it and then closes the link.
  Panel stale(port());
  stale.send(hello_line(first[1].second));
  EXPECT_EQ(stale.line(), kDenied);
  EXPECT_EQ(stale.line(), std::nullopt);

  Panel fresh(port());
  fresh.send(hello_line(second[1].second));
  EXPECT_EQ(fresh.line(), kWelcome);
  // The session linked before the new token goes on.
  early.send(R"({"cmd":{"cmd":{"do":"leave"}}})"
             "\n");
  // Commands run on a session thread, so the count is polled until it reaches 1.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex_);
    return commands_ == 1;
  }));
}

TEST_F(PanelLinkTest, CommandsRunAndViewsComeOnlyWhenTheyChange) {
  const auto env = open();
  Panel panel(port());
  panel.send(hello_line(env[1].second));
  EXPECT_EQ(panel.line(), kWelcome);
  // Right after welcome the session sends the current view without being asked.
  const auto view = panel.line();
  ASSERT_TRUE(view.has_value());
  EXPECT_NE(view->find(R"("note":"first")"), std::string::npos) << *view;

  panel.send(R"({"cmd":{"cmd":{"do":"mute","on":true}}})"
             "\n");
  // The mute rewrites note_, so exactly one new view follows it.
  const auto after = panel.line();
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after->find(R"("note":"command 1")"), std::string::npos) << *after;
  // Nothing changed since: the next line is the next command's view, with no repeat between.
  panel.send(R"({"cmd":{"cmd":{"do":"leave"}}})"
             "\n");
  const auto next = panel.line();
  ASSERT_TRUE(next.has_value());
  EXPECT_NE(next->find(R"("note":"command 2")"), std::string::npos) << *next;
}

TEST_F(PanelLinkTest, FourSessionsAtMostAndAFifthIsClosedWithoutAWord) {
  const auto env = open();
  std::vector<std::unique_ptr<Panel>> panels;
  // Fill all four places with welcomed sessions.
  for (int i = 0; i < 4; ++i) {
    panels.push_back(std::make_unique<Panel>(port()));
    panels.back()->send(hello_line(env[1].second));
    EXPECT_EQ(panels.back()->line(), kWelcome);
  }
  EXPECT_EQ(sessions(), 4u);
  Panel fifth(port());
  fifth.send(hello_line(env[1].second));
  // The fifth connection gets no reply at all, not even denied.
  EXPECT_EQ(fifth.line(), std::nullopt);

  panels.front().reset();  // one panel leaves; its session ends and gives its place back
  // The count drops on the session's own thread, so it is polled.
  ASSERT_TRUE(eventually([&] { return sessions() == 3; }));
  Panel sixth(port());
  sixth.send(hello_line(env[1].second));
  EXPECT_EQ(sixth.line(), kWelcome);
}

// Another user's program, even one that knows the token, is closed before it takes a place:
// four of its connections leave the game's own panel free to link.
TEST_F(PanelLinkTest, AnotherUsersConnectionsAreClosedAtOnceAndTakeNoPlace) {
  // Skipped where the support code cannot connect as another user.
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  const auto env = open();
  // Four connections from the other user each send a valid hello. All must be closed with no
  // answer, and none may be counted as a session.
  const auto seen = test::connect_as_stranger(port(), 4, hello_line(env[1].second), 3s);
  EXPECT_EQ(seen.opened, 4);
  EXPECT_EQ(seen.closed, 4);
  EXPECT_EQ(seen.answered, 0);
  EXPECT_EQ(sessions(), 0u);

  Panel own(port());
  own.send(hello_line(env[1].second));
  EXPECT_EQ(own.line(), kWelcome);
}

TEST_F(PanelLinkTest, ASessionThreadThatCannotStartGivesItsPlaceBack) {
  std::atomic<int> calls{0};
  // Call 0 starts the listener and call 1 is refused; every later call goes through.
  const ThreadSpawner refuse_second = [&](std::function<void()> body) {
    if (calls.fetch_add(1) == 1) return false;  // the first session's thread
    return spawn_detached(std::move(body));
  };
  const auto env = open(refuse_second);
  Panel refused(port());
  refused.send(hello_line(env[1].second));
  // The refused session sends nothing and its place is given back, so the count is 0 again.
  EXPECT_EQ(refused.line(), std::nullopt);
  EXPECT_EQ(sessions(), 0u);
  Panel next(port());
  next.send(hello_line(env[1].second));
  EXPECT_EQ(next.line(), kWelcome);
}

TEST_F(PanelLinkTest, ABugInAViewEndsOnlyItsSessionWhichGivesItsPlaceBack) {
  const auto env = open();
  // Every view now throws.
  view_fails_ = true;
  {
    Panel panel(port());
    panel.send(hello_line(env[1].second));
    // The hello is still answered; the throw comes with the first view, which ends that session
    // and closes its link.
    EXPECT_EQ(panel.line(), kWelcome);
    EXPECT_EQ(panel.line(), std::nullopt);
  }
  ASSERT_TRUE(eventually([&] { return sessions() == 0; }));
  {
    // Cleared under mutex_, the same lock the view callback takes.
    std::lock_guard lock(mutex_);
    view_fails_ = false;
  }
  Panel next(port());
  next.send(hello_line(env[1].second));
  EXPECT_EQ(next.line(), kWelcome);
}

TEST_F(PanelLinkTest, NoListenerThreadMeansNoEnvironmentAndTheNextStartTriesAgain) {
  // A spawner that refuses every thread leaves no listener. No environment is returned and the
  // slot stays null, so the next open starts over and succeeds.
  EXPECT_TRUE(open([](std::function<void()>) { return false; }).empty());
  EXPECT_EQ(slot_.read(), nullptr);
  EXPECT_EQ(open().size(), 2u);
}

// The session callbacks bound to an engine whose team voice runs the test client.
class EnginePanelLinkTest : public test::VoiceRigTest {
 protected:
  // The engine is started and its workers joined, so start-up work is finished before the first
  // command.
  void SetUp() override {
    start_engine();
    join_workers();
  }
  // Wraps the variant in a Cmd and hands it to on_panel_cmd together with the fixture's engine.
  void run(squadcomm::Cmd::Variant command) { on_panel_cmd(engine_, {.value = std::move(command)}); }
  squadcomm::PanelView view() { return build_panel_view(engine_); }
};

TEST_F(EnginePanelLinkTest, CommandsReachTheEngineAndViewsFollowTheAccountAndTheClient) {
  // Nobody signed in: opening the panel starts nothing.
  run(squadcomm::Cmd::Panel{.open = true});
  // Opening is recorded on the voice part even with nobody signed in, but no voice client is
  // started.
  EXPECT_TRUE(part().panel_open.load());
  squadcomm::PanelView seen = view();
  EXPECT_EQ(seen.me, 0);
  EXPECT_FALSE(seen.ready);
  EXPECT_EQ(voice::running_voice(*engine_), nullptr);

  // A running client and a mute from the panel: its settings change, the view shows it, and it
  // is still not ready while nobody is signed in.
  install_client();
  // The mute reaches the installed client's settings. The view reflects it but stays not ready,
  // because me is 0.
  run(squadcomm::Cmd::Mute{.on = true});
  EXPECT_TRUE(client_settings().mute);
  seen = view();
  EXPECT_TRUE(seen.settings.mute);
  EXPECT_FALSE(seen.ready);

  run(squadcomm::Cmd::Panel{.open = false});
  EXPECT_FALSE(part().panel_open.load());
  // Signing in alone makes the view ready, even with the panel closed.
  sign_in(42);
  seen = view();
  EXPECT_EQ(seen.me, 42);
  EXPECT_TRUE(seen.ready);
  run(squadcomm::Cmd::Mute{.on = false});
  EXPECT_FALSE(client_settings().mute);
  EXPECT_FALSE(view().settings.mute);

  // Team voice is in view only while the game's panel is open: then a view reloads the stale
  // server list.
  join_workers();
  // With the panel closed no server list was requested. Opening the panel and building a view
  // triggers exactly one reload, which is counted once the workers finish.
  EXPECT_EQ(requests_to("/v1/voice/servers"), 0u);
  run(squadcomm::Cmd::Panel{.open = true});
  (void)view();
  join_workers();
  EXPECT_EQ(requests_to("/v1/voice/servers"), 1u);
}

TEST_F(EnginePanelLinkTest, OnceTheEngineIsGoneCommandsAreDroppedAndViewsAreEmpty) {
  install_client();
  // A weak handle and the voice part are kept, so both can be checked after the engine is
  // destroyed.
  const std::weak_ptr<Engine> engine = engine_;
  const std::shared_ptr<VoicePart> voice = voice::voice_part(*engine_);
  engine_.reset();
  ASSERT_TRUE(engine.expired());

  // With the engine expired, both commands are ignored: the panel stays closed, the client's mute
  // is untouched, and the view is a default PanelView.
  on_panel_cmd(engine, {.value = squadcomm::Cmd::Panel{.open = true}});
  on_panel_cmd(engine, {.value = squadcomm::Cmd::Mute{.on = true}});
  EXPECT_FALSE(voice->panel_open.load());
  EXPECT_FALSE(client_settings().mute);
  EXPECT_EQ(build_panel_view(engine), squadcomm::PanelView{});
}

}  // namespace panel_link_test
}  // namespace vantor::voice
