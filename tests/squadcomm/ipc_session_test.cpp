#include "squadcomm/ipc_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback.h"
#include "squadcomm/ipc_messages.h"
#include "squadcomm/print.h"
#include "support/manual_clock.h"

namespace squadcomm {
namespace ipc_session_test {

using namespace std::chrono_literals;
using vantor::platform::LoopbackListener;
using vantor::platform::LoopbackStream;
using Clock = std::chrono::steady_clock;
using Result = std::expected<void, std::error_code>;

constexpr std::string_view kToken = "5f2c0d9e8a7b6c5d4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d";
const std::string kWelcome = R"({"welcome":{"version":1}})";
const std::string kDenied = R"({"denied":{"why":"wrong token or version"}})";

std::string hello_line(std::string_view token, int version = 1) {
  return R"({"hello":{"token":")" + std::string(token) + R"(","version":)" + std::to_string(version) + "}}\n";
}

std::string cmd_line(std::string_view cmd) {
  return R"({"cmd":{"cmd":)" + std::string(cmd) + "}}\n";
}

PanelView view_with_note(std::string note) {
  PanelView view;
  view.note = std::move(note);
  return view;
}

std::string view_line_text(const PanelView& view) {
  return serialize_to_game(ToGame{ToGame::View{view}});
}

// One game-panel session on a real loopback connection: the session runs on its own thread
// with a token slot, a stop flag, a view builder and a command handler that records; the test
// plays the game's panel on the client end.
class Link {
 public:
  using Builder = std::function<PanelView(int call)>;

  explicit Link(std::string_view token = kToken, Builder builder = {},
                const vantor::Clock& clock = vantor::system_clock())
      : builder_(std::move(builder)) {
    set_panel_token(slot_, token);
    auto listener = LoopbackListener::bind_any_port();
    EXPECT_TRUE(listener.has_value());
    auto port = listener->local_port();
    auto client = LoopbackStream::connect(*port, 2s);
    EXPECT_TRUE(client.has_value());
    client_ = std::move(*client);
    EXPECT_TRUE(client_.set_read_timeout(20ms).has_value());
    auto server = listener->accept();
    EXPECT_TRUE(server.has_value());
    auto done = std::make_shared<std::promise<Result>>();
    result_ = done->get_future();
    thread_ = std::thread([this, done, &clock, socket = std::move(*server)]() mutable {
      done->set_value(serve_game_session(
          std::move(socket), slot_, stop_,
          [this] {
            const int call = views_built_++;
            return builder_ ? builder_(call) : view_with_note("steady");
          },
          [this](Cmd cmd) {
            std::lock_guard lock(mutex_);
            cmds_.push_back(std::move(cmd));
            changed_.notify_all();
          },
          clock));
    });
  }

  ~Link() {
    stop_ = true;
    close_client();
    thread_.join();
  }

  void close_client() { client_ = LoopbackStream(); }

  void send(std::string_view bytes) { ASSERT_TRUE(client_.send_all(bytes).has_value()); }

  // The next line from the session, without its line feed; nothing when none comes within
  // `bound` or the session closed first.
  std::optional<std::string> read_line(std::chrono::milliseconds bound = 2s) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
      if (const auto end = received_.find('\n'); end != std::string::npos) {
        std::string line = received_.substr(0, end);
        received_.erase(0, end + 1);
        return line;
      }
      if (Clock::now() > deadline) return std::nullopt;
      std::array<char, 65536> chunk;
      const auto got = client_.receive(chunk);
      if (got && *got == 0) return std::nullopt;
      if (got) received_.append(chunk.data(), *got);
    }
  }

  // True when the session closed its end within `bound` without sending anything more.
  bool closed_quietly(std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
      std::array<char, 4096> chunk;
      const auto got = client_.receive(chunk);
      if (got && *got == 0) return received_.empty();
      if (got) received_.append(chunk.data(), *got);
    }
    return false;
  }

  // The session's result, once it has ended within `bound`.
  std::optional<Result> result(std::chrono::milliseconds bound) {
    if (result_.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return result_.get();
  }

  // The commands handed over, once there are `count` of them within `bound`.
  std::vector<Cmd> cmds(std::size_t count, std::chrono::milliseconds bound = 2s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return cmds_.size() >= count; });
    return cmds_;
  }

  void link() {
    send(hello_line(kToken));
    ASSERT_EQ(read_line(), kWelcome);
  }

  PanelTokenSlot& slot() { return slot_; }
  std::atomic<bool>& stop() { return stop_; }
  int views_built() const { return views_built_; }

 private:
  PanelTokenSlot slot_;
  std::atomic<bool> stop_{false};
  std::atomic<int> views_built_{0};
  Builder builder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Cmd> cmds_;
  LoopbackStream client_;
  std::string received_;
  std::future<Result> result_;
  std::thread thread_;
};

TEST(GamePanelSession, WelcomesOnlyTheRightHello) {
  const std::string token(kToken);
  std::string off_by_one = token;
  off_by_one[40] = static_cast<char>(off_by_one[40] + 1);
  struct Case {
    const char* name;
    std::string slot;
    std::string first;
    bool welcome;
  } cases[] = {
      {"right hello", token, hello_line(token), true},
      {"right hello ending in CR LF", token, R"({"hello":{"token":")" + token + "\",\"version\":1}}\r\n", true},
      {"right hello as a list", token, R"({"hello":[")" + token + "\",1]}\n", true},
      {"version 2", token, hello_line(token, 2), false},
      {"version 0", token, hello_line(token, 0), false},
      {"token one byte off", token, hello_line(off_by_one), false},
      {"token one byte longer", token, hello_line(token + "0"), false},
      {"token one byte shorter", token, hello_line(token.substr(1)), false},
      {"empty token", token, hello_line(""), false},
      {"empty slot, empty token", "", hello_line(""), false},
      {"empty slot, any token", "", hello_line(token), false},
      {"a command first", token, cmd_line(R"({"do":"leave"})"), false},
      {"empty first line", token, "\n", false},
      {"white space only", token, " \t\r\n", false},
      {"not JSON", token, "hello\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Link link(c.slot);
    link.send(c.first);
    if (c.welcome) {
      EXPECT_EQ(link.read_line(), kWelcome);
      continue;
    }
    EXPECT_EQ(link.read_line(), kDenied);
    EXPECT_TRUE(link.closed_quietly(2s));
    const auto result = link.result(2s);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->has_value());
  }
}

TEST(GamePanelSession, SilentPanelIsDroppedAfterFiveSecondsWhateverTheStopFlag) {
  vantor::test::ManualClock clock;
  Link link(kToken, {}, clock);
  // The stop flag isn't looked at before the hello: the wait ends only at its deadline.
  link.stop() = true;
  EXPECT_FALSE(link.closed_quietly(200ms)) << "the clock hasn't moved";
  clock.advance(kPanelHelloTimeout);
  EXPECT_FALSE(link.closed_quietly(200ms)) << "at the deadline itself the panel may still speak";
  clock.advance(1ms);
  EXPECT_TRUE(link.closed_quietly(2s));
  const auto result = link.result(1s);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value());
}

TEST(GamePanelSession, FirstViewFollowsTheWelcomeAndUnchangedViewsAreNotSent) {
  // Five calls give the same view, the sixth another one.
  Link link(kToken, [](int call) { return view_with_note(call < 5 ? "first" : "second"); });
  link.link();
  EXPECT_EQ(link.read_line(2s), view_line_text(view_with_note("first")));
  EXPECT_EQ(link.read_line(3s), view_line_text(view_with_note("second")));
  EXPECT_GE(link.views_built(), 6);
}

TEST(GamePanelSession, HandsOverCommandsInOrder) {
  Link link;
  // A command that comes in the same read as the hello is dropped with it.
  link.send(hello_line(kToken) + cmd_line(R"({"do":"ping"})"));
  ASSERT_EQ(link.read_line(), kWelcome);
  link.send(cmd_line(R"({"do":"open","server":1})") + cmd_line(R"({"do":"mute","on":true})"));
  // No message: ignored without ending the link. So is a second hello.
  link.send("not json\n" + hello_line(kToken) + "{\"cmd\":{\"cmd\":{\"do\":\"dance\"}}}\n");
  // Carriage returns before the line feed, and a line that arrives in pieces.
  link.send("{\"cmd\":{\"cmd\":[\"join\",1,");
  link.send("2]}}\r\n");
  const std::vector<Cmd> expected = {Cmd{Cmd::Open{1}}, Cmd{Cmd::Mute{true}}, Cmd{Cmd::Join{1, 2}}};
  EXPECT_EQ(link.cmds(3), expected);
  // Still linked: a view follows.
  EXPECT_EQ(link.read_line(), view_line_text(view_with_note("steady")));
}

TEST(GamePanelSession, NewTokenHoldsForHellosReadAfterIt) {
  Link linked;
  linked.link();
  Link waiting;
  for (Link* link : {&linked, &waiting}) set_panel_token(link->slot(), "another-token");
  // The linked session goes on; the one still waiting for its hello takes the new token.
  linked.send(cmd_line(R"({"do":"leave"})"));
  EXPECT_EQ(linked.cmds(1).size(), 1u);
  waiting.send(hello_line(kToken));
  EXPECT_EQ(waiting.read_line(), kDenied);
}

TEST(GamePanelSession, LineOverFourMegabytesEndsTheSession) {
  Link link;
  link.link();
  // Exactly at the limit the line is still waited for; it is no message when it ends.
  link.send(std::string(kPanelLineLimit, 'x'));
  link.send("\n" + cmd_line(R"({"do":"ping"})"));
  EXPECT_EQ(link.cmds(1, 10s).size(), 1u);
  link.send(std::string(kPanelLineLimit + 1, 'x'));
  const auto result = link.result(10s);
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), make_error_code(LinkError::LineTooLong));
  EXPECT_EQ(result->error().message(), "a line over 4 MB");
}

TEST(GamePanelSession, EndsWhenTheStopFlagIsSet) {
  Link link;
  link.link();
  link.stop() = true;
  const auto result = link.result(2s);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value());
}

TEST(GamePanelSession, EndsWhenThePanelCloses) {
  Link link;
  link.link();
  link.close_client();
  const auto result = link.result(2s);
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), make_error_code(LinkError::Closed));
  EXPECT_EQ(result->error().message(), "closed");
}

TEST(GamePanelSession, EndsWhenThePanelStopsReading) {
  // A different view of about 1 MB each cycle, so that the socket's buffers fill.
  std::atomic<Clock::time_point> last_built{};
  Link link(kToken, [&last_built](int call) {
    last_built = Clock::now();
    return view_with_note(std::to_string(call) + std::string(1 << 20, 'v'));
  });
  link.link();
  const auto result = link.result(30s);
  const auto ended = Clock::now();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), std::errc::timed_out);
  // The last view was built, then waited on the full socket for the send time-out.
  EXPECT_GE(ended - last_built.load(), kPanelSendTimeout);
}

}  // namespace ipc_session_test
}  // namespace squadcomm
