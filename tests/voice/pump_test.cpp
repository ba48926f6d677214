/*
 * Tests pump_voice_events, one pass over the voice client that turns queued events into notices
 * and follow-up jobs, reacts to an account change, applies a caught push-to-talk key and reloads
 * stale server data. Each test starts the engine signed in, with the fake service answering the
 * server list, invites and server 77 with empty data. It installs the test client, plants
 * VoiceState through part().state, and then calls pump with the page in view or not. Jobs are
 * counted through tasks_->started() and requests through requests_to, read before and after one
 * pass.
 */
#include "voice/pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/session.h"
#include "platform/disk.h"
#include "voice/handle.h"
#include "voice/voice_rig.h"

namespace vantor::test {
namespace pump_test {

using namespace std::chrono_literals;
using squadcomm::VoiceEvent;
namespace event = squadcomm::voice_event;

// The server every case links to and opens, so the "/v1/voice/servers/77" paths must stay in step
// with it.
constexpr std::int64_t kServer = 77;

class PumpTest : public VoiceRigTest {
 protected:
  void SetUp() override {
    start_engine();
    sign_in();
    // Reloads find an empty list: they succeed and write no notice.
    service_.answer_json("GET", "/v1/voice/servers", 200, {{"servers", json::Value::array()}});
    service_.answer_json("GET", "/v1/voice/invites", 200, {{"invites", json::Value::array()}});
    service_.answer_json("GET", "/v1/voice/servers/77", 200,
                         {{"server", {{"id", kServer}, {"name", "Squad"}, {"role", "member"}}},
                          {"channels", json::Value::array()},
                          {"members", json::Value::array()}});
  }
  // in_view says whether the voice page is shown, and the reload test shows stale data is reloaded
  // only then.
  void pump(bool in_view) { voice::pump_voice_events(engine_, in_view); }
  voice::VoiceState state() { return part().state.read(); }
  // Writes through the part's guarded state, so the next pass sees the planted values.
  void edit(const std::function<void(voice::VoiceState&)>& change) { part().state.with(change); }
};

TEST_F(PumpTest, AnAccountSwitchOrSignOutClosesTheLinksAndEmptiesTheVoiceData) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::int64_t owner_after;
  };
  // Owner 8 after another sign-in, 0 after sign-out: owner_account follows whoever is signed in
  // after the pass.
  const Case cases[] = {
      {"another account", [this] { sign_in(8); }, 8},
      {"signed out", [this] { end_session(*engine_, "", std::nullopt); }, 0},
  };
  install_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in(kPlayer);
    pump(false);
    squadcomm::ensure_link(handle_->client, kServer);
    edit([](voice::VoiceState& s) {
      s.open = kServer;
      s.note = "from before";
      s.servers = std::make_shared<const voice::ServerList>();
    });
    // This pass must keep the planted note, so the reset checked later can only come from the
    // account change.
    pump(false);
    ASSERT_EQ(state().note, "from before");

    // After this pass the link to kServer is closed and open, note and servers are emptied,
    // whichever way the account changed.
    c.change();
    pump(false);
    const voice::VoiceState after = state();
    EXPECT_EQ(after.owner_account, c.owner_after);
    EXPECT_FALSE(after.open);
    EXPECT_EQ(after.note, "");
    EXPECT_FALSE(after.servers);
    EXPECT_FALSE(has_link(kServer));
  }
  // Signed out, later passes leave everything alone, even with news waiting and the page shown.
  squadcomm::push_event(handle_->client, event::Replaced{kServer});
  const std::size_t jobs = tasks_->started();
  pump(true);
  EXPECT_EQ(state().note, "");
  EXPECT_EQ(tasks_->started(), jobs);
}

TEST_F(PumpTest, EachEventKindGivesItsNoticeAndFollowUp) {
  struct Case {
    const char* name;
    std::vector<VoiceEvent> events;
    std::string note;
    bool error;
    std::size_t jobs;
    bool link_closed;
  };
  const std::string replaced =
      "Team voice on this server moved to another session (the game, say). Open the server again to take it back.";
  // jobs is the number of follow-up tasks one pass starts. A text in thread 30, which was opened,
  // reloads it, while thread 31 starts nothing. Removed and Refused close the link, write an error
  // note and start one job. In "removed, then replaced" the later Replaced note wins and clears
  // the error flag, but the link stays closed and Removed's job still starts.
  const Case cases[] = {
      {"a text in an open thread reloads it", {event::Text{kServer, 30, 5, 9}}, "", false, 1, false},
      {"a text in a thread never opened", {event::Text{kServer, 31, 5, 9}}, "", false, 0, false},
      {"connected", {event::Connected{kServer}}, "", false, 0, false},
      {"removed", {event::Removed{kServer}}, "You were removed from that server.", true, 1, true},
      {"refused",
       {event::Refused{kServer, "You are banned from this server."}},
       "You are banned from this server.",
       true,
       1,
       true},
      {"replaced", {event::Replaced{kServer}}, replaced, false, 0, false},
      {"moved to a known channel", {event::Moved{kServer, 3}}, "You were moved to Lobby.", false, 0, false},
      {"moved to an unknown channel",
       {event::Moved{kServer, 4}},
       "You were moved to another channel.",
       false,
       0,
       false},
      {"moved on a server without details",
       {event::Moved{kServer + 1, 3}},
       "You were moved to another channel.",
       false,
       0,
       false},
      {"removed, then replaced", {event::Removed{kServer}, event::Replaced{kServer}}, replaced, false, 1, true},
  };
  install_client();
  pump(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a fresh link, no note, thread 30 known and details naming channel 3
    // "Lobby". So Moved to 3 can be named, while channel 4, or server 78 with no details, gets the
    // generic text.
    squadcomm::ensure_link(handle_->client, kServer);
    squadcomm::ServerDetails details;
    details.channels.push_back({.id = 3, .name = "Lobby"});
    edit([&](voice::VoiceState& s) {
      s.note.clear();
      s.note_error = false;
      s.threads[30] = std::make_shared<const squadcomm::ThreadView>();
      s.details[kServer] = std::make_shared<const squadcomm::ServerDetails>(details);
    });
    for (const VoiceEvent& e : c.events) squadcomm::push_event(handle_->client, e);
    const std::size_t jobs = tasks_->started();
    pump(false);
    EXPECT_EQ(tasks_->started() - jobs, c.jobs);
    // Workers are joined before reading state, so what the started jobs write is included.
    join_workers();
    const voice::VoiceState after = state();
    EXPECT_EQ(after.note, c.note);
    EXPECT_EQ(after.note_error, c.error);
    EXPECT_EQ(has_link(kServer), !c.link_closed);
  }
}

TEST_F(PumpTest, ACaughtKeyBecomesThePushToTalkKeyUnlessItIsEscape) {
  struct Case {
    const char* name;
    const char* pressed;
    std::string note;
    std::string key_after;
  };
  const Case cases[] = {
      {"escape cancels", "ESC", "Push-to-talk key unchanged", "F5"},
      {"a key with a label", "LSHIFT", "Push-to-talk key set: LEFT SHIFT", "LSHIFT"},
      {"a key named by itself", "F6", "Push-to-talk key set: F6", "F6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    squadcomm::Settings settings;
    settings.ptt_key = "F5";
    install_client(settings);
    const std::filesystem::path file = voice::voice_settings_file(engine_->env.dirs);
    // The settings file is removed first, so any write by this pass can be detected.
    std::filesystem::remove(file);
    handle_->ptt->set_ptt_key("F5");
    (void)handle_->ptt->arm_key_capture();
    handle_->ptt->offer_captured_key(c.pressed);
    pump(false);
    EXPECT_EQ(state().note, c.note);
    EXPECT_EQ(client_settings().ptt_key, c.key_after);
    ASSERT_NE(handle_->ptt->ptt_key(), nullptr);
    EXPECT_EQ(handle_->ptt->ptt_key()->name, c.key_after);
    join_workers();
    const auto saved = platform::read_whole_file(file);
    // Escape leaves F5 in place, and an unchanged key is never saved.
    if (c.key_after == "F5") {
      EXPECT_FALSE(saved) << "nothing changed, so nothing is written";
    } else {
      ASSERT_TRUE(saved);
      EXPECT_EQ(squadcomm::settings_from_json(*saved).ptt_key, c.key_after);
    }
    // Drops the client so the next case's install_client starts from its own settings.
    rig_.reset();
  }
}

TEST_F(PumpTest, StaleDataIsReloadedOnlyWhileInViewAndTheListNotWhileBusy) {
  struct Case {
    const char* name;
    bool in_view;
    bool busy;
    std::optional<std::chrono::seconds> list_age;  // none: never loaded
    std::optional<std::chrono::seconds> server_age;
    bool list_reload;
    bool server_reload;
  };
  // 60 s old counts as fresh and 61 s as stale. Busy holds back the list reload but not the open
  // server's.
  const Case cases[] = {
      {"never loaded", true, false, std::nullopt, std::nullopt, true, true},
      {"exactly 60 s is not stale", true, false, 60s, 60s, false, false},
      {"61 s is stale", true, false, 61s, 61s, true, true},
      {"busy blocks only the list", true, true, 61s, 61s, false, true},
      {"not in view", false, false, std::nullopt, std::nullopt, false, false},
  };
  install_client();
  pump(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::Instant now = clock_.now();
    edit([&](voice::VoiceState& s) {
      s.busy = c.busy;
      s.open = kServer;
      s.servers_loaded_at.reset();
      s.server_loaded_at.clear();
      if (c.list_age) s.servers_loaded_at = now - *c.list_age;
      if (c.server_age) s.server_loaded_at[kServer] = now - *c.server_age;
    });
    const std::size_t lists = requests_to("/v1/voice/servers");
    const std::size_t details = requests_to("/v1/voice/servers/77");
    pump(c.in_view);
    const voice::VoiceState marked = state();
    // The pass stamps a reload with the current time, so a value equal to now means this pass
    // started that reload.
    EXPECT_EQ(marked.servers_loaded_at == now, c.list_reload);
    EXPECT_EQ(marked.server_loaded_at.contains(kServer) && marked.server_loaded_at.at(kServer) == now, c.server_reload);
    join_workers();
    EXPECT_EQ(requests_to("/v1/voice/servers") - lists, c.list_reload ? 1u : 0u);
    EXPECT_EQ(requests_to("/v1/voice/servers/77") - details, c.server_reload ? 1u : 0u);
    // Once the workers are joined, no list load is left marked as running, whatever the case.
    EXPECT_FALSE(state().servers_loading);
  }
}

}  // namespace pump_test
}  // namespace vantor::test
