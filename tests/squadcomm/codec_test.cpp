/*
 * Tests the Opus voice codec wrapper. VoiceEncoder takes frames of exactly kFrameSamples float
 * samples and returns packets, and VoiceDecoder appends one frame of samples per packet, even for
 * lost or bad packets. A tone's round trip is judged by its level and by its signal-to-error ratio
 * after aligning for the codec's delay. Encoder length errors and the wrapper's error texts are
 * checked word for word.
 */
#include "squadcomm/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/voice_signal.h"

namespace squadcomm {
namespace codec_test {

// Fills frames*kFrameSamples samples of a sine at hz, taking i/kSampleRate as time; the phase runs
// on across frame boundaries, so frames cut from the result join without a step.
std::vector<float> tone(double hz, std::size_t frames, float amplitude) {
  std::vector<float> out(frames * kFrameSamples);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] =
        amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kSampleRate));
  }
  return out;
}

TEST(Opus, AToneSurvivesARoundTrip) {
  auto encoder = VoiceEncoder::create();
  auto decoder = VoiceDecoder::create();
  ASSERT_TRUE(encoder.has_value()) << encoder.error();
  ASSERT_TRUE(decoder.has_value()) << decoder.error();

  // 25 frames of 440 Hz at 0.3 peak; each packet must be at least one byte and at most 1275 bytes.
  const auto in = tone(440.0, 25, 0.3f);
  std::vector<float> out;
  for (std::size_t f = 0; f < 25; ++f) {
    auto packet = encoder->encode(std::span(in).subspan(f * kFrameSamples, kFrameSamples));
    ASSERT_TRUE(packet.has_value()) << packet.error();
    EXPECT_GT(packet->size(), 0u);
    EXPECT_LE(packet->size(), 1275u);
    // decode appends to out, so after the loop out holds all 25 frames and must match the input's
    // length.
    decoder->decode(*packet, out);
  }
  ASSERT_EQ(out.size(), in.size());
  // Past the codec's start-up, the level is kept and the tone lines up with the input after the
  // codec's delay.
  const std::span settled = std::span(out).subspan(10 * kFrameSamples);
  EXPECT_NEAR(vantor::test::level_db(settled), vantor::test::level_db(in), 1.0);
  // best_lag searches shifts of up to 480 samples to align 5 input frames with 6 output frames;
  // the spare output frame leaves room for the shift.
  const std::size_t lag = vantor::test::best_lag(std::span(in).subspan(10 * kFrameSamples, 5 * kFrameSamples),
                                                 settled.subspan(0, 6 * kFrameSamples), 480);
  // The error is the output shifted by lag minus the input. A ratio above 10 dB means
  // 10*log10(power/error) > 10, so the error energy is under a tenth of the tone's.
  double error = 0, power = 0;
  for (std::size_t i = 0; i < 5 * kFrameSamples; ++i) {
    const double d = settled[i + lag] - in[10 * kFrameSamples + i];
    error += d * d;
    power += static_cast<double>(in[10 * kFrameSamples + i]) * in[10 * kFrameSamples + i];
  }
  EXPECT_GT(10 * std::log10(power / error), 10.0) << "signal to error ratio in dB, lag " << lag;
}

TEST(Opus, LostAndBrokenPacketsGiveAWholeFrame) {
  auto encoder = VoiceEncoder::create();
  auto decoder = VoiceDecoder::create();
  ASSERT_TRUE(encoder && decoder);
  const auto in = tone(300.0, 1, 0.3f);
  std::vector<float> out;
  // One good packet is decoded first, giving exactly kFrameSamples samples before the broken cases
  // run.
  decoder->decode(*encoder->encode(in), out);
  ASSERT_EQ(out.size(), kFrameSamples);

  struct Case {
    const char* name;
    Packet packet;
  } cases[] = {
      {"an empty packet is a lost one", {}},
      {"a packet libopus refuses", {0xFF, 0xFF, 0xFF}},
      {"a packet of 60 ms (more than a frame)", {0x1B << 3 | 0x03, 0x03, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // out is cleared for each case so its size shows what that one packet produced: a whole frame
    // whether the packet is empty, refused or longer than a frame.
    out.clear();
    decoder->decode(c.packet, out);
    EXPECT_EQ(out.size(), kFrameSamples);
  }
  out.clear();
  // Concealing with no packet at all also yields exactly one frame.
  decoder->conceal(out);
  EXPECT_EQ(out.size(), kFrameSamples);
}

TEST(Opus, RefusesFramesOfAnotherLength) {
  auto encoder = VoiceEncoder::create();
  ASSERT_TRUE(encoder.has_value());
  // One sample short and one sample long are both refused, and the error text gives the size
  // received against the required 960.
  std::vector<float> frame(959, 0.0f);
  auto packet = encoder->encode(frame);
  ASSERT_FALSE(packet.has_value());
  EXPECT_EQ(packet.error(), "a frame is 959 samples, not 960");
  frame.resize(961);
  EXPECT_EQ(encoder->encode(frame).error(), "a frame is 961 samples, not 960");
}

TEST(Opus, ErrorTextsNameTheFunctionAndLibopusText) {
  // The text is "Opus: ", the function name, then libopus's message for the code; 0 and -99 both
  // give "unknown error".
  EXPECT_EQ(opus_error_text("opus_encoder_create", -1), "Opus: opus_encoder_create: invalid argument");
  EXPECT_EQ(opus_error_text("opus_encode_float", -7), "Opus: opus_encode_float: memory allocation failed");
  EXPECT_EQ(opus_error_text("opus_encoder_create", 0), "Opus: opus_encoder_create: unknown error");
  EXPECT_EQ(opus_error_text("opus_encoder_create", -99), "Opus: opus_encoder_create: unknown error");
}

}  // namespace codec_test
}  // namespace squadcomm
