#include "squadcomm/encode_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client_core.h"
#include "fake_audio.h"
#include "platform/audio_backend.h"
#include "squadcomm/audio_devices.h"
#include "squadcomm/audio_state.h"
#include "squadcomm/capture.h"
#include "squadcomm/channel.h"
#include "squadcomm/codec.h"
#include "squadcomm/mixer.h"
#include "squadcomm/relay_messages.h"
#include "support/manual_clock.h"

namespace squadcomm {
namespace encode_thread_test {

using namespace std::chrono_literals;

// The client as the encode thread sees it, with every field in the open.
class FakeHost final : public EncoderHost {
 public:
  explicit FakeHost(vantor::test::ManualClock& clock) : clock_(clock), audio_(std::make_shared<AudioState>(clock)) {
    settings_.profile = Profile::Custom;  // the plain chain: no suppression or gain to wait for
    settings_.suppression = Suppression::Off;
    settings_.auto_gain = false;
    settings_.auto_sensitivity = false;
  }

  AudioState& audio() override { return *audio_; }
  [[nodiscard]] std::shared_ptr<AudioState> shared_audio() const { return audio_; }
  bool shutting_down() override { return shutdown; }
  SteadyTime now() override { return clock_.now(); }
  bool expire_loopback(SteadyTime now) override {
    if (loopback_until && now >= *loopback_until) {
      loopback_until.reset();
      return true;
    }
    return false;
  }
  bool loopback_on() override { return loopback_until.has_value(); }
  void apply_settings() override { ++applied; }
  Settings settings() override { return settings_; }
  std::optional<std::int64_t> session_server() override { return server; }
  bool ptt_held() override { return ptt; }
  bool mic_test_on() override { return mic_test; }
  std::atomic<bool>& talking() override { return talking_; }
  std::atomic<bool>& gate_open() override { return gate_open_; }
  // Into `link`'s audio queue when the test gives one (a full queue drops the packet and counts it,
  // as the client does), else kept in `sent`.
  void offer_packet(std::int64_t to, AudioPacket packet) override {
    if (link) {
      dropped += link->send(std::move(packet)).has_value() ? 1 : 0;
      return;
    }
    sent.emplace_back(to, std::move(packet));
  }
  void notify() override { ++notified; }
  void log(bool warn, const std::string& line) override { lines.emplace_back(warn, line); }

  Settings settings_;
  std::optional<std::int64_t> server;
  std::optional<SteadyTime> loopback_until;
  bool ptt = false;
  bool mic_test = false;
  std::atomic<bool> shutdown{false};
  std::atomic<bool> talking_{false};
  std::atomic<bool> gate_open_{false};
  int applied = 0;
  int notified = 0;
  std::vector<std::pair<std::int64_t, AudioPacket>> sent;
  std::optional<Channel<AudioPacket>::Sender> link;
  std::size_t dropped = 0;
  std::vector<std::pair<bool, std::string>> lines;

 private:
  vantor::test::ManualClock& clock_;
  std::shared_ptr<AudioState> audio_;
};

class EncodeThread : public ::testing::Test {
 protected:
  // 20 ms of a 440 Hz tone (or silence) from a 44.1 kHz stereo microphone, through the capture
  // callback as the device thread would run it.
  void capture(int frames, float amplitude = 0.3f) {
    std::vector<float> buffer(882 * 2);
    for (int f = 0; f < frames; ++f) {
      for (std::size_t i = 0; i < 882; ++i, ++position_) {
        const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 440.0 * position_ / 44100.0));
        buffer[2 * i] = v;
        buffer[2 * i + 1] = v;
      }
      capture_callback(microphone_, std::span<const float>(buffer));
    }
  }
  // One turn with a frame waiting; the audio clock moves on by the frame.
  void turn() {
    loop.turn(host);
    clock.advance(20ms);
  }
  bool whole_frame_waiting() {
    std::lock_guard lock(host.audio().capture_mutex);
    return host.audio().capture_queue.size() >= kFrameSamples;
  }
  std::vector<std::uint16_t> sequences() const {
    std::vector<std::uint16_t> seen;
    for (const auto& [server, packet] : host.sent) {
      seen.push_back(packet.sequence);
    }
    return seen;
  }

  vantor::test::ManualClock clock;
  FakeHost host{clock};
  VoiceEncodeLoop loop;

 private:
  CaptureState microphone_{host.audio(), 44100, 2};
  std::size_t position_ = 0;
};

TEST_F(EncodeThread, AToneFromA44kStereoMicrophoneLeavesAs20msOpusPacketsInSequence) {
  host.server = 7;
  capture(10);
  for (int i = 0; i < 9; ++i) {
    turn();
  }
  ASSERT_EQ(host.sent.size(), 9U);
  EXPECT_EQ(sequences(), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(host.talking_);
  EXPECT_TRUE(host.gate_open_);
  EXPECT_EQ(host.notified, 2);  // the gate opened, the player started talking
  {
    std::lock_guard lock(host.audio().level_mutex);
    EXPECT_GT(host.audio().input_level_db, -20.0f);
  }

  auto decoder = VoiceDecoder::create();
  ASSERT_TRUE(decoder);
  std::vector<float> heard;
  for (const auto& [server, packet] : host.sent) {
    EXPECT_EQ(server, 7);
    ASSERT_FALSE(packet.bytes.empty());
    EXPECT_LE(packet.bytes.size(), kMaxOpusBytes);
    const std::size_t before = heard.size();
    decoder->decode(packet.bytes, heard);
    EXPECT_EQ(heard.size() - before, kFrameSamples);  // 20 ms at 48 kHz
  }
  // The tone comes back at about its level (0.3 peak is -13.5 dB RMS) once the codec settled.
  EXPECT_NEAR(frame_level_db(std::span<const float>(heard).subspan(4 * kFrameSamples)), -13.5f, 3.0f);

  // On the relay each packet is type 1, the sequence little-endian, then the Opus bytes.
  const auto& [server, fifth] = host.sent[5];
  const std::vector<std::uint8_t> frame = encode_audio_frame(fifth.sequence, fifth.bytes);
  EXPECT_EQ((std::vector<std::uint8_t>(frame.begin(), frame.begin() + 3)), (std::vector<std::uint8_t>{1, 5, 0}));
  EXPECT_EQ(frame.size(), 3 + fifth.bytes.size());
}

TEST_F(EncodeThread, PushToTalkReleaseAndTheGateStopSending) {
  host.server = 7;
  host.settings_.mode = TalkMode::PushToTalk;
  capture(4);
  turn();  // key up: nothing
  EXPECT_TRUE(host.sent.empty());
  EXPECT_FALSE(host.gate_open_);
  host.ptt = true;
  turn();
  EXPECT_EQ(host.sent.size(), 1U);
  EXPECT_TRUE(host.talking_);
  host.ptt = false;  // released: the gate holds for the 20 ms release time, then shuts
  turn();
  turn();
  EXPECT_EQ(host.sent.size(), 1U);
  EXPECT_FALSE(host.talking_);
  EXPECT_FALSE(host.gate_open_);

  // Voice activity: the tone opens the gate; after it, silence keeps it open for the 450 ms hold
  // and then shuts it.
  host.settings_.mode = TalkMode::VoiceActivity;
  capture(2);
  turn();
  turn();
  EXPECT_EQ(host.sent.size(), 3U);
  capture(30, 0.0f);
  while (whole_frame_waiting()) {
    turn();
  }
  EXPECT_FALSE(host.gate_open_);
  EXPECT_FALSE(host.talking_);
  const std::size_t sent = host.sent.size();
  EXPECT_GE(sent, 3U + 22U);  // the hold, and the partial frame the tone ended in
  EXPECT_LE(sent, 3U + 25U);
  EXPECT_EQ(loop.link_counter(), sent);
}

// With the key up the chain rests, unless something still needs it: the meter shows what the
// chain measured only while the key is down, in its release time, or while the mic test runs.
TEST_F(EncodeThread, PushToTalkWithTheKeyUpSkipsTheChainUnlessTheMicTestWatches) {
  host.server = 7;
  host.settings_.mode = TalkMode::PushToTalk;
  const auto meter = [&] {
    std::lock_guard lock(host.audio().level_mutex);
    return host.audio().input_level_db;
  };
  const struct {
    const char* name;
    bool held;
    bool mic_test;
    bool measured;
  } rows[] = {
      {"key up", false, false, false},
      {"key down", true, false, true},
      {"key up with the mic test", false, true, true},
      {"key up again", false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host.ptt = row.held;
    host.mic_test = row.mic_test;
    capture(1);
    turn();
    if (row.measured) {
      EXPECT_GT(meter(), -20.0f);
    } else {
      EXPECT_EQ(meter(), -100.0f);
    }
    EXPECT_EQ(host.gate_open_.load(), row.held);
    EXPECT_EQ(host.talking_.load(), row.held);
  }
  EXPECT_EQ(host.sent.size(), 1U);
}

TEST_F(EncodeThread, MutedDeafenedOrOutOfSessionTheGateOpensButNothingIsSent) {
  struct Case {
    bool mute, deaf;
    std::optional<std::int64_t> server;
  };
  for (const Case& c : {Case{true, false, 7}, Case{false, true, 7}, Case{false, false, std::nullopt}}) {
    host.settings_.mute = c.mute;
    host.settings_.deaf = c.deaf;
    host.server = c.server;
    capture(1);
    turn();
    EXPECT_TRUE(host.gate_open_);
    EXPECT_FALSE(host.talking_);
  }
  EXPECT_TRUE(host.sent.empty());
  EXPECT_EQ(loop.link_counter(), 0U);
}

TEST_F(EncodeThread, LoopbackPlaysEveryFrameBackUntilItsDeadlineThenTheRelayGetsThemAgain) {
  host.server = 7;
  host.loopback_until = clock.now() + 60ms;
  capture(3, 0.0f);  // silence: the gate stays shut, the player hears it anyway
  turn();
  turn();
  turn();
  EXPECT_TRUE(host.sent.empty());
  EXPECT_FALSE(host.talking_);
  EXPECT_EQ(loop.loopback_counter(), 3U);
  {
    std::lock_guard lock(host.audio().mixer_mutex);
    ASSERT_TRUE(host.audio().mixer.speakers.contains(kLoopbackSpeaker));
  }
  EXPECT_EQ(host.applied, 0);

  capture(1);
  const int notified = host.notified;
  turn();  // the deadline passed: settings reapplied, the client told, and the frame is sent
  EXPECT_EQ(host.applied, 1);
  EXPECT_FALSE(host.loopback_until);
  EXPECT_GT(host.notified, notified);
  ASSERT_EQ(host.sent.size(), 1U);
  EXPECT_EQ(host.sent[0].second.sequence, 0);
}

TEST_F(EncodeThread, TheSequenceWrapsAfter65535AndAStoppedMicrophoneEndsTalking) {
  host.server = 7;
  loop.set_counters(65535, 0);
  capture(2);
  turn();
  turn();
  EXPECT_EQ(sequences(), (std::vector<std::uint16_t>{65535, 0}));
  EXPECT_TRUE(host.talking_);
  const int notified = host.notified;
  turn();  // no frame within 100 ms
  EXPECT_FALSE(host.talking_);
  EXPECT_TRUE(host.gate_open_);  // kept
  EXPECT_EQ(host.notified, notified + 1);
}

// Whether the relay link's audio queue of two packets keeps up on a busy machine, where the link
// thread gets its turn only once the encoder has gone through what one microphone buffer brought,
// depends on the buffer: SDL's default of 4096 frames (85 ms) brings four or five frames at once and
// loses those beyond two; 10 ms buffers and the device layer's 20 ms ones bring one at a time and
// lose none.
TEST(MicrophoneBuffers, ShortOnesReachTheLinkWholeWhereSdlsDefaultOverflowsIt) {
  struct Case {
    const char* name;
    std::size_t frames;  // of one device buffer
    bool overflows;
  };
  const Case cases[] = {
      {.name = "SDL's default, 4096 frames", .frames = 4096, .overflows = true},
      {.name = "10 ms", .frames = 480, .overflows = false},
      {.name = "the device layer's",
       .frames = static_cast<std::size_t>(vantor::platform::stream_buffer_frames(AudioDirection::Capture, kSampleRate)),
       .overflows = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vantor::test::ManualClock clock;
    FakeHost host(clock);
    host.server = 7;
    host.settings_.mode = TalkMode::PushToTalk;
    host.ptt = true;  // held throughout
    auto [link, link_queue] = Channel<AudioPacket>::make(kLinkAudioQueue);
    host.link = link;
    auto fake = std::make_shared<test::FakeAudio>();
    fake->default_input = DefaultAudioDevice{.name = "Mic", .spec = test::FakeDevice{}.spec};  // 48 kHz stereo
    DeviceWorker devices(
        host.shared_audio(), std::make_unique<test::FakeAudioBackend>(fake), [](bool, const std::string&) {}, clock);
    devices.turn(device_command::Use{.input = "", .output = std::nullopt});
    const auto microphone = fake->live(AudioDirection::Capture);
    ASSERT_EQ(microphone.size(), 1U);

    VoiceEncodeLoop loop;
    std::vector<float> buffer(2 * c.frames);
    std::size_t delivered = 0;
    for (std::size_t fed = 0; fed < 2 * static_cast<std::size_t>(kSampleRate); fed += c.frames) {  // two seconds
      for (std::size_t i = 0; i < c.frames; ++i) {
        const auto v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * double(fed + i) / kSampleRate));
        buffer[2 * i] = v;
        buffer[2 * i + 1] = v;
      }
      microphone[0]->feed(std::span<float>(buffer));
      for (;;) {
        {
          std::lock_guard lock(host.audio().capture_mutex);
          if (host.audio().capture_queue.size() < kFrameSamples) {
            break;
          }
        }
        loop.turn(host);
        clock.advance(20ms);
      }
      while (link_queue.try_receive().first) {  // the link's turn
        ++delivered;
      }
    }
    EXPECT_GE(loop.link_counter(), 99U);
    EXPECT_EQ(delivered + host.dropped, loop.link_counter());
    if (c.overflows) {
      EXPECT_GT(host.dropped, loop.link_counter() / 3);
    } else {
      EXPECT_EQ(host.dropped, 0U);
    }
  }
}

TEST(EncodeThreadMain, EndsWhenTheClientShutsDown) {
  vantor::test::ManualClock clock;
  auto host = std::make_shared<FakeHost>(clock);
  auto thread = start_encode_thread(host);
  ASSERT_TRUE(thread) << thread.error();
  host->shutdown = true;
  thread->join();  // within one capture wait
  EXPECT_TRUE(host->sent.empty());
}

}  // namespace encode_thread_test
}  // namespace squadcomm
