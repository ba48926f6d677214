/*
 * Tests how team voice is started, shared and stopped on an engine. voice_client starts a client
 * once, running_voice reports it, and shutdown_voice stops it. Cases cover devices and keys handed
 * in before start, concurrent starts, loading saved settings, token fetches and log masking, and
 * which calls and commands may start a client. Others cover snapshots with and without a client,
 * push-to-talk notices, and concurrent or failing saves. Tests that need a fresh engine call
 * stop_started_voice and then start_engine, so each case begins without a running client.
 */
#include "voice/handle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <memory>
#include <thread>
#include <variant>

#include "base/log.h"
#include "core/engine/voice.h"
#include "platform/disk.h"
#include "squadcomm/fake_audio.h"
#include "squadcomm/relay_link.h"
#include "voice/executor.h"
#include "voice/voice_part.h"
#include "voice/voice_rig.h"

namespace vantor::test {
namespace handle_test {

class VoiceHandleTest : public VoiceRigTest {
 protected:
  // Only starts the engine; each test signs in or installs a client as it needs.
  void SetUp() override { start_engine(); }
  // Stops any client started through voice_client before the rig's own teardown runs.
  void TearDown() override {
    stop_started_voice();
    VoiceRigTest::TearDown();
  }

  // Stops what `voice_client` started in the current engine and waits for its encoder.
  void stop_started_voice() {
    // There is nothing to stop when no engine was started.
    if (!engine_) return;
    const auto handle = voice::running_voice(*engine_);
    // A client installed by the rig (handle_) is left to the rig; only a client started through
    // voice_client is shut down here.
    if (!handle || handle == handle_) return;
    shutdown_voice(*engine_);
    // Waiting for the client's threads keeps the next case, or the teardown, from running
    // alongside a client that is still ending.
    EXPECT_TRUE(eventually([&] { return squadcomm::voice_threads_ended(handle->client); }));
  }

  // The path comes from the current engine's dirs, so it follows each start_engine.
  [[nodiscard]] std::filesystem::path settings_file() const { return voice::voice_settings_file(engine_->env.dirs); }
};

// Team voice drives the sound devices and reads the keys that start-up hands it; handed none,
// it opens no device and its key reader says why it reads nothing.
TEST_F(VoiceHandleTest, TeamVoiceRunsOnTheDevicesAndKeysStartUpHandsIt) {
  // The fake audio lists one input and one output, which the snapshot must later show by name.
  auto fake = std::make_shared<squadcomm::test::FakeAudio>();
  fake->inputs = {{.name = "Desk microphone"}};
  fake->outputs = {{.name = "Headphones"}};
  auto keys_opened = std::make_shared<std::atomic<int>>(0);
  // Devices can be handed in only before team voice's part exists; once it does, the second call
  // fails even with empty devices.
  ASSERT_TRUE(voice::set_voice_devices(
      *engine_, {.audio = [fake] { return std::make_unique<squadcomm::test::FakeAudioBackend>(fake); },
                 .keys =
                     [keys_opened] {
                       // Counts the openings of the key source; starting the client must open it
                       // exactly once.
                       ++*keys_opened;
                       return platform::KeyReader{.reason = "the test's keys"};
                     }}));
  EXPECT_FALSE(voice::set_voice_devices(*engine_, {})) << "team voice's part exists now";
  // Polls the snapshot until push-to-talk reports no backend with the given reason text.
  const auto reader_says = [&](const std::string& why) {
    return eventually([&] {
      const squadcomm::PttBackend status = voice::voice_snapshot(*engine_).ptt_status;
      const auto* none = std::get_if<squadcomm::ptt_backend::None>(&status);
      return none != nullptr && none->text == why;
    });
  };

  (void)voice::voice_client(engine_);
  EXPECT_TRUE(reader_says("the test's keys"));
  EXPECT_EQ(keys_opened->load(), 1);
  EXPECT_TRUE(eventually([&] {
    const voice::VoiceSnapshot snap = voice::voice_snapshot(*engine_);
    return snap.inputs == std::vector<std::string>{"Desk microphone"} &&
           snap.outputs == std::vector<std::string>{"Headphones"};
  }));

  // On a fresh engine nothing is handed in, so the client opens no device (the inputs stay empty)
  // and the key reader reports "no key source".
  stop_started_voice();
  start_engine();
  (void)voice::voice_client(engine_);
  EXPECT_TRUE(reader_says("no key source"));
  EXPECT_TRUE(voice::voice_snapshot(*engine_).inputs.empty());
}

// Both threads leave the latch together, so their voice_client calls race. They must get one
// shared handle, that handle must be the running one, and the start must be logged once.
TEST_F(VoiceHandleTest, TwoCallersAtOnceGetOneHandleAndOneStartedLine) {
  std::shared_ptr<voice::VoiceHandle> first;
  std::shared_ptr<voice::VoiceHandle> second;
  std::latch ready(2);
  std::thread a([&] {
    ready.arrive_and_wait();
    first = voice::voice_client(engine_);
  });
  std::thread b([&] {
    ready.arrive_and_wait();
    second = voice::voice_client(engine_);
  });
  a.join();
  b.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(voice::running_voice(*engine_), first);
  EXPECT_TRUE(first->ptt) << "the push-to-talk state is always made";
  EXPECT_EQ(log_lines_with("INFO team voice: started"), 1);
}

TEST_F(VoiceHandleTest, TeamVoiceStartsWithTheSavedSettingsOrTheDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::uint16_t input_volume;
    std::string ptt_key;
  };
  // A missing file and a file that does not parse both give the defaults: input volume 100 and no
  // push-to-talk key.
  const Case cases[] = {
      {"no file", std::nullopt, 100, ""},
      {"a saved file", R"({"input_volume": 150, "ptt_key": "F5"})", 150, "F5"},
      {"an unreadable file", "{not json", 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stop_started_voice();
    start_engine();
    // Removing the file in each case keeps the "no file" case real, even after an earlier case
    // wrote one.
    std::filesystem::remove(settings_file());
    if (c.file) write_file(settings_file(), *c.file);

    const auto handle = voice::voice_client(engine_);
    const squadcomm::Settings settings = squadcomm::settings_snapshot(handle->client);
    EXPECT_EQ(settings.input_volume, c.input_volume);
    EXPECT_EQ(settings.ptt_key, c.ptt_key);
    ASSERT_TRUE(handle->ptt);
    // The push-to-talk state must watch the loaded key; when no key is watched, it reads as "".
    const squadcomm::PttKey* watched = handle->ptt->ptt_key();
    EXPECT_EQ(watched ? std::string(watched->name) : "", c.ptt_key);
    // Joining workers before reading the file ensures that no save queued at start-up is still
    // pending.
    join_workers();
    // Starting writes nothing: the file stays as it was, or absent.
    EXPECT_EQ(platform::read_whole_file(settings_file()).value_or("(none)"), c.file.value_or("(none)"));
  }
}

// The links of the started client fetch their tokens through the launcher's transport, and each
// token stays out of the log, as it is and as the relay address carries it.
TEST_F(VoiceHandleTest, TheStartedClientsTokensComeFromTheServiceAndStayOutOfTheLog) {
  // Signs in as kPlayer, so the token request must carry that player's access token as a bearer
  // token.
  sign_in();
  const std::string token = "relay+token/of=the session";
  // A relay that refuses at once: the link goes on to retry without waiting for a name lookup.
  const std::string relay = "wss://127.0.0.1:1/v1";
  service_.answer_json("POST", "/v1/voice/servers/4/token", 200,
                       json::Value{{"token", token}, {"url", relay}, {"relay", "eu-1"}});
  const auto handle = voice::voice_client(engine_);
  squadcomm::open_link(handle->client, 4);
  ASSERT_TRUE(service_.wait_for_requests(1, "/v1/voice/servers/4/token"));
  // The link logs its failed connection once it holds the token.
  ASSERT_TRUE(eventually([&] { return log_lines_with("team voice: server 4: ") > 0; }));
  const auto asked = service_.requests_to("/v1/voice/servers/4/token");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("Authorization"), "Bearer access-" + std::to_string(kPlayer));
  // add_token_to_url puts an encoded form of the token in the address. One log line with both the
  // raw and the encoded form must come out fully masked.
  const std::string address = squadcomm::add_token_to_url(relay, token);
  log_warn("a relay at " + address + " refused " + token);
  EXPECT_EQ(log_lines_with("a relay at wss://127.0.0.1:1/v1?token=[redacted] refused [redacted]"), 1);
  EXPECT_EQ(log_lines_with(token), 0);
}

// With the client shut down, none of these may start team voice or log a start: setting the
// window's push-to-talk, polling, asking whether key capture is armed, and taking a snapshot.
TEST_F(VoiceHandleTest, WhatOnlyReadsOrStopsNeverStartsTeamVoice) {
  shutdown_voice(*engine_);
  voice::set_window_ptt_held(*engine_, true);
  EXPECT_FALSE(voice::poll_voice_client(engine_));
  EXPECT_FALSE(voice::key_capture_armed(engine_));
  (void)voice::voice_snapshot(*engine_);
  EXPECT_FALSE(voice::running_voice(*engine_));
  EXPECT_EQ(log_lines_with("team voice: started"), 0);
}

// Commands that act on a running client only never start one; those that need it start it.
TEST_F(VoiceHandleTest, OnlyTheCommandsThatNeedAVoiceClientStartOne) {
  using squadcomm::Cmd;
  struct Case {
    const char* name;
    Cmd command;
    bool starts;
  };
  // Commands that turn something off or only touch shared state never start a client. Commands
  // that turn something on, change a setting or need the push-to-talk state do start one.
  const Case cases[] = {
      {"panel", Cmd{Cmd::Panel{true}}, false},
      {"open", Cmd{Cmd::Open{4}}, false},
      {"leave", Cmd{Cmd::Leave{}}, false},
      {"kick", Cmd{Cmd::Kick{4, 9}}, false},
      {"move a member", Cmd{Cmd::MoveUser{4, 9, 3}}, false},
      {"loopback off", Cmd{Cmd::Loopback{false}}, false},
      {"microphone test off", Cmd{Cmd::MicTest{false}}, false},
      {"mute", Cmd{Cmd::Mute{true}}, true},
      {"a person", Cmd{Cmd::Person{.uid = 9, .volume = 50}}, true},
      {"key capture", Cmd{Cmd::CaptureKey{true}}, true},
      {"push-to-talk setup", Cmd{Cmd::PttSetup{}}, true},
      {"loopback on", Cmd{Cmd::Loopback{true}}, true},
      {"microphone test on", Cmd{Cmd::MicTest{true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stop_started_voice();
    start_engine();
    voice::run_voice_cmd(engine_, c.command);
    EXPECT_EQ(voice::running_voice(*engine_) != nullptr, c.starts);
  }
  // What the started ones did to the push-to-talk state.
  stop_started_voice();
  start_engine();
  // PttSetup raises the setup request flag on the push-to-talk state, and CaptureKey arms and then
  // disarms capture on that same state.
  voice::run_voice_cmd(engine_, squadcomm::Cmd{squadcomm::Cmd::PttSetup{}});
  voice::run_voice_cmd(engine_, squadcomm::Cmd{squadcomm::Cmd::CaptureKey{true}});
  const auto ptt = voice::running_voice(*engine_)->ptt;
  EXPECT_TRUE(ptt->setup_requested.load());
  EXPECT_TRUE(ptt->capture_armed());
  voice::run_voice_cmd(engine_, squadcomm::Cmd{squadcomm::Cmd::CaptureKey{false}});
  EXPECT_FALSE(ptt->capture_armed());
}

TEST_F(VoiceHandleTest, TheSnapshotWithoutTeamVoiceHasTheDefaultsAndTheVoiceData) {
  // Without a client, the snapshot still carries the voice state (open server, note, server list
  // and loading). It also reports not ready, default settings, no inputs and push-to-talk still
  // starting.
  auto servers = std::make_shared<const voice::ServerList>(voice::ServerList{{.id = 4, .name = "Squad"}});
  voice::voice_part(*engine_)->state.with([&](voice::VoiceState& s) {
    s.open = 4;
    s.note = "Invite accepted";
    s.servers = servers;
    s.servers_loading = true;
  });
  const voice::VoiceSnapshot snap = voice::voice_snapshot(*engine_);
  EXPECT_FALSE(snap.ready);
  EXPECT_EQ(snap.settings, squadcomm::Settings{});
  EXPECT_TRUE(snap.inputs.empty());
  EXPECT_TRUE(std::holds_alternative<squadcomm::ptt_backend::Starting>(snap.ptt_status));
  EXPECT_EQ(snap.open, 4);
  EXPECT_EQ(snap.note, "Invite accepted");
  // Comparing shared_ptrs compares pointers, so the snapshot must hold the very list that was
  // stored, not a copy.
  EXPECT_EQ(snap.servers, servers);
  EXPECT_TRUE(snap.loading);
  EXPECT_FALSE(voice::running_voice(*engine_));
}

TEST_F(VoiceHandleTest, TheSnapshotOfARunningClientShowsItsSettingsAndKeyCapture) {
  squadcomm::Settings settings;
  settings.mute = true;
  install_client(settings);
  handle_->ptt->set_ptt_status(squadcomm::ptt_backend::Evdev{});
  voice::set_key_capture(engine_, true);
  voice::VoiceSnapshot snap = voice::voice_snapshot(*engine_);
  EXPECT_TRUE(snap.ready);
  EXPECT_TRUE(snap.settings.mute);
  EXPECT_TRUE(snap.client.mute);
  EXPECT_TRUE(std::holds_alternative<squadcomm::ptt_backend::Evdev>(snap.ptt_status));
  EXPECT_TRUE(snap.capturing);
  // key_capture_armed gives the engine while capture is armed and an empty pointer otherwise, so
  // the window can disarm through what it gets back.
  EXPECT_EQ(voice::key_capture_armed(engine_), engine_);

  // Escape in the window: the window asks, then disarms.
  if (const auto armed = voice::key_capture_armed(engine_)) voice::set_key_capture(armed, false);
  EXPECT_FALSE(voice::voice_snapshot(*engine_).capturing);
  EXPECT_FALSE(voice::key_capture_armed(engine_));
}

// Starting from not held, the sequence true, true, false, false changes twice, so exactly two
// notices are expected. Ending on false leaves the client's held flag false.
TEST_F(VoiceHandleTest, TheWindowsPushToTalkReadingNotifiesOnlyWhenItChanges) {
  install_client();
  const int before = notified();
  for (const bool held : {true, true, false, false}) voice::set_window_ptt_held(*engine_, held);
  EXPECT_EQ(notified() - before, 2);
  EXPECT_FALSE(squadcomm::client_snapshot(handle_->client).ptt_held);
}

// The window and the game's panel change the voice settings at once: the file ends with the
// settings as they stand, whichever save got to the disk first.
TEST_F(VoiceHandleTest, SavesFromManyThreadsLeaveTheNewestSettingsInTheFile) {
  // Two threads each make 40 edits to different fields. The panel's last edit sets the output
  // volume to 100 + 39 = 139.
  install_client();
  std::latch ready(2);
  std::thread panel([&] {
    ready.arrive_and_wait();
    for (int i = 0; i < 40; ++i) {
      voice::change_voice_settings(engine_, [i](squadcomm::Settings& s) { s.output_volume = 100 + i; });
    }
  });
  ready.arrive_and_wait();
  for (int i = 0; i < 40; ++i) {
    // Cycles the input volume within 1..200, so every edit changes it while keeping it in range.
    voice::change_voice_settings(engine_, [](squadcomm::Settings& s) { s.input_volume = s.input_volume % 200 + 1; });
  }
  panel.join();
  join_workers();
  const auto saved = platform::read_whole_file(settings_file());
  ASSERT_TRUE(saved);
  // However the saves interleave, the file must match the client's final settings.
  EXPECT_EQ(squadcomm::settings_from_json(*saved), client_settings());
  EXPECT_EQ(client_settings().output_volume, 139);
}

TEST_F(VoiceHandleTest, AFailedSaveIsLoggedAndTheSettingsStay) {
  install_client();
  std::filesystem::create_directories(settings_file());  // nothing can be renamed over a folder
  voice::change_voice_settings(engine_, [](squadcomm::Settings& s) { s.input_volume = 50; });
  join_workers();
  // The failed save must be logged exactly once, and the change must remain in the client's
  // settings.
  EXPECT_EQ(log_lines_with("WARN couldn't save the team voice settings: "), 1);
  EXPECT_EQ(client_settings().input_volume, 50);
}

}  // namespace handle_test
}  // namespace vantor::test
