/*
 * Drives the voice client through ClientRig, usually without a relay. Tests set client fields
 * directly under their mutexes, call one client function, and read the device commands, the
 * notifier count or a snapshot. The cases cover device pairs across session, mute, mic test and
 * loopback; person settings reaching the mixer; guards on opening links; the event cap; and status
 * for closed links. They also cover mic level and the speaking list, reconnect backoff with
 * jitter, and the text for relay close reasons and token refusals.
 */
#include "squadcomm/client.h"

#include <gtest/gtest.h>

#include "client_core.h"
#include "client_rig.h"

namespace squadcomm {
namespace client_test {

using namespace std::chrono_literals;
using test::ClientRig;

// A nullopt side means that device is closed.
DevicePair use(std::optional<std::string> input, std::optional<std::string> output) {
  return DevicePair{std::move(input), std::move(output)};
}

TEST(VoiceClient, AFreshClientClosesBothDevicesOnceAndRepeatsNothing) {
  ClientRig rig(nullptr, "");
  // Starting up sends one fully closed pair.
  EXPECT_EQ(rig.device_uses(), (std::vector<DevicePair>{use(std::nullopt, std::nullopt)}));
  apply_voice_settings(rig.client);
  apply_voice_settings(rig.client);
  // Applying unchanged settings sends nothing.
  EXPECT_TRUE(rig.device_uses().empty());
  // After reopen_devices, one apply yields two closed pairs.
  reopen_devices(rig.client);
  apply_voice_settings(rig.client);
  EXPECT_EQ(rig.device_uses(),
            (std::vector<DevicePair>{use(std::nullopt, std::nullopt), use(std::nullopt, std::nullopt)}));
}

TEST(VoiceClient, TheDevicePairFollowsSessionMuteMicTestAndLoopback) {
  struct Case {
    const char* name;
    bool session;
    bool silenced;
    bool mic_test;
    bool loopback;
    std::optional<std::string> input;
    std::optional<std::string> output;
  } cases[] = {
      {"idle", false, false, false, false, std::nullopt, std::nullopt},
      {"mic test alone", false, false, true, false, "mic", std::nullopt},
      {"loopback alone", false, true, false, true, "mic", "out"},
      {"in a session", true, false, false, false, "mic", "out"},
      {"muted in a session keeps the speakers", true, true, false, false, std::nullopt, "out"},
      {"mic test while muted opens the microphone", true, true, true, false, "mic", "out"},
      {"loopback while muted", true, true, false, true, "mic", "out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    settings.input_device = "mic";
    settings.output_device = "out";
    settings.mute = c.silenced;
    ClientRig rig(nullptr, "", settings);
    (void)rig.device_uses();
    {
      std::lock_guard lock(rig.client->state_mutex);
      if (c.session) {
        rig.client->state.voice = VoiceSession{5, 6};
      }
    }
    rig.client->mic_test = c.mic_test;
    {
      std::lock_guard lock(rig.client->loopback_mutex);
      if (c.loopback) {
        // A deadline 60 s ahead makes loopback active.
        rig.client->loopback_until = std::chrono::steady_clock::now() + 60s;
      }
    }
    apply_voice_settings(rig.client);
    const auto sent = rig.device_uses();
    // The idle pair matches the start-up pair, so nothing new is sent.
    if (!c.session && !c.mic_test && !c.loopback) {
      EXPECT_TRUE(sent.empty());
    } else {
      EXPECT_EQ(sent, (std::vector<DevicePair>{use(c.input, c.output)}));
    }
  }
}

TEST(VoiceClient, LoopbackOpensBothDevicesAndItsEndClosesThem) {
  ClientRig rig(nullptr, "");
  (void)rig.device_uses();
  set_loopback_deadline(rig.client, 60s);
  // Unset device names come through as empty strings.
  EXPECT_EQ(rig.device_uses(), (std::vector<DevicePair>{use("", "")}));
  EXPECT_TRUE(client_snapshot(rig.client).loopback);
  set_loopback_deadline(rig.client, std::nullopt);
  EXPECT_EQ(rig.device_uses(), (std::vector<DevicePair>{use(std::nullopt, std::nullopt)}));
}

TEST(VoiceClient, PersonSettingsReachTheMixerOnlyForRealUserIds) {
  struct Case {
    const char* key;
    std::optional<std::uint32_t> id;
  } cases[] = {
      {"42", 42},         {"+42", 42},        {"1", 1},    {"4294967294", 4294967294u},
      {"4294967295", {}}, {"4294967296", {}}, {"0", {}},   {"-5", {}},
      {"+", {}},          {"", {}},           {"abc", {}}, {"4x", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(person_speaker_id(c.key), c.id) << c.key;
  }

  // A stored entry under the loopback id never mutes the player's own loopback voice.
  Settings settings;
  // 200 becomes a master volume of 2.0, and a person's 50 becomes 0.5.
  settings.output_volume = 200;
  settings.people["+42"] = Person{.volume = 50, .muted = false};
  settings.people["4294967295"] = Person{.volume = 100, .muted = true};
  ClientRig rig(nullptr, "", settings);
  std::lock_guard lock(rig.client->audio->mixer_mutex);
  const Mixer& mixer = rig.client->audio->mixer;
  EXPECT_FLOAT_EQ(mixer.master_volume, 2.0f);
  ASSERT_TRUE(mixer.speakers.contains(42));
  EXPECT_FLOAT_EQ(mixer.speakers.at(42).volume, 0.5f);
  EXPECT_FALSE(mixer.speakers.contains(kLoopbackSpeaker));
}

TEST(VoiceClient, NoLinkOpensForABadServerOrAfterShutdown) {
  ClientRig rig(nullptr, "");
  const int before = *rig.notified;
  // Server ids 0 and below are refused, and so is any id once `shutdown` is set; the unchanged
  // notifier count shows nothing was announced.
  open_link(rig.client, 0);
  open_link(rig.client, -3);
  rig.client->shutdown = true;
  open_link(rig.client, 9);
  EXPECT_TRUE(client_snapshot(rig.client).links.empty());
  EXPECT_EQ(*rig.notified, before);
}

TEST(VoiceClient, EventsStopAt500AndTheNotifierStillRuns) {
  ClientRig rig(nullptr, "");
  const int before = *rig.notified;
  for (int i = 0; i < 501; ++i) {
    push_event(rig.client, voice_event::Connected{i});
  }
  // The notifier runs for all 501 pushes, even the dropped one.
  EXPECT_EQ(*rig.notified - before, 501);
  const auto events = take_voice_events(rig.client);
  ASSERT_EQ(events.size(), 500u);
  // The first 500 are kept: the last is 499, and 500 was dropped.
  EXPECT_EQ(events.back(), VoiceEvent(voice_event::Connected{499}));
  EXPECT_TRUE(take_voice_events(rig.client).empty());
}

TEST(VoiceClient, StatusReportsForAClosedLinkLeaveNoTrace) {
  ClientRig rig(nullptr, "");
  set_link_status(rig.client, 4, link_state::Connected{});
  // A status for a server with no link creates no entry.
  EXPECT_FALSE(rig.status(4).has_value());
  {
    std::lock_guard lock(rig.client->state_mutex);
    rig.client->state.links[4].unread[8] = 3;
  }
  const int before = *rig.notified;
  // Channel 9 has no unread count, so there is no change and no notification.
  mark_channel_read(rig.client, 4, 9);
  EXPECT_EQ(*rig.notified, before);
  mark_channel_read(rig.client, 4, 8);
  EXPECT_EQ(*rig.notified, before + 1);
  // Reading channel 8 removes its count and notifies once.
  EXPECT_TRUE(rig.status(4)->unread.empty());
}

TEST(ClientSnapshot, MicLevelAndTheOwnSpeakingEntry) {
  for (const auto& [db, level] :
       std::vector<std::pair<float, float>>{{-100, 0}, {-50, 0}, {-30, 0.5f}, {-10, 1}, {0, 1}}) {
    // The level is linear from -50 dB (0) to -10 dB (1) and clamped outside: -30 gives 0.5.
    EXPECT_FLOAT_EQ(mic_level_of(db), level) << db;
  }
  ClientRig rig(nullptr, "");
  AudioState& audio = *rig.client->audio;
  {
    std::lock_guard lock(audio.mixer_mutex);
    // The packet's contents do not matter here; each push makes its id a speaker.
    const std::vector<std::uint8_t> opus{0xF8, 0xFF, 0xFE};
    // 3000000000 exceeds the signed 32-bit range, so it sorts last as an unsigned id.
    for (const std::uint32_t id : {9u, 7u, 3000000000u}) {
      push_speaker_packet(audio.mixer, id, 1, opus, audio.clock.now_ms());
    }
  }
  {
    std::lock_guard lock(audio.level_mutex);
    audio.input_level_db = -30;
  }
  // Not talking: only the others, by id as unsigned numbers.
  auto snap = client_snapshot(rig.client);
  ASSERT_EQ(snap.speaking.size(), 3u);
  // Sorted ascending: 7, 9, 3000000000.
  EXPECT_EQ(snap.speaking[0].first, 7u);
  EXPECT_EQ(snap.speaking[2].first, 3000000000u);

  // Talking in a session whose relay has not said hello: no own entry, but talking.
  rig.client->talking = true;
  {
    std::lock_guard lock(rig.client->state_mutex);
    rig.client->state.voice = VoiceSession{5, 6};
    rig.client->state.links[5] = LinkStatus{};
  }
  snap = client_snapshot(rig.client);
  EXPECT_TRUE(snap.talking);
  // Without a uid from the hello there is no own entry to add.
  EXPECT_EQ(snap.speaking.size(), 3u);

  // After the hello the own entry replaces the relay's echo of it and comes last.
  {
    std::lock_guard lock(rig.client->state_mutex);
    rig.client->state.links[5].uid = 7;
  }
  snap = client_snapshot(rig.client);
  ASSERT_EQ(snap.speaking.size(), 3u);
  // The own entry takes the mic level, 0.5 from -30 dB, and goes last, leaving 9 first.
  EXPECT_EQ(snap.speaking.back(), (std::pair<std::uint64_t, float>{7, 0.5f}));
  EXPECT_EQ(snap.speaking[0].first, 9u);
}

TEST(LinkBackoff, TablesAAndBWithTheirJitter) {
  // A very large jitter input checks the upper bound for any input.
  constexpr std::uint64_t kMaxJitter = 999'999'999;
  const std::uint64_t a[] = {1, 2, 4, 8, 15, 30, 30, 30};
  const std::uint64_t b[] = {2, 5, 10, 20, 30, 60, 60};
  for (std::uint64_t n = 0; n < std::size(a); ++n) {
    // Table A in seconds: 1, 2, 4, 8, 15, then 30 from the sixth try on; jitter 0 adds nothing.
    EXPECT_EQ(backoff_wait(BackoffTable::A, n, 0).count(), a[n] * 1000) << n;
    const auto most = backoff_wait(BackoffTable::A, n, kMaxJitter).count();
    EXPECT_GE(most, a[n] * 1000);
    // Jitter adds under a quarter for table A and under a fifth for table B.
    EXPECT_LT(most, a[n] * 1250) << n;
  }
  for (std::uint64_t n = 0; n < std::size(b); ++n) {
    EXPECT_EQ(backoff_wait(BackoffTable::B, n, 0).count(), b[n] * 1000) << n;
    EXPECT_LT(backoff_wait(BackoffTable::B, n, kMaxJitter).count(), b[n] * 1200) << n;
  }
  // The 15 s step waits up to 3.75 s more.
  EXPECT_EQ(backoff_wait(BackoffTable::A, 4, 3749).count(), 18'749);
  // 3749 is added whole, but 3750, a full quarter of 15000, adds nothing, so the extra wait stays
  // below a quarter.
  EXPECT_EQ(backoff_wait(BackoffTable::A, 4, 3750).count(), 15'000);
}

TEST(LinkEnds, ARelayErrorDecidesACloseWithinThreeSeconds) {
  const Instant now = std::chrono::steady_clock::now();
  struct Case {
    const char* text;
    std::chrono::milliseconds age;
    std::string why;
  } cases[] = {
      {"kicked", 1s, "kicked by an owner or captain"},
      {"token expired", 1s, "the relay refused this token: token expired"},
      {"this voice server moved", 2900ms, "the relay refused this token: this voice server moved"},
      {"a voice token for another relay", 0ms, "the relay refused this token: a voice token for another relay"},
      {"this voice server is full", 1s, "this voice server is full"},
      {"", 1s, "the relay refused: "},
      {"banned", 1s, "the relay refused: banned"},
      {"token expired", 4s, "the relay closed the socket (code 1000)"},
  };
  for (const auto& c : cases) {
    // A relay error explains the close only while under 3 s old; the 4 s case falls back to the
    // socket's own text.
    const auto end =
        end_after_close(std::pair{std::string(c.text), now - c.age}, now, "the relay closed the socket (code 1000)");
    EXPECT_EQ(link_end_text(end, WordsFor::Log), c.why) << c.text;
  }
  EXPECT_EQ(link_end_text(end_after_close(std::nullopt, now, "timed out"), WordsFor::Log), "timed out");
  // A full server ends as Trouble.
  EXPECT_TRUE(std::holds_alternative<link_end::Trouble>(
      end_after_close(std::pair{std::string("this voice server is full"), now}, now, "x")));
}

TEST(LinkEnds, TokenRefusalsAndTheirSentences) {
  struct Case {
    std::uint16_t status;
    const char* text;
    std::optional<std::string> sentence;
  } cases[] = {
      {401, "unauthorized", "Your session ended. Sign in again."},
      {403, "voice_banned", "You’re banned from this server’s voice and text."},
      {403, "not_member", "You aren’t on this server any more."},
      {404, "not_found", "This server is gone."},
      {402, "payment", std::nullopt},
      {500, "internal", std::nullopt},
      {0, "network", std::nullopt},
  };
  for (const auto& c : cases) {
    // Only 401, 403 and 404 get a sentence, and for 403 the error text picks which one.
    EXPECT_EQ(token_refusal_text(VoiceApiError{c.text, c.status}), c.sentence) << c.status << c.text;
  }
}

}  // namespace client_test
}  // namespace squadcomm
