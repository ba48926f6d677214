/*
 * Checks each noise suppressor that make_noise_suppressor builds. Each one runs over a synthetic
 * six-second voice recording in fixed kSuppressorFrame chunks and is measured for noise removed in
 * the pauses, change in speech level, and delay against its own delay_samples(). The default kind
 * is checked by name, and input of huge values and NaN must still give finite, bounded output.
 */
#include "squadcomm/noise.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "support/voice_signal.h"

namespace squadcomm {
namespace noise_test {

TEST(NoiseSuppressor, QuietensThePausesKeepsTheSpeechAndLagsAsItSays) {
  const auto recording = vantor::test::make_voice_recording(6.0);
  struct Case {
    SuppressorKind kind;
    double least_reduction_db;
  } cases[] = {{SuppressorKind::Webrtc, 12.0}, {SuppressorKind::Speex, 6.0}};
  for (const auto& c : cases) {
    auto suppressor = make_noise_suppressor(c.kind);
    ASSERT_NE(suppressor, nullptr);
    SCOPED_TRACE(suppressor->name());
    const auto figures =
        vantor::test::measure_suppression(recording, [&](std::span<const float> in, std::span<float> out) {
          // first<kSuppressorFrame>() makes fixed-extent spans, the frame size that process takes.
          suppressor->process(in.first<kSuppressorFrame>(), out.first<kSuppressorFrame>());
        });
    EXPECT_GE(figures.noise_reduction_db, c.least_reduction_db);
    EXPECT_NEAR(figures.speech_change_db, 0.0, 1.0);
    // The measured delay must agree with the one the suppressor reports, within 2 samples.
    EXPECT_NEAR(static_cast<double>(figures.delay_samples), static_cast<double>(suppressor->delay_samples()), 2.0);
  }
  auto chosen = make_noise_suppressor();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->name(), "webrtc-audio-processing");
}

TEST(NoiseSuppressor, TakesLoudAndBrokenInputWithoutHarm) {
  auto suppressor = make_noise_suppressor();
  ASSERT_NE(suppressor, nullptr);
  std::array<float, kSuppressorFrame> in{}, out{};
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Every third sample repeats the pattern +1e9, -1e9, NaN.
    in[i] = i % 3 == 0 ? 1e9f : (i % 3 == 1 ? -1e9f : std::nanf(""));
  }
  suppressor->process(in, out);
  for (float x : out) {
    EXPECT_TRUE(std::isfinite(x));
    EXPECT_LE(std::abs(x), 32768.0f);
  }
}

}  // namespace noise_test
}  // namespace squadcomm
