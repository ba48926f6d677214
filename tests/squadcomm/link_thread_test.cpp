// The relay link thread against the test relay: what it sends, how it answers the relay's
// messages, and how it ends, waits and reconnects.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "client_core.h"
#include "client_rig.h"
#include "squadcomm/client.h"
#include "support/log_mark.h"
#include "support/test_relay.h"

namespace squadcomm {
namespace link_thread_test {

using namespace std::chrono_literals;
using test::ClientRig;
using vantor::test::eventually;
using vantor::test::TestRelay;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kServer = 77;

struct LinkTest : ::testing::Test {
  LinkTest() {
    relay.add_member("tok-owner", {.uid = 11, .name = "Ada", .role = TestRelay::Role::kOwner});
    relay.add_member("tok-member", {.uid = 12, .name = "Bo", .role = TestRelay::Role::kMember});
  }

  bool has_event(ClientRig& rig, const VoiceEvent& event) {
    return eventually([&] {
      std::lock_guard lock(rig.client->state_mutex);
      return std::ranges::find(rig.client->state.events, event) != rig.client->state.events.end();
    });
  }

  TestRelay relay;
};

TEST_F(LinkTest, ConnectsSaysHelloAndJoinsWithStateFirst) {
  ClientRig rig(&relay, "tok-owner");
  join_voice_channel(rig.client, kServer, 5);
  ASSERT_TRUE(relay.wait_for_text(11, R"("join")"));
  const auto texts = relay.texts_from(11);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], R"({"t":"state","mute":false,"deaf":false})");
  EXPECT_EQ(texts[1], R"({"t":"join","channel":5})");
  ASSERT_TRUE(eventually([&] {
    const auto s = rig.status(kServer);
    return s && s->uid == 11 && s->presence.contains(5);
  }));
  EXPECT_EQ(rig.status(kServer)->presence.at(5).at(0).name, "Ada");
  EXPECT_TRUE(rig.status(kServer)->presence_known);
  EXPECT_TRUE(has_event(rig, voice_event::Connected{kServer}));
  EXPECT_TRUE(
      eventually([&] { return rig.logged("team voice: server 77: connected to 127.0.0.1 (first connection)"); }));
  EXPECT_FALSE(rig.logged("tok-owner"));

  // The same channel twice sends one join; an unchanged state sends nothing.
  send_to_link(rig.client, kServer, link_msg::Voice{5});
  send_to_link(rig.client, kServer, link_msg::State{false, false});
  send_to_link(rig.client, kServer, link_msg::State{true, false});
  ASSERT_TRUE(relay.wait_for_text(11, R"("mute":true)"));
  EXPECT_EQ(relay.texts_from(11).size(), 3u);
}

// The voluntary context switches so far of this process's thread named `name` (the system keeps
// the first 15 bytes of a name).
std::optional<long> voluntary_switches(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name.substr(0, 15)) {
      continue;
    }
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) {
        return std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  return std::nullopt;
}

// Connected and in a silent channel, the link sleeps instead of turning every few milliseconds,
// and what it is given then goes at once, long before its next timed duty (the 15 s keep-alive).
TEST_F(LinkTest, AnIdleLinkRestsAndStillSendsAtOnce) {
  ClientRig rig(&relay, "tok-owner");
  join_voice_channel(rig.client, kServer, 5);
  ASSERT_TRUE(relay.wait_for_text(11, R"("join")"));
  ASSERT_TRUE(eventually([&] {
    const auto s = rig.status(kServer);
    return s && s->presence.contains(5);
  }));
  const std::string thread = "squadcomm-link-" + std::to_string(kServer);
  const auto before = voluntary_switches(thread);
  ASSERT_TRUE(before.has_value());
  std::this_thread::sleep_for(400ms);  // a rest to watch, not a thread to wait for
  const auto after = voluntary_switches(thread);
  ASSERT_TRUE(after.has_value());
  EXPECT_LT(*after - *before, 10) << "a turn every 4 ms would sleep and wake about 100 times";

  const auto given = Clock::now();
  send_to_link(rig.client, kServer, link_msg::State{true, false});
  ASSERT_TRUE(relay.wait_for_text(11, R"("mute":true)"));
  send_to_link(rig.client, kServer, link_msg::Send{relay_out::Text{5, 1}});
  ASSERT_TRUE(relay.wait_for_text(11, R"("id":1)"));
  EXPECT_LT(Clock::now() - given, 10s);
}

TEST_F(LinkTest, TokenRefusalsEndTheLinkWithTheirSentence) {
  struct Case {
    VoiceApiError error;
    const char* sentence;
  } cases[] = {
      {{"unauthorized", 401}, "Your session ended. Sign in again."},
      {{"voice_banned", 403}, "You’re banned from this server’s voice and text."},
      {{"forbidden", 403}, "You aren’t on this server any more."},
      {{"not_found", 404}, "This server is gone."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    ClientRig rig(&relay, "tok-owner");
    rig.script_tokens({std::unexpected(c.error)});
    join_voice_channel(rig.client, kServer, 5);
    ASSERT_TRUE(rig.wait_state<link_state::Refused>(kServer));
    EXPECT_EQ(std::get<link_state::Refused>(rig.status(kServer)->state).text, c.sentence);
    EXPECT_TRUE(has_event(rig, voice_event::Refused{kServer, c.sentence}));
    EXPECT_FALSE(client_snapshot(rig.client).voice.has_value());  // the session ended with the link
  }
}

TEST_F(LinkTest, OtherTokenFailuresAreRetriedWithTableA) {
  ClientRig rig(&relay, "tok-owner");
  rig.script_tokens({std::unexpected(VoiceApiError{"no_relay", 503})});
  open_link(rig.client, kServer);
  ASSERT_TRUE(rig.wait_state<link_state::Retrying>(kServer));
  const auto retrying = std::get<link_state::Retrying>(rig.status(kServer)->state);
  EXPECT_EQ(retrying.why, "the voice token: no_relay (503)");
  EXPECT_LE(retrying.retry_at - Clock::now(), 1250ms);
  // RETRY NOW: a wake ends the wait; no second thread starts.
  refresh_link(rig.client, kServer);
  ASSERT_TRUE(relay.wait_for_member(11));
  ASSERT_TRUE(rig.wait_state<link_state::Connected>(kServer));
  EXPECT_TRUE(eventually([&] { return rig.logged("(retrying after: the voice token (no_relay (503)))"); }));
}

TEST_F(LinkTest, AnEarlyRefusalWaitsWithTableBAndKeepsSixteenPendingMessages) {
  ClientRig rig(&relay, "tok-owner");
  join_voice_channel(rig.client, kServer, 5);
  ASSERT_TRUE(relay.wait_for_member(11));
  ASSERT_TRUE(relay.wait_for_text(11, R"("join")"));
  relay.send_text(11, R"({"t":"error","error":"token expired"})");
  relay.close_member(11, 4001, "bye");
  ASSERT_TRUE(rig.wait_state<link_state::Retrying>(kServer));
  const auto retrying = std::get<link_state::Retrying>(rig.status(kServer)->state);
  EXPECT_EQ(retrying.why, "the relay refused this token: token expired");
  EXPECT_FALSE(rig.status(kServer)->presence_known) << "who is where is not known while waiting";
  EXPECT_GE(retrying.retry_at - Clock::now(), 1500ms);  // table B's first step is 2 s
  EXPECT_TRUE(rig.logged("team voice: server 77: the relay said token expired"));

  // While waiting: 20 texts and a relay move; 16 texts are kept, the move never is.
  send_to_link(rig.client, kServer, link_msg::Send{relay_out::Moved{}});
  for (int i = 1; i <= 20; ++i) {
    send_to_link(rig.client, kServer, link_msg::Send{relay_out::Text{5, i}});
  }
  const auto woken = Clock::now();
  refresh_link(rig.client, kServer);  // Wake
  ASSERT_TRUE(relay.wait_for_member(11, 2));
  EXPECT_LT(Clock::now() - woken, 1500ms);
  ASSERT_TRUE(relay.wait_for_text(11, R"("id":16)"));
  const auto texts = relay.texts_from(11);
  // The first connection said state and join; the second says them again, then the kept texts.
  const std::vector<std::string> second(texts.begin() + 2, texts.end());
  ASSERT_EQ(second.size(), 18u);
  EXPECT_EQ(second[0], R"({"t":"state","mute":false,"deaf":false})");
  EXPECT_EQ(second[1], R"({"t":"join","channel":5})");
  EXPECT_EQ(second[2], R"({"t":"text","channel":5,"id":1})");
  EXPECT_EQ(second[17], R"({"t":"text","channel":5,"id":16})");
}

// A relay's or the service's words may be anything they were sent: the player reads them in the
// status as they came (cleaned when read), while the log keeps only words the launcher knows.
TEST_F(LinkTest, WordsTheLauncherDoesntKnowShowInTheStatusAndAreMaskedInTheLog) {
  {
    SCOPED_TRACE("the relay's own reason for refusing");
    ClientRig rig(&relay, "tok-owner");
    open_link(rig.client, kServer);
    ASSERT_TRUE(relay.wait_for_member(11));
    ASSERT_TRUE(rig.wait_state<link_state::Connected>(kServer));
    relay.send_text(11, R"({"t":"error","error":"Voice is closed\nfor maintenance until noon "})");
    relay.close_member(11, 4001, "bye");
    ASSERT_TRUE(rig.wait_state<link_state::Retrying>(kServer));
    EXPECT_EQ(std::get<link_state::Retrying>(rig.status(kServer)->state).why,
              "the relay refused: Voice is closedfor maintenance until noon");
    EXPECT_TRUE(rig.logged("team voice: server 77: the relay said [redacted]"));
    EXPECT_TRUE(rig.logged(" s: the relay refused: [redacted]"));
    EXPECT_TRUE(rig.logged("team voice: server 77: the relay refused: [redacted]; again in "));
    EXPECT_FALSE(rig.logged("maintenance"));
  }
  {
    SCOPED_TRACE("a code of the service's for the voice token");
    ClientRig rig(&relay, "tok-owner");
    rig.script_tokens({std::unexpected(VoiceApiError{"voice_paused", 503})});
    open_link(rig.client, kServer);
    ASSERT_TRUE(rig.wait_state<link_state::Retrying>(kServer));
    EXPECT_EQ(std::get<link_state::Retrying>(rig.status(kServer)->state).why, "the voice token: voice_paused (503)");
    EXPECT_TRUE(rig.logged("team voice: server 77: the voice token: [redacted] (503); again in "));
    EXPECT_FALSE(rig.logged("voice_paused"));
  }
  {
    SCOPED_TRACE("the relay's reason in its close frame");
    ClientRig rig(&relay, "tok-owner");
    open_link(rig.client, kServer);
    ASSERT_TRUE(relay.wait_for_member(11));
    ASSERT_TRUE(rig.wait_state<link_state::Connected>(kServer));
    ASSERT_TRUE(relay.close_member(11, 4000, "Voice is closed\nfor maintenance until noon "));
    ASSERT_TRUE(rig.wait_state<link_state::Retrying>(kServer));
    EXPECT_EQ(std::get<link_state::Retrying>(rig.status(kServer)->state).why,
              "the relay closed the socket (code 4000: Voice is closedfor maintenance until noon)");
    EXPECT_TRUE(rig.logged(" s: the relay closed the socket (code 4000: [redacted])"));
    EXPECT_TRUE(rig.logged("team voice: server 77: the relay closed the socket (code 4000: [redacted]); again in "));
    // The next connection's line says what it came back after, the same way.
    EXPECT_TRUE(eventually([&] {
      return rig.logged(
          "connected to 127.0.0.1 (reconnecting after: the relay closed the socket (code 4000: [redacted]))");
    }));
    EXPECT_FALSE(rig.logged("maintenance"));
  }
}

TEST_F(LinkTest, ReconnectAskedComesBackWithinTwoSeconds) {
  ClientRig rig(&relay, "tok-owner");
  open_link(rig.client, kServer);
  ASSERT_TRUE(relay.wait_for_member(11));
  ASSERT_TRUE(rig.wait_state<link_state::Connected>(kServer));
  const auto asked = Clock::now();
  relay.send_text(11, R"({"t":"reconnect"})");
  ASSERT_TRUE(relay.wait_for_member(11, 2, 3s));
  const auto took = Clock::now() - asked;
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 2500ms);
  EXPECT_TRUE(eventually([&] { return rig.logged("(reconnecting after: the relay asked to reconnect"); }));
}

// Stopping ends the encoder and every link, and the client says when their threads are gone:
// the launcher's close and the tests' rigs wait on it.
TEST_F(LinkTest, StoppingTheClientEndsEveryThreadItStarted) {
  ClientRig rig(&relay, "tok-owner");
  join_voice_channel(rig.client, kServer, 5);
  ASSERT_TRUE(relay.wait_for_text(11, R"("join")"));
  EXPECT_TRUE(has_link(rig.client, kServer));
  EXPECT_FALSE(link_thread_ended(rig.client, kServer));
  EXPECT_FALSE(voice_threads_ended(rig.client));

  stop_voice(rig.client);
  EXPECT_FALSE(has_link(rig.client, kServer));
  EXPECT_TRUE(eventually([&] { return voice_threads_ended(rig.client); }));
  // Nothing opens again once stopped.
  open_link(rig.client, kServer);
  EXPECT_FALSE(has_link(rig.client, kServer));
  EXPECT_TRUE(voice_threads_ended(rig.client));
}

TEST_F(LinkTest, ReplacedAndKickedEndTheLinkForGood) {
  {
    ClientRig rig(&relay, "tok-member");
    join_voice_channel(rig.client, kServer, 5);
    ASSERT_TRUE(relay.wait_for_member(12));
    relay.send_text(12, R"({"t":"replaced"})");
    ASSERT_TRUE(rig.wait_state<link_state::Replaced>(kServer));
    EXPECT_TRUE(has_event(rig, voice_event::Replaced{kServer}));
    EXPECT_FALSE(client_snapshot(rig.client).voice.has_value());
    EXPECT_TRUE(rig.status(kServer)->presence.empty());
    EXPECT_FALSE(rig.status(kServer)->presence_known);
    // Once its thread has ended, a retry opens a new link.
    ASSERT_TRUE(rig.wait_link_ended(kServer));
    refresh_link(rig.client, kServer);
    ASSERT_TRUE(relay.wait_for_member(12, 2));
  }
  // The owner kicks the member; a member's kick of the owner is refused by the relay.
  ClientRig owner(&relay, "tok-owner");
  ClientRig member(&relay, "tok-member");
  join_voice_channel(owner.client, kServer, 5);
  join_voice_channel(member.client, kServer, 5);
  ASSERT_TRUE(eventually([&] { return relay.channel_of(11) == 5 && relay.channel_of(12) == 5; }));
  send_to_link(member.client, kServer, link_msg::Send{relay_out::Kick{11}});
  ASSERT_TRUE(relay.wait_for_text(12, R"("kick")"));
  send_to_link(owner.client, kServer, link_msg::Send{relay_out::Kick{12}});
  ASSERT_TRUE(member.wait_state<link_state::Kicked>(kServer));
  EXPECT_TRUE(has_event(member, voice_event::Removed{kServer}));
  EXPECT_TRUE(member.logged("team voice: server 77: removed"));
  EXPECT_TRUE(std::holds_alternative<link_state::Connected>(owner.status(kServer)->state));
}

TEST_F(LinkTest, MovedToChangesTheSessionOnlyOnThisServer) {
  ClientRig owner(&relay, "tok-owner");
  ClientRig member(&relay, "tok-member");
  join_voice_channel(owner.client, kServer, 5);
  join_voice_channel(member.client, kServer, 5);
  ASSERT_TRUE(eventually([&] { return relay.channel_of(11) == 5 && relay.channel_of(12) == 5; }));
  send_to_link(owner.client, kServer, link_msg::Send{relay_out::Move{12, 8}});
  ASSERT_TRUE(has_event(member, voice_event::Moved{kServer, 8}));
  EXPECT_EQ(client_snapshot(member.client).voice, (VoiceSession{kServer, 8}));
  ASSERT_TRUE(relay.wait_for_text(12, R"({"t":"join","channel":8})"));

  // A move to the channel the link is in, or to channel 0, does nothing.
  const auto before = relay.texts_from(12).size();
  relay.send_text(12, R"({"t":"moved_to","channel":8})");
  relay.send_text(12, R"({"t":"moved_to","channel":0})");
  relay.send_text(12, R"({"t":"text","channel":8,"id":1,"uid":11})");
  ASSERT_TRUE(has_event(member, voice_event::Text{kServer, 8, 1, 11}));
  EXPECT_EQ(relay.texts_from(12).size(), before);

  // A late move while the session is on another server leaves the session alone.
  {
    std::lock_guard lock(member.client->state_mutex);
    member.client->state.voice = VoiceSession{99, 1};
  }
  relay.send_text(12, R"({"t":"moved_to","channel":9})");
  ASSERT_TRUE(has_event(member, voice_event::Moved{kServer, 9}));
  EXPECT_EQ(client_snapshot(member.client).voice, (VoiceSession{99, 1}));
  EXPECT_EQ(member.status(kServer)->unread.at(8), 1u);
}

TEST_F(LinkTest, ASilentRelayIsDroppedAndRetried) {
  ClientRig rig(&relay, "tok-owner", {}, 1500);
  open_link(rig.client, kServer);
  ASSERT_TRUE(relay.wait_for_member(11));
  ASSERT_TRUE(rig.wait_state<link_state::Connected>(kServer));
  relay.stall_member(11);
  ASSERT_TRUE(rig.wait_state<link_state::Retrying>(kServer, 5s));
  EXPECT_EQ(std::get<link_state::Retrying>(rig.status(kServer)->state).why,
            "no word from the relay for 1 s (not even a ping)");
}

TEST_F(LinkTest, ALostSocketIsRetriedWithTableA) {
  ClientRig rig(&relay, "tok-owner");
  open_link(rig.client, kServer);
  ASSERT_TRUE(relay.wait_for_member(11));
  ASSERT_TRUE(rig.wait_state<link_state::Connected>(kServer));
  const auto dropped = Clock::now();
  relay.drop_member(11);
  ASSERT_TRUE(rig.wait_state<link_state::Retrying>(kServer));
  EXPECT_LE(std::get<link_state::Retrying>(rig.status(kServer)->state).retry_at - dropped, 1300ms);
  ASSERT_TRUE(relay.wait_for_member(11, 2, 3s));
  EXPECT_GE(Clock::now() - dropped, 1s);
  EXPECT_TRUE(rig.wait_state<link_state::Connected>(kServer));
}

// A relay may keep TCP open after its close frame; the link sees the close at once all the same.
TEST_F(LinkTest, ARelayErrorThenACloseWithTcpHeldEndsAsTheErrorSays) {
  {
    ClientRig rig(&relay, "tok-owner");
    open_link(rig.client, kServer);
    ASSERT_TRUE(relay.wait_for_member(11));
    ASSERT_TRUE(rig.wait_state<link_state::Connected>(kServer));
    relay.send_text(11, R"({"t":"error","error":"kicked"})");
    relay.close_and_hold(11, 1008, "kicked");
    ASSERT_TRUE(rig.wait_state<link_state::Kicked>(kServer, 5s));
    EXPECT_TRUE(has_event(rig, voice_event::Removed{kServer}));
    const auto goodbye = relay.wait_for_goodbye(11, 5s);
    ASSERT_TRUE(goodbye.has_value());
    EXPECT_EQ(goodbye->close_code, 1008);
    EXPECT_TRUE(goodbye->ended_tcp);
  }
  // Without an error before it, the close's own words, and a retry after table A's first step.
  ClientRig rig(&relay, "tok-member");
  open_link(rig.client, kServer);
  ASSERT_TRUE(relay.wait_for_member(12));
  ASSERT_TRUE(rig.wait_state<link_state::Connected>(kServer));
  relay.close_and_hold(12, 4001, "kicked");
  ASSERT_TRUE(rig.wait_state<link_state::Retrying>(kServer, 5s));
  const auto retrying = std::get<link_state::Retrying>(rig.status(kServer)->state);
  EXPECT_EQ(retrying.why, "the relay closed the socket (code 4001: kicked)");
  ASSERT_TRUE(relay.wait_for_member(12, 2, 5s));
}

// The relay's last word comes just before its socket goes, and the link's next act is a send
// (here the keep-alive ping) that fails against the end of TCP: the end is still the one the
// last word gives. The link is held inside its turn while the relay goes (by the traffic lock,
// which it takes to count an audio frame it sent), so that the ping comes before the turn's
// reads.
TEST_F(LinkTest, ASendFailingAfterTheRelaysLastWordEndsAsThatWordSays) {
  enum class Fault : std::uint8_t { Reset, CloseHeld, CloseReset };
  struct Case {
    const char* name;
    const char* error;  // sent and read before the fault; none when null
    Fault fault;
    const char* retrying_why;  // null: the link ends kicked
    const char* logged_why = retrying_why;
  } cases[] = {
      {"kicked, then a reset", "kicked", Fault::Reset, nullptr},
      {"token expired, then a reset", "token expired", Fault::Reset, "the relay refused this token: token expired"},
      {"kicked, then a close with TCP held", "kicked", Fault::CloseHeld, nullptr},
      // "bye" is no reason the launcher knows: the player reads it, the log doesn't.
      {"a close alone, with TCP held", nullptr, Fault::CloseHeld, "the relay closed the socket (code 4001: bye)",
       "the relay closed the socket (code 4001: [redacted])"},
      {"a close, then a reset", nullptr, Fault::CloseReset, "the relay closed the socket (code 4001: bye)",
       "the relay closed the socket (code 4001: [redacted])"},
  };
  constexpr std::uint64_t kSilenceMs = 1500;  // a ping every 500 ms
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestRelay own_relay;  // a fresh relay: its texts and faults are this case's alone
    own_relay.add_member("tok", {.uid = 11, .name = "Ada", .role = TestRelay::Role::kMember});
    ClientRig rig(&own_relay, "tok", {}, kSilenceMs);
    join_voice_channel(rig.client, kServer, 5);
    ASSERT_TRUE(own_relay.wait_for_text(11, R"("join")"));
    // What the relay said so far is taken, so that nothing of it waits unread beside the fault.
    ASSERT_TRUE(eventually([&] {
      const auto s = rig.status(kServer);
      return s && s->presence.contains(5);
    }));
    if (c.error != nullptr) {
      own_relay.send_text(11, std::string(R"({"t":"error","error":")") + c.error + R"("})");
      ASSERT_TRUE(eventually([&] { return rig.logged(std::string("the relay said ") + c.error); }));
    }
    {
      std::unique_lock traffic(rig.client->traffic_mutex);
      // Stamped ahead, so that it is never too old to send however slow the turn.
      ASSERT_TRUE(offer_voice_packet(rig.client, kServer, AudioPacket{{1, 2, 3}, Clock::now() + 1min, 1}));
      ASSERT_TRUE(eventually([&] { return own_relay.audio_frames_from(11) == 1; }));
      switch (c.fault) {
        case Fault::Reset:
          ASSERT_TRUE(own_relay.reset_member(11));
          break;
        case Fault::CloseHeld:
          ASSERT_TRUE(own_relay.close_and_hold(11, 4001, "bye"));
          break;
        case Fault::CloseReset:
          ASSERT_TRUE(own_relay.close_and_reset(11, 4001, "bye"));
          break;
      }
      ASSERT_TRUE(own_relay.wait_for_fault(11));
      // Lets the next ping fall due: a time to pass, not a thread to wait for.
      std::this_thread::sleep_for(600ms);
    }
    if (c.retrying_why == nullptr) {
      ASSERT_TRUE(rig.wait_state<link_state::Kicked>(kServer, 5s));
      EXPECT_TRUE(has_event(rig, voice_event::Removed{kServer}));
    } else {
      ASSERT_TRUE(rig.wait_state<link_state::Retrying>(kServer, 5s));
      EXPECT_EQ(std::get<link_state::Retrying>(rig.status(kServer)->state).why, c.retrying_why);
      EXPECT_TRUE(rig.logged(std::string(" s: ") + c.logged_why));
    }
  }
}

// A bug in a link's thread ends only that link, with the log's line for a bug: the link still
// counts itself out, so that the client can stop, and the server's link opens again.
TEST_F(LinkTest, ABugEndsOnlyItsLink) {
  ClientRig rig(&relay, "tok-owner");
  const vantor::test::LogMark mark;
  auto failed = std::make_shared<std::atomic<bool>>(false);
  rig.client->token_provider = [failed, scripted = rig.client->token_provider](std::int64_t server) {
    if (!failed->exchange(true)) {
      throw std::logic_error("a bug in the token provider");
    }
    return scripted(server);
  };
  open_link(rig.client, kServer);
  ASSERT_TRUE(eventually([&] { return rig.client->link_threads == 0 && failed->load(); }));
  EXPECT_TRUE(mark.logged("ERROR the launcher hit a bug and has to close: a bug in the token provider"));
  open_link(rig.client, kServer);
  EXPECT_TRUE(rig.wait_state<link_state::Connected>(kServer));
}

TEST_F(LinkTest, TextsBeyond200AreDroppedAndTheRestAreRateLimited) {
  ClientRig rig(&relay, "tok-owner");
  open_link(rig.client, kServer);
  ASSERT_TRUE(relay.wait_for_member(11));
  ASSERT_TRUE(relay.wait_for_text(11, R"("state")"));
  for (int i = 1; i <= 250; ++i) {
    send_to_link(rig.client, kServer, link_msg::Send{relay_out::Text{5, i}});
  }
  const auto sent = Clock::now();
  // The state and the burst of 30 go out at once; the rate is measured over what came after.
  ASSERT_TRUE(eventually([&] { return relay.texts_from(11).size() >= 31; }));
  std::this_thread::sleep_for(1s);  // a rate to measure, not a thread to wait for
  const auto texts = relay.texts_from(11);
  const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  const auto count = static_cast<double>(texts.size() - 1);
  // At most the burst of 30 (the state took one) plus 10 a second; and the queue does go on as
  // tokens come back, with nothing else to wake the link.
  EXPECT_LE(count, 30.0 + 10.0 * seconds + 1.0);
  EXPECT_GE(count, 35.0);
  // The oldest went when more than 200 waited: ids rise by one, but for one jump over the 50
  // dropped less those the link sent before the queue was full. A loaded machine lets it send a few
  // while the test still queues, and more again after the drop while the last few are queued, each
  // making room for one that came later: the texts before the jump and those skipped make 50 at
  // the most.
  const auto id_of = [](const std::string& text) { return std::stoi(text.substr(text.find("\"id\":") + 5)); };
  int previous = 0;
  int jumps = 0;
  for (std::size_t i = 1; i < texts.size(); ++i) {
    const int id = id_of(texts[i]);
    ASSERT_GT(id, previous);
    if (id != previous + 1) {
      ++jumps;
      EXPECT_LE(static_cast<int>(i - 1) + (id - previous - 1), 50) << "texts before the jump plus texts skipped";
    }
    previous = id;
  }
  EXPECT_EQ(jumps, 1);
}

}  // namespace link_thread_test
}  // namespace squadcomm
