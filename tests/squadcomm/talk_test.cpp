// Two players in one voice channel through the test relay over TLS, each client with its audio
// device thread on the scripted backend and its own encode thread: what A's microphone hears
// comes out of B's speakers as real Opus, B sees A speaking, mute and deafen silence it, and a lossy relay
// still gives continuous sound.

#include <gtest/gtest.h>

#include "client_rig.h"
#include "squadcomm/client.h"
#include "squadcomm/talk_rig.h"
#include "support/test_relay.h"

namespace squadcomm {
namespace talk_test {

using namespace std::chrono_literals;
using test::ClientRig;
using test::converse;
using test::Ear;
using test::Mouth;
using vantor::test::eventually;
using vantor::test::TestRelay;

constexpr std::int64_t kServer = 77;
constexpr std::int64_t kChannel = 5;
constexpr std::size_t kWindow = kFrameSamples;  // 20 ms of the ear's output

struct TalkTest : ::testing::Test {
  TalkTest() {
    relay.add_member("tok-a", {.uid = 1, .name = "A"});
    relay.add_member("tok-b", {.uid = 2, .name = "B"});
  }

  // Both in the channel, each seeing the other there, with their devices open.
  void join_both() {
    join_voice_channel(a.client, kServer, kChannel);
    join_voice_channel(b.client, kServer, kChannel);
    ASSERT_TRUE(eventually([&] {
      const auto s = b.status(kServer);
      return s && s->presence.contains(kChannel) && s->presence.at(kChannel).size() == 2;
    }));
    ASSERT_TRUE(eventually([&] { return relay.channel_of(1) == kChannel; }));
    ASSERT_TRUE(eventually([&] {
      return !a_audio->live(AudioDirection::Capture).empty() && !b_audio->live(AudioDirection::Playback).empty();
    }));
  }

  template <class F>
  static void change_settings(ClientRig& rig, F change) {
    (void)squadcomm::change_settings(rig.client, change);
  }

  // Windows of the ear's output from `from` on.
  std::vector<std::span<const float>> windows(std::size_t from) const {
    std::vector<std::span<const float>> out;
    for (std::size_t at = from; at + kWindow <= ear.heard.size(); at += kWindow) {
      out.push_back(std::span<const float>(ear.heard).subspan(at, kWindow));
    }
    return out;
  }

  static Settings studio() {
    Settings settings;
    settings.profile = Profile::Studio;  // no suppressor to take a steady tone for noise
    return settings;
  }

  TestRelay relay;
  std::shared_ptr<test::FakeAudio> a_audio = test::one_headset();
  std::shared_ptr<test::FakeAudio> b_audio = test::one_headset();
  ClientRig a{&relay, "tok-a", studio(), kSilenceLimitMs, std::make_unique<test::FakeAudioBackend>(a_audio)};
  ClientRig b{&relay, "tok-b", studio(), kSilenceLimitMs, std::make_unique<test::FakeAudioBackend>(b_audio)};
  Mouth mouth{a_audio};
  Ear ear{b_audio};
};

TEST_F(TalkTest, AsToneReachesBAndMuteAndDeafenSilenceIt) {
  join_both();
  converse(mouth, ear, 1000ms, true);
  // The tone is in B's output once the jitter buffer has filled.
  const std::size_t settled = ear.heard.size() / 2;
  const auto heard = std::span<const float>(ear.heard).subspan(settled);
  EXPECT_GT(test::tone_share(heard, mouth.hz), 0.8);
  EXPECT_GT(test::rms(heard), 0.1);
  // B's speaking list shows A.
  const auto snap = client_snapshot(b.client);
  ASSERT_EQ(snap.speaking.size(), 1u);
  EXPECT_EQ(snap.speaking[0].first, 1u);
  EXPECT_GT(snap.speaking[0].second, 0.5f);
  EXPECT_TRUE(client_snapshot(a.client).talking);
  EXPECT_GT(client_snapshot(a.client).packets_sent, 30u);

  // A mutes: the relay hears about it and B's tone stops.
  change_settings(a, [](Settings& s) { s.mute = true; });
  ASSERT_TRUE(relay.wait_for_text(1, R"({"t":"state","mute":true,"deaf":false})"));
  std::size_t from = ear.heard.size();
  converse(mouth, ear, 400ms, true);
  EXPECT_LT(test::rms(std::span<const float>(ear.heard).subspan(from + 200 * test::kTick / 10)), 1e-3);
  change_settings(a, [](Settings& s) { s.mute = false; });
  ASSERT_TRUE(eventually([&] { return !a_audio->live(AudioDirection::Capture).empty(); }));
  const std::size_t frames_before = relay.audio_frames_from(1);
  converse(mouth, ear, 200ms, true);
  EXPECT_GT(relay.audio_frames_from(1), frames_before);

  // B deafens: B hears nothing while A talks on.
  change_settings(b, [](Settings& s) { s.deaf = true; });
  ASSERT_TRUE(relay.wait_for_text(2, R"("deaf":true)"));
  from = ear.heard.size();
  converse(mouth, ear, 400ms, true);
  // What the speakers' stream had mixed before plays out within its first 100 ms.
  EXPECT_LT(test::rms(std::span<const float>(ear.heard).subspan(from + 100 * test::kTick / 10)), 1e-3);
  EXPECT_GT(relay.audio_frames_from(1), 50u);
  // B's speakers stayed open while deafened.
  EXPECT_FALSE(b_audio->live(AudioDirection::Playback).empty());
}

TEST_F(TalkTest, TenPercentLossStillGivesContinuousSound) {
  join_both();
  relay.set_audio_loss(10);
  converse(mouth, ear, 1500ms, true);
  // From the first sound on, B's output carries sound: lost frames are concealed. Without
  // concealment one window in ten would be quiet (about 7 here); a loaded machine may still
  // starve the speakers' stream for a window or two now and then, which is not a loss.
  std::size_t first = 0;
  while (first < ear.heard.size() && std::abs(ear.heard[first]) < 1e-3f) {
    ++first;
  }
  const auto runs = windows(first + 4 * kWindow);
  ASSERT_GT(runs.size(), 40u);
  std::size_t quiet = 0;
  for (const auto run : runs) {
    quiet += test::rms(run) < 0.02 ? 1 : 0;
  }
  EXPECT_LE(quiet, 2u);
  EXPECT_GT(test::tone_share(std::span<const float>(ear.heard).subspan(first + 4 * kWindow), mouth.hz), 0.6);
}

}  // namespace talk_test
}  // namespace squadcomm
