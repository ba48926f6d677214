// The voice's whole way through the audio core, without a sound card: a 44.1 kHz stereo
// microphone, the capture queue, the processing chain, Opus, the mixer as the player's own
// loopback voice, and a 44.1 kHz stereo speaker stream.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "squadcomm/audio_state.h"
#include "squadcomm/capture.h"
#include "squadcomm/codec.h"
#include "squadcomm/mixer.h"
#include "support/manual_clock.h"
#include "support/voice_signal.h"

namespace squadcomm {
namespace pipeline_test {

using namespace std::chrono_literals;

TEST(AudioPipeline, AToneFromTheMicrophoneComesOutOfTheSpeakers) {
  vantor::test::ManualClock clock;
  AudioState audio(clock);
  constexpr std::uint32_t kDeviceRate = 44100;
  constexpr double kHz = 500.0;
  constexpr float kAmplitude = 0.25f;

  CaptureState microphone(audio, kDeviceRate, 2);
  PlaybackState speakers(audio, kDeviceRate, 2);
  CaptureChain chain;
  Settings settings;
  settings.profile = Profile::Studio;
  auto encoder = VoiceEncoder::create();
  ASSERT_TRUE(encoder.has_value());

  std::vector<std::int16_t> mic(2 * 441);  // 10 ms of the device
  std::vector<float> out(2 * 441);
  std::vector<float> heard;
  std::size_t captured = 0;
  std::uint16_t seq = 0;
  for (int block = 0; block < 100; ++block) {  // one second
    for (std::size_t i = 0; i < 441; ++i, ++captured) {
      const double t = static_cast<double>(captured) / kDeviceRate;
      const auto v = static_cast<std::int16_t>(32768.0 * kAmplitude * std::sin(2 * std::numbers::pi * kHz * t));
      mic[2 * i] = v;
      mic[2 * i + 1] = v;
    }
    capture_callback(microphone, std::span<const std::int16_t>(mic));
    {
      std::lock_guard lock(audio.capture_mutex);
      if (audio.capture_queue.size() < kFrameSamples) {
        continue;
      }
    }
    auto frame = take_capture_frame(audio);
    ASSERT_TRUE(frame.has_value());
    const ChainResult result = process_capture_frame(chain, *frame, settings, false, audio.clock.now_ms());
    EXPECT_NEAR(result.level_db, 20 * std::log10(kAmplitude / std::numbers::sqrt2), 1.0);
    auto packet = encoder->encode(*frame);
    ASSERT_TRUE(packet.has_value());
    {
      std::lock_guard lock(audio.mixer_mutex);
      push_speaker_packet(audio.mixer, kLoopbackSpeaker, seq++, *packet, audio.clock.now_ms());
    }
    clock.advance(20ms);
    // The speakers take two of their blocks per captured frame.
    for (int k = 0; k < 2; ++k) {
      playback_callback(speakers, std::span(out));
      for (std::size_t i = 0; i < 441; ++i) {
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
        heard.push_back(out[2 * i]);
      }
    }
  }
  // After the jitter buffer's start and the codec's warm-up, the tone is there at its level.
  const std::span settled = std::span(heard).subspan(heard.size() / 2);
  EXPECT_NEAR(vantor::test::level_db(settled), 20 * std::log10(kAmplitude / std::numbers::sqrt2), 1.0);
  std::vector<float> reference(settled.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    reference[i] =
        kAmplitude * static_cast<float>(std::sin(2 * std::numbers::pi * kHz * static_cast<double>(i) / kDeviceRate));
  }
  // A pure tone matches itself at some lag within one period; the error there is small.
  const std::size_t lag = vantor::test::best_lag(reference, settled, kDeviceRate / 500);
  double error = 0, power = 0;
  for (std::size_t i = 0; i + lag < settled.size(); ++i) {
    error += std::pow(settled[i + lag] - reference[i], 2);
    power += std::pow(reference[i], 2);
  }
  EXPECT_GT(10 * std::log10(power / error), 15.0);
  std::lock_guard lock(audio.mixer_mutex);
  EXPECT_EQ(audio.mixer.late_total, 0u);
}

}  // namespace pipeline_test
}  // namespace squadcomm
