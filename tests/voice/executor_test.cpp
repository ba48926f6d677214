/*
 * Tests the voice executor in two parts. The first part covers pure edits to per-person settings,
 * where an entry is kept only while it differs from full volume unmuted. The second part runs
 * commands against a live client on the voice rig through run_voice_cmd or change_voice_settings.
 * Each such test then checks the client's settings, the settings file written by background
 * workers, the mixer, the relay or the shared voice state. saved_settings joins the workers first,
 * so saves queued by a command are on disk before the file is read.
 */
#include "voice/executor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/disk.h"
#include "voice/handle.h"
#include "voice/pump.h"
#include "voice/voice_rig.h"

namespace vantor::test {
namespace executor_test {

using squadcomm::Cmd;
using squadcomm::DevicePair;
using squadcomm::Person;
using squadcomm::Settings;

// ---- Person edits ---------------------------------------------------------------------------

Settings with_person(std::int64_t uid, Person person) {
  // Builds settings holding one person entry keyed by the decimal form of the uid, the same key
  // form the edits and the checks use.
  Settings s;
  s.people[std::to_string(uid)] = person;
  return s;
}

// Entries are keyed by "5". When only the volume or only the mute is given, the other value comes
// from the existing entry, and a missing entry counts as 100 unmuted. So from empty settings, a
// volume of 250 becomes {200, false}.
TEST(PersonEdits, KeepAnEntryOnlyWhileItDiffersFromFullVolumeUnmuted) {
  using Edit = std::function<void(Settings&)>;
  struct Case {
    const char* name;
    Settings before;
    Edit edit;
    std::optional<Person> after;  // none: no entry
  };
  // Traced values: a direct volume of 250 or 300 is stored as 200. Slider values of 102 and 97.5
  // both land on 100, so unmuted the entry is removed, while muted it is stored as {100, true}. A
  // slider value of 42.5 lands on 45, -30 on 0, and 260 on 200.
  const Case cases[] = {
      {"volume 100 and unmuted removes the entry", with_person(5, {50, true}),
       [](Settings& s) { voice::set_person_setting(s, 5, 100, false); }, std::nullopt},
      {"volume 250 is stored as 200",
       {},
       [](Settings& s) { voice::set_person_setting(s, 5, 250, std::nullopt); },
       Person{200, false}},
      {"only the volume given keeps the mute", with_person(5, {50, true}),
       [](Settings& s) { voice::set_person_setting(s, 5, 80, std::nullopt); }, Person{80, true}},
      {"only the mute given keeps the volume", with_person(5, {50, false}),
       [](Settings& s) { voice::set_person_setting(s, 5, std::nullopt, true); }, Person{50, true}},
      {"a row's volume", {}, [](Settings& s) { voice::set_person_volume_setting(s, 5, 300); }, Person{200, false}},
      {"a row's unmute at full volume removes the entry", with_person(5, {100, true}),
       [](Settings& s) { voice::set_person_muted_setting(s, 5, false); }, std::nullopt},
      {"slider 102 rounds to 100",
       {},
       [](Settings& s) { voice::set_person_slider_setting(s, 5, 102.0f); },
       std::nullopt},
      {"slider 97.5 rounds half up to 100",
       {},
       [](Settings& s) { voice::set_person_slider_setting(s, 5, 97.5f); },
       std::nullopt},
      {"slider 97.5 while muted stores 100 muted", with_person(5, {40, true}),
       [](Settings& s) { voice::set_person_slider_setting(s, 5, 97.5f); }, Person{100, true}},
      {"slider 42.5 rounds half away from zero to 45",
       {},
       [](Settings& s) { voice::set_person_slider_setting(s, 5, 42.5f); },
       Person{45, false}},
      {"slider below 0 is 0",
       {},
       [](Settings& s) { voice::set_person_slider_setting(s, 5, -30.0f); },
       Person{0, false}},
      {"slider above 200 is 200",
       {},
       [](Settings& s) { voice::set_person_slider_setting(s, 5, 260.0f); },
       Person{200, false}},
      {"toggling a muted person at 100 removes the entry", with_person(5, {100, true}),
       [](Settings& s) { voice::toggle_person_muted_setting(s, 5); }, std::nullopt},
      {"toggling mutes and keeps the volume", with_person(5, {60, false}),
       [](Settings& s) { voice::toggle_person_muted_setting(s, 5); }, Person{60, true}},
  };
  // Each case edits its own copy of the before settings, so one case's edit never leaks into the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = c.before;
    c.edit(s);
    const auto it = s.people.find("5");
    if (c.after) {
      ASSERT_NE(it, s.people.end());
      EXPECT_EQ(it->second, *c.after);
    } else {
      EXPECT_EQ(it, s.people.end());
    }
    // The size check also proves that no entry appeared under any other key.
    EXPECT_EQ(s.people.size(), c.after ? 1u : 0u);
  }
}

// ---- Commands on a running client -------------------------------------------------------------

class ExecutorTest : public VoiceRigTest {
 protected:
  // Every command test runs signed in, so commands that reach the service have a session to use.
  void SetUp() override {
    start_engine();
    sign_in();
  }
  [[nodiscard]] std::optional<Settings> saved_settings() {
    // Saves run on workers; without joining them, the file could still hold the previous settings
    // or not exist yet.
    join_workers();
    const auto text = platform::read_whole_file(voice::voice_settings_file(engine_->env.dirs));
    if (!text) return std::nullopt;
    // A file that exists but does not parse yields default settings rather than none, so none
    // means only that no file was written.
    return squadcomm::read_settings_text(*text).value_or(Settings{});
  }
};

// Mute and deafen are coupled. Deafen on forces mute on, and turning either one off clears both,
// while mute on leaves deafen as it was. Each result is checked in the client's settings, in the
// saved file and in the client's own snapshot.
TEST_F(ExecutorTest, MuteAndDeafenMoveTogetherAndAreSaved) {
  struct Case {
    const char* name;
    bool mute_before;
    bool deaf_before;
    Cmd command;
    bool mute_after;
    bool deaf_after;
  };
  const Case cases[] = {
      {"mute on keeps deafen off", false, false, Cmd{Cmd::Mute{true}}, true, false},
      {"mute on keeps deafen on", true, true, Cmd{Cmd::Mute{true}}, true, true},
      {"mute off also clears deafen", true, true, Cmd{Cmd::Mute{false}}, false, false},
      {"deafen on also mutes", false, false, Cmd{Cmd::Deafen{true}}, true, true},
      {"deafen off also unmutes", true, true, Cmd{Cmd::Deafen{false}}, false, false},
  };
  install_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting the starting state through change_voice_settings also goes through the save path, so
    // every case starts from a known state.
    voice::change_voice_settings(engine_, [&](Settings& s) {
      s.mute = c.mute_before;
      s.deaf = c.deaf_before;
    });
    voice::run_voice_cmd(engine_, c.command);
    const Settings now = client_settings();
    EXPECT_EQ(now.mute, c.mute_after);
    EXPECT_EQ(now.deaf, c.deaf_after);
    const auto saved = saved_settings();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->mute, c.mute_after);
    EXPECT_EQ(saved->deaf, c.deaf_after);
    EXPECT_EQ(client_snapshot(handle_->client).mute, c.mute_after);
  }
}

// Joining first and waiting for the member ensures a link is open. The deafen command must then
// reach the relay as the player's text carrying "deaf":true.
TEST_F(ExecutorTest, MutingTellsTheRelayOfTheOpenLink) {
  install_client();
  voice::run_voice_cmd(engine_, Cmd{Cmd::Join{relay_.server_id(), 3}});
  ASSERT_TRUE(relay_.wait_for_member(kPlayer));
  voice::run_voice_cmd(engine_, Cmd{Cmd::Deafen{true}});
  EXPECT_TRUE(relay_.wait_for_text(kPlayer, R"("deaf":true)"));
}

// The person command reaches the mixer only for ids the mixer gives a person setting: never the
// player's own loopback voice (a negative id would otherwise wrap onto it), never an id beyond
// 32 bits; the stored setting follows the command either way.
TEST_F(ExecutorTest, APersonReachesTheMixerOnlyForARealUserId) {
  // The largest 32-bit unsigned value, which this test treats as the mixer's id for the player's
  // own loopback voice.
  constexpr std::uint32_t kLoopback = 4294967295u;
  struct Case {
    const char* name;
    std::int64_t uid;
    std::optional<std::uint32_t> speaker;  // the mixer's entry that changes
    bool stored;
  };
  // The uid -1 is not stored at all, and person_setting gives the default Person for it. Ids
  // beyond 32 bits and the loopback id are stored but never change a mixer entry. Narrowing -1 to
  // 32 bits would land on the loopback id, which is why it must never reach the mixer.
  const Case cases[] = {
      {"a player", 5, 5u, true},
      {"the highest player id", 4294967294, 4294967294u, true},
      {"minus one", -1, std::nullopt, false},
      {"an id beyond 32 bits", 4294967296, std::nullopt, true},
      {"the loopback speaker's own id", 4294967295, std::nullopt, true},
  };
  install_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    voice::run_voice_cmd(engine_, Cmd{Cmd::Person{.uid = c.uid, .volume = 50, .muted = true}});
    EXPECT_EQ(squadcomm::person_setting(client_settings(), c.uid), (c.stored ? Person{50, true} : Person{}));
    if (c.speaker) {
      EXPECT_EQ(squadcomm::speaker_playback(handle_->client, *c.speaker),
                (squadcomm::SpeakerPlayback{.volume = 0.5f, .muted = true}));
    }
    // In every case, the loopback speaker, if the mixer has one, must stay at full volume unmuted.
    if (const auto loopback = squadcomm::speaker_playback(handle_->client, kLoopback)) {
      EXPECT_EQ(*loopback, (squadcomm::SpeakerPlayback{.volume = 1.0f, .muted = false}));
    }
  }
  // Back to the default: the entry goes, and the mixer plays the person fully again.
  voice::run_voice_cmd(engine_, Cmd{Cmd::Person{.uid = 5, .volume = 100, .muted = false}});
  // Volume 100 unmuted is the default, so the entry is removed rather than stored, and the mixer
  // returns to volume 1.0.
  EXPECT_FALSE(client_settings().people.contains("5"));
  EXPECT_EQ(squadcomm::speaker_playback(handle_->client, 5),
            (squadcomm::SpeakerPlayback{.volume = 1.0f, .muted = false}));
}

// A settings command takes the general settings from what was sent but keeps mute, deafen and
// people from the client's current settings. Here the sent person "9" is dropped and the starting
// person "5" remains.
TEST_F(ExecutorTest, TheSettingsCommandKeepsMuteDeafenAndPeople) {
  Settings start;
  start.mute = true;
  start.deaf = true;
  start.people["5"] = Person{50, false};
  install_client(start);

  Settings sent;
  sent.input_volume = 150;
  sent.threshold_db = -30.0f;
  sent.people["9"] = Person{10, true};
  voice::run_voice_cmd(engine_, Cmd{Cmd::Settings{sent}});

  const Settings now = client_settings();
  EXPECT_EQ(now.input_volume, 150);
  EXPECT_FLOAT_EQ(now.threshold_db, -30.0f);
  EXPECT_TRUE(now.mute);
  EXPECT_TRUE(now.deaf);
  EXPECT_EQ(now.people, start.people);
  // The saved file must equal the client's settings, so the kept fields are also what gets
  // written.
  EXPECT_EQ(saved_settings(), now);
}

// Each read of device_uses gives the input/output pairs opened since the previous read, as the
// empty third check shows. The mic test opens the default input (an empty name) with no output.
// Changing the input device first closes both ({nullopt, nullopt}) and then opens "usb mic". A
// volume change opens nothing, and ending the test closes both.
TEST_F(ExecutorTest, ADeviceNameChangeClosesBothDevicesBeforeOpeningTheNewOnes) {
  install_client();
  voice::set_mic_test(engine_, true);
  EXPECT_EQ(device_uses(), (std::vector<DevicePair>{{std::string(), std::nullopt}}));

  voice::change_voice_settings(engine_, [](Settings& s) { s.input_device = "usb mic"; });
  EXPECT_EQ(device_uses(), (std::vector<DevicePair>{{std::nullopt, std::nullopt}, {"usb mic", std::nullopt}}));

  voice::change_voice_settings(engine_, [](Settings& s) { s.input_volume = 80; });
  EXPECT_TRUE(device_uses().empty());

  voice::set_mic_test(engine_, false);
  EXPECT_EQ(device_uses(), (std::vector<DevicePair>{{std::nullopt, std::nullopt}}));
}

// Opening a server always records it as open in the shared state. A link and a details request
// follow only when the list does not show the player as banned, which includes the case where the
// server is absent from the list.
TEST_F(ExecutorTest, OpeningAServerLinksAndLoadsItUnlessTheListShowsThePlayerBanned) {
  struct Case {
    const char* name;
    std::int64_t server;
    bool listed;
    bool banned;
    bool linked;
  };
  const Case cases[] = {
      {"not in the list", 11, false, false, true},
      {"listed", 12, true, false, true},
      {"listed as banned", 13, true, true, false},
  };
  install_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    squadcomm::VoiceServer listed{.id = c.server, .name = "server", .banned = c.banned};
    part().state.with([&](voice::VoiceState& s) {
      s.servers = std::make_shared<const voice::ServerList>(c.listed ? voice::ServerList{listed} : voice::ServerList{});
    });
    const std::string details = "/v1/voice/servers/" + std::to_string(c.server);
    voice::run_voice_cmd(engine_, Cmd{Cmd::Open{c.server}});
    EXPECT_EQ(part().state.read().open, c.server);
    EXPECT_EQ(has_link(c.server), c.linked);
    // Details are fetched on a worker; joining first makes the request count final before it is
    // checked.
    join_workers();
    EXPECT_EQ(requests_to(details), c.linked ? 1u : 0u);
  }
}

// Joining voice on server 11 ties the session to that server's link. Opening 12 and then 13 drops
// 12's link, keeps 11's, and gives 13 a link of its own.
TEST_F(ExecutorTest, SwitchingServersKeepsOnlyTheLinkThatCarriesTheVoiceSession) {
  install_client();
  voice::run_voice_cmd(engine_, Cmd{Cmd::Join{11, 3}});
  voice::open_voice_server(engine_, 11);
  voice::open_voice_server(engine_, 12);
  EXPECT_TRUE(has_link(11));
  voice::open_voice_server(engine_, 13);
  EXPECT_FALSE(has_link(12));
  EXPECT_TRUE(has_link(13));
}

// With no client installed, Open only changes the open server in the state: it starts no client
// and asks the service for nothing.
TEST_F(ExecutorTest, WithoutAClientOpeningAServerOnlyShowsIt) {
  voice::run_voice_cmd(engine_, Cmd{Cmd::Open{11}});
  EXPECT_EQ(part().state.read().open, 11);
  EXPECT_FALSE(voice::running_voice(*engine_));
  join_workers();
  EXPECT_EQ(requests_to("/v1/voice/servers/11"), 0u);
}

// The first view marks the thread as loading and starts a load task. A second view of the same
// channel starts no new task, so the count of started tasks stays the same.
TEST_F(ExecutorTest, ATextChannelIsLoadedOnceAndThenOnlyMarkedRead) {
  install_client();
  voice::run_voice_cmd(engine_, Cmd{Cmd::ViewText{11, 30}});
  const auto thread = part().state.read().threads.at(30);
  EXPECT_TRUE(thread->loading);
  join_workers();
  const std::size_t loads = tasks_->started();
  voice::run_voice_cmd(engine_, Cmd{Cmd::ViewText{11, 30}});
  EXPECT_EQ(tasks_->started(), loads);
}

// The note uses the member's name from the loaded details when the uid is there (9 is "Kim") and a
// generic phrase otherwise (10). The note is never flagged as an error. With a running client, the
// kick is also sent to the relay as text.
TEST_F(ExecutorTest, AKickIsAnnouncedWithTheMembersNameWhetherOrNotVoiceRuns) {
  struct Case {
    const char* name;
    bool running;
    std::int64_t uid;
    std::string note;
  };
  const Case cases[] = {
      {"no voice client", false, 9, "Kim was kicked from the voice channel."},
      {"a member not in the details", false, 10, "That player was kicked from the voice channel."},
      {"a running client tells the relay", true, 9, "Kim was kicked from the voice channel."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    squadcomm::ServerDetails details;
    details.members.push_back({.user_id = 9, .name = "Kim"});
    // The details are set again in each case, so the name lookup never depends on an earlier case.
    part().state.with([&](voice::VoiceState& s) {
      s.details[relay_.server_id()] = std::make_shared<const squadcomm::ServerDetails>(details);
    });
    if (c.running) {
      install_client();
      voice::run_voice_cmd(engine_, Cmd{Cmd::Join{relay_.server_id(), 3}});
      ASSERT_TRUE(relay_.wait_for_member(kPlayer));
    }
    voice::run_voice_cmd(engine_, Cmd{Cmd::Kick{relay_.server_id(), c.uid}});
    const voice::VoiceState state = part().state.read();
    EXPECT_EQ(state.note, c.note);
    EXPECT_FALSE(state.note_error);
    if (c.running) {
      EXPECT_TRUE(relay_.wait_for_text(kPlayer, R"("t":"kick","uid":9)"));
    }
  }
}

// The panel command only sets the panel flag; with no client installed, it never starts one.
TEST_F(ExecutorTest, ThePanelFlagFollowsThePanelCommand) {
  for (const bool open : {true, false}) {
    voice::run_voice_cmd(engine_, Cmd{Cmd::Panel{open}});
    EXPECT_EQ(part().panel_open.load(), open);
  }
  EXPECT_FALSE(voice::running_voice(*engine_));
}

// A null engine makes the edit a no-op: the client keeps its default input volume of 100 and no
// settings file is written.
TEST_F(ExecutorTest, WithoutAnEngineAnEditChangesAndSavesNothing) {
  install_client();
  voice::change_voice_settings(nullptr, [](Settings& s) { s.input_volume = 10; });
  EXPECT_EQ(client_settings().input_volume, 100);
  EXPECT_FALSE(saved_settings());
}

}  // namespace executor_test
}  // namespace vantor::test
