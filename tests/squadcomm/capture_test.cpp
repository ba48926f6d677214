/*
 * Exercises the microphone path piece by piece. The device callback mixes channels, converts
 * sample formats and resamples to 48 kHz into a shared queue. The queue is capped, and a frame
 * taker waits for a whole frame. A per-frame chain applies input volume, noise suppression,
 * automatic gain, noise floor and threshold tracking, and then the voice gate or push-to-talk.
 * Callback tests read the queue the way a consumer would. Chain tests feed square waves of known
 * level through process_capture_frame and check the chain's fields after each call.
 */
#include "squadcomm/capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "squadcomm/audio_state.h"
#include "squadcomm/codec.h"
#include "support/manual_clock.h"
#include "support/voice_signal.h"

namespace squadcomm {
namespace capture_test {

// Copies under capture_mutex so a producer cannot change the queue mid-read; the caller gets its
// own vector, so clearing the queue afterwards leaves the result intact.
std::vector<float> queued(AudioState& audio) {
  std::lock_guard lock(audio.capture_mutex);
  return {audio.capture_queue.begin(), audio.capture_queue.end()};
}

class Capture : public ::testing::Test {
 protected:
  vantor::test::ManualClock clock;
  AudioState audio{clock};
};

TEST_F(Capture, MixesChannelsAndConvertsEverySampleFormat) {
  // The resampler outputs the previous input at phase 0, so at 48 kHz every value shows up one
  // sample late: each case sends its value twice and reads the last sample queued.
  struct Case {
    const char* name;
    std::uint64_t channels;
    // Each case sends a different sample type, so the call is wrapped in a function.
    std::function<void(CaptureState&)> feed;
    // The value expected in the second queued sample; the first is always the resampler's initial
    // zero.
    float expected;
  } cases[] = {
      {"float unchanged", 1,
       [](CaptureState& s) {
         capture_callback(s, std::vector<float>{0.25f, 0.25f});
       },
       0.25f},
      {"stereo (1, -1) is silence", 2,
       [](CaptureState& s) {
         capture_callback(s, std::vector<float>{1, -1, 1, -1});
       },
       0.0f},
      {"signed 16-bit -32768 is -1", 1,
       [](CaptureState& s) {
         // The expected values fit a scale of 1/32768 for signed 16-bit: -32768 / 32768 = -1.
         capture_callback(s, std::vector<std::int16_t>{-32768, -32768});
       },
       -1.0f},
      {"unsigned 16-bit 32768 is silence", 1,
       [](CaptureState& s) {
         // Unsigned samples are centred on 32768, so 32768 maps to 0 and 0 maps to -1.
         capture_callback(s, std::vector<std::uint16_t>{32768, 32768});
       },
       0.0f},
      {"unsigned 16-bit 0 is -1", 1,
       [](CaptureState& s) {
         capture_callback(s, std::vector<std::uint16_t>{0, 0});
       },
       -1.0f},
      {"signed 32-bit half scale", 1,
       [](CaptureState& s) {
         // 1 << 30 is 1073741824, half of 2^31, so it reads as 0.5.
         capture_callback(s, std::vector<std::int32_t>{1 << 30, 1 << 30});
       },
       0.5f},
      {"a short last group is still divided by the channel count", 2,
       [](CaptureState& s) {
         // Two queued samples prove that the lone 0.6 still forms a frame; the sample read is the
         // first pair's mean, (0.2 + 0.2) / 2, because output lags one sample.
         capture_callback(s, std::vector<float>{0.2f, 0.2f, 0.6f});
       },
       0.2f},
      {"zero channels count as one", 0,
       [](CaptureState& s) {
         // With channels 0 treated as 1, each float is its own frame, so two inputs give two
         // outputs of 0.5.
         capture_callback(s, std::vector<float>{0.5f, 0.5f});
       },
       0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    audio.capture_queue.clear();
    CaptureState state(audio, 48000, c.channels);
    c.feed(state);
    const auto out = queued(audio);
    // At 48 kHz there is one output per input frame.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], c.expected);
  }
}

TEST_F(Capture, Resamples44100HzContinuouslyAcrossCallbacks) {
  std::vector<float> in(44100);
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 300.0 * static_cast<double>(i) / 44100.0));
  }
  CaptureState whole(audio, 44100, 1);
  // 44100 / 48000 = 0.91875 input samples per output sample.
  EXPECT_DOUBLE_EQ(whole.step, 0.91875);
  // 20000 stays under the 24000 cap, so nothing is dropped and `expected` holds the whole output.
  capture_callback(whole, std::span<const float>(in).first(20000));  // under the queue's cap
  const auto expected = queued(audio);
  audio.capture_queue.clear();
  // In one piece, every pair of neighbours differs by about one 48 kHz step of the tone.
  for (std::size_t i = 1; i < expected.size(); ++i) {
    // A 300 Hz sine changes by at most 2π·300/48000 ≈ 0.039 per 48 kHz sample, so a larger jump
    // would mean a lost or repeated sample.
    ASSERT_LT(std::abs(expected[i] - expected[i - 1]), 0.04f) << i;
  }

  CaptureState pieces(audio, 44100, 1);
  // Buffers of uneven sizes, the same samples in all.
  const std::size_t sizes[] = {1, 441, 7, 512, 1024, 2};
  // The sizes cycle, and min clips the last piece so exactly 20000 samples are fed.
  for (std::size_t at = 0, k = 0; at < 20000; ++k) {
    const std::size_t size = std::min(sizes[k % std::size(sizes)], 20000 - at);
    capture_callback(pieces, std::span<const float>(in).subspan(at, size));
    at += size;
  }
  // Exact equality holds only if the fractional phase and the previous sample carry over between
  // callbacks.
  EXPECT_EQ(queued(audio), expected);

  // Over a whole second, 44100 input samples give 48000 output samples.
  audio.capture_queue.clear();
  CaptureState second(audio, 44100, 1);
  std::size_t produced = 0;
  // 100 chunks of 441 make the full 44100; the queue is cleared after each chunk so the cap never
  // drops output.
  for (std::size_t i = 0; i < in.size(); i += 441) {
    capture_callback(second, std::span<const float>(in).subspan(i, 441));
    produced += queued(audio).size();
    audio.capture_queue.clear();
  }
  // One sample of slack allows for a step still pending at the end.
  EXPECT_NEAR(static_cast<double>(produced), 48000.0, 1.0);
}

// At 48 kHz the resampler passes every sample through one sample late, however the device cuts
// its buffers.
TEST_F(Capture, At48kHzPassesEverySampleThroughOneLateAcrossUnevenBuffers) {
  std::vector<float> in(3000);
  for (std::size_t i = 0; i < in.size(); ++i) {
    // (i + 1) / 4096 is exact in float and non-zero, so exact comparisons work and the leading
    // zero stands out.
    in[i] = static_cast<float>(i + 1) / 4096.0f;
  }
  CaptureState state(audio, 48000, 1);
  // 1 + 960 + 7 + 1000 + 1032 = 3000, the whole input.
  const std::size_t sizes[] = {1, 960, 7, 1000, 1032};
  std::size_t at = 0;
  for (const std::size_t size : sizes) {
    capture_callback(state, std::span<const float>(in).subspan(at, size));
    at += size;
  }
  const auto out = queued(audio);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(out.front(), 0.0f);
  // out[k] equals in[k - 1], so the last input sample is still held back.
  EXPECT_EQ(std::vector<float>(out.begin() + 1, out.end()), std::vector<float>(in.begin(), in.end() - 1));
}

TEST_F(Capture, QueueKeepsTheNewest24000Samples) {
  std::vector<float> samples(25000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(i);
  }
  // 25000 pushed at once against a 24000 cap drops the oldest 1000, leaving 1000.0 first.
  push_capture_samples(audio, samples);
  const auto out = queued(audio);
  ASSERT_EQ(out.size(), 24000u);
  EXPECT_EQ(out.front(), 1000.0f);
  EXPECT_EQ(out.back(), 24999.0f);
}

TEST_F(Capture, TakesWholeFramesAndWaitsAtMost100Milliseconds) {
  // One short of the 960-sample frame, as the leftover single sample at the end of the test shows.
  push_capture_samples(audio, std::vector<float>(959, 0.5f));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(take_capture_frame(audio), std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_LT(waited, std::chrono::seconds(5));
  // A failed take leaves the partial frame queued.
  EXPECT_EQ(queued(audio).size(), 959u);

  // A sample arriving during the wait completes the frame.
  std::jthread late([&] { push_capture_samples(audio, std::vector<float>(2, 0.25f)); });
  std::optional<std::vector<float>> frame;
  for (int i = 0; i < 100 && !frame; ++i) {
    frame = take_capture_frame(audio);
  }
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->size(), kFrameSamples);
  // The frame is the 959 halves plus one 0.25; the second 0.25 stays queued.
  EXPECT_EQ(frame->back(), 0.25f);
  EXPECT_EQ(queued(audio), std::vector<float>{0.25f});
}

// A stand-in suppressor that halves its input and lags it by one half-frame.
class HalvingSuppressor final : public NoiseSuppressor {
 public:
  // Works in place with no lag of its own; the half-frame lag exists only in what delay_samples
  // reports.
  void process(std::span<const float, kSuppressorFrame> in, std::span<float, kSuppressorFrame> out) override {
    for (std::size_t i = 0; i < kSuppressorFrame; ++i) {
      out[i] = 0.5f * in[i];
    }
  }
  // Reports 480 samples, the delay the chain gives the dry half in standard suppression, as the
  // dry-line checks below show.
  std::size_t delay_samples() const override { return kSuppressorFrame; }
  std::string_view name() const override { return "halving"; }
};

// Passed to CaptureChain as a factory, so a suppressor exists only while suppression is on, as the
// denoiser null checks show.
std::unique_ptr<NoiseSuppressor> make_halving() {
  return std::make_unique<HalvingSuppressor>();
}

// The Custom profile makes the chain obey these switches; the other profiles pick their own
// processing.
Settings custom(Suppression suppression, bool auto_gain, bool auto_sensitivity) {
  Settings s;
  s.profile = Profile::Custom;
  s.suppression = suppression;
  s.auto_gain = auto_gain;
  s.auto_sensitivity = auto_sensitivity;
  return s;
}

// amplitude = 10^(db/20); for example, -20 dB gives 0.1. A ±A square wave has rms A, so its
// measured level is `db`.
std::vector<float> at_level(float db, std::size_t n = kFrameSamples) {
  // A square wave has its amplitude as its rms.
  const auto amplitude = static_cast<float>(std::pow(10.0, db / 20.0));
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = i % 2 == 0 ? amplitude : -amplitude;
  }
  return out;
}

TEST(CaptureChain, InputVolumeAndSuppression) {
  {
    SCOPED_TRACE("200 % doubles and clamps");
    CaptureChain chain(&make_halving);
    Settings s = custom(Suppression::Off, false, false);
    // 200 % multiplies by 2; 0.75 becomes 1.5 and is clamped to 1.0.
    s.input_volume = 200;
    std::vector<float> frame = {0.25f, -0.25f, 0.75f, -0.75f};
    (void)process_capture_frame(chain, frame, s, false, 1);
    EXPECT_EQ(frame, (std::vector<float>{0.5f, -0.5f, 1.0f, -1.0f}));
  }
  {
    SCOPED_TRACE("strong replaces both halves; off releases the suppressor");
    CaptureChain chain(&make_halving);
    std::vector<float> frame(kFrameSamples, 0.5f);
    (void)process_capture_frame(chain, frame, custom(Suppression::Strong, false, false), false, 1);
    // Both 480-sample halves of the 960-sample frame are halved: 0.5 becomes 0.25.
    EXPECT_EQ(frame, std::vector<float>(kFrameSamples, 0.25f));
    EXPECT_NE(chain.denoiser, nullptr);
    (void)process_capture_frame(chain, frame, custom(Suppression::Off, false, false), false, 1);
    EXPECT_EQ(chain.denoiser, nullptr);
    // With Off the frame passes through unchanged.
    EXPECT_EQ(frame, std::vector<float>(kFrameSamples, 0.25f));
  }
  {
    SCOPED_TRACE("only whole halves of the first 960 samples are suppressed");
    CaptureChain chain(&make_halving);
    std::vector<float> frame(1000, 0.5f);
    (void)process_capture_frame(chain, frame, custom(Suppression::Strong, false, false), false, 1);
    EXPECT_EQ(frame[959], 0.25f);
    // 960 is two whole halves; the remaining 40 samples are left dry.
    EXPECT_EQ(frame[960], 0.5f);
  }
  {
    SCOPED_TRACE("standard mixes half suppressed with half dry, the dry half delayed like the suppressor");
    CaptureChain chain(&make_halving);
    std::vector<float> first(kFrameSamples);
    for (std::size_t i = 0; i < first.size(); ++i) {
      // A ramp of distinct values makes a wrong delay visible.
      first[i] = static_cast<float>(i) / 1024.0f;
    }
    std::vector<float> frame = first;
    const Settings s = custom(Suppression::Standard, false, false);
    (void)process_capture_frame(chain, frame, s, false, 1);
    for (std::size_t i = 0; i < kFrameSamples; ++i) {
      // The dry line starts empty, so the first 480 outputs get no dry part.
      const float dry = i < 480 ? 0.0f : first[i - 480];
      ASSERT_FLOAT_EQ(frame[i], 0.5f * 0.5f * first[i] + 0.5f * dry) << i;
    }
    // The last 480 dry samples carry into the next frame.
    EXPECT_EQ(chain.dry_line.size(), 480u);
    frame = first;
    (void)process_capture_frame(chain, frame, s, false, 2);
    // The next frame's sample 0 takes its dry part from the previous frame's sample 480 (960 −
    // 480).
    EXPECT_FLOAT_EQ(frame[0], 0.25f * first[0] + 0.5f * first[480]);
    EXPECT_EQ(chain.dry_line.size(), 480u);
  }
}

TEST(CaptureChain, NoiseFloorGainAndThreshold) {
  {
    SCOPED_TRACE("the first frame sets the floor, clamped");
    CaptureChain quiet, loud;
    std::vector<float> silence(kFrameSamples, 0.0f);
    std::vector<float> level = at_level(-5.0f);
    (void)process_capture_frame(quiet, silence, custom(Suppression::Off, false, false), false, 1);
    (void)process_capture_frame(loud, level, custom(Suppression::Off, false, false), false, 1);
    // Silence pins the floor at its -90 bottom; -5 dB is held to -10 at the top.
    EXPECT_EQ(quiet.noise_floor_db, -90.0f);
    EXPECT_EQ(loud.noise_floor_db, -10.0f);
  }

  struct Case {
    const char* name;
    // floor and gain are preset; level is the input; gain_after is the gain expected after one
    // frame.
    float floor, gain, level, gain_after;
  } cases[] = {
      {"-40 dB over -70 rises 0.12 dB towards +20", -70, 0, -40, 0.12f},
      {"-5 dB over -70 with 5 dB falls 1 dB towards -10", -70, 5, -5, 4},
      {"-65 dB over -80 is too quiet to move it", -80, 3, -65, 3},
      {"-45 dB over -50 is too near the floor", -50, 3, -45, 3},
      {"-19 dB with 0.5 dB falls 1 dB towards -1", -70, 0.5f, -19, -0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureChain chain;
    chain.noise_floor_db = c.floor;
    chain.gain_db = c.gain;
    std::vector<float> frame = at_level(c.level);
    const ChainResult r = process_capture_frame(chain, frame, custom(Suppression::Off, true, true), false, 1);
    EXPECT_NEAR(chain.gain_db, c.gain_after, 1e-5);
    // The reported level is measured after the gain is applied.
    EXPECT_NEAR(r.level_db, c.level + c.gain_after, 1e-3);
  }

  CaptureChain chain;
  std::vector<float> frame = at_level(-90.0f);
  const Settings fixed = custom(Suppression::Off, false, false);
  chain.noise_floor_db = -90.0f;
  // Automatic sensitivity with a -90 floor gives -60, not floor + 12 = -78.
  EXPECT_EQ(process_capture_frame(chain, frame, custom(Suppression::Off, false, true), false, 1).threshold_db, -60.0f);
  EXPECT_EQ(chain.gain_db, 0.0f);
  frame = at_level(-90.0f);
  // Without automatic sensitivity, the Settings default threshold of -45 applies.
  EXPECT_EQ(process_capture_frame(chain, frame, fixed, false, 1).threshold_db, -45.0f);
}

TEST(CaptureChain, AutomaticSensitivityFromAFloorOfMinus70) {
  CaptureChain chain;
  chain.noise_floor_db = -70.0f;
  std::vector<float> frame = at_level(-69.0f);  // rises by 0.05 at most: the floor stays near -70
  const ChainResult r = process_capture_frame(chain, frame, custom(Suppression::Off, false, true), false, 1);
  // -70 + 12 = -58, plus the floor's small rise from this frame.
  EXPECT_NEAR(r.threshold_db, -58.0f + 0.05f, 1e-4);
}

TEST(CaptureChain, VoiceGateHoldsFor450Milliseconds) {
  CaptureChain chain;
  Settings s = custom(Suppression::Off, false, false);
  s.threshold_db = -30.0f;
  // The chain persists across calls, so the gate's last-open time carries over.
  auto run = [&](float db, std::uint64_t now) {
    std::vector<float> frame = at_level(db);
    return process_capture_frame(chain, frame, s, false, now).open;
  };
  EXPECT_FALSE(run(-40, 1000));
  EXPECT_FALSE(run(-30, 1000)) << "a level equal to the threshold does not open";
  EXPECT_TRUE(run(-29, 1000));
  EXPECT_TRUE(run(-40, 1449));
  // The gate opened at 1000 holds while now − 1000 < 450, so it is open at 1449 and closed at
  // 1450.
  EXPECT_FALSE(run(-40, 1450));
}

TEST(CaptureChain, PushToTalkRelease) {
  struct Case {
    const char* name;
    std::uint16_t release_ms;
    std::uint64_t after_ms;
    bool open;
  } cases[] = {
      {"release 0: closed on the next frame", 0, 20, false},
      {"release 300, 20 ms later", 300, 20, true},
      {"release 300, 299 ms later", 300, 299, true},
      {"release 300, 300 ms later", 300, 300, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureChain chain;
    Settings s = custom(Suppression::Off, false, false);
    s.mode = TalkMode::PushToTalk;
    s.ptt_release_ms = c.release_ms;
    std::vector<float> frame = at_level(-10.0f);
    // The key has never been pressed, and a loud frame alone does not open.
    EXPECT_FALSE(process_capture_frame(chain, frame, s, false, 1000).open) << "never pressed; loud is not enough";
    EXPECT_TRUE(process_capture_frame(chain, frame, s, true, 1000).open);
    // After release the gate stays open while now − release < release_ms, so 299 is open and 300
    // is closed.
    EXPECT_EQ(process_capture_frame(chain, frame, s, false, 1000 + c.after_ms).open, c.open);
  }
}

TEST(CaptureChain, ProfilesChooseTheProcessing) {
  struct Case {
    const char* name;
    std::optional<Profile> profile;
    bool suppressed;
    bool gained;
  } cases[] = {
      {"voice isolation", Profile::VoiceIsolation, true, true},
      {"no profile reads as voice isolation", std::nullopt, true, true},
      {"studio", Profile::Studio, false, false},
      {"custom with everything off", Profile::Custom, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureChain chain(&make_halving);
    // The floor and the -20 dB frame are chosen so that automatic gain, where enabled, moves
    // gain_db away from 0.
    chain.noise_floor_db = -70.0f;
    Settings s = custom(Suppression::Off, false, false);
    // Replaces Custom, so the switches set above count only for the Custom case.
    s.profile = c.profile;
    std::vector<float> frame = at_level(-20.0f);
    (void)process_capture_frame(chain, frame, s, false, 1);
    EXPECT_EQ(chain.denoiser != nullptr, c.suppressed);
    EXPECT_EQ(chain.gain_db != 0.0f, c.gained);
  }
}

}  // namespace capture_test
}  // namespace squadcomm

namespace squadcomm {
namespace capture_test {

TEST(CaptureChain, StandardSuppressionLinesUpItsTwoHalves) {
  // Half suppressed and half dry: with the dry half delayed by the suppressor's own delay, the
  // result is the voice once, late by that delay, and as loud as it came in.
  const auto recording = vantor::test::make_voice_recording(4.0);
  CaptureChain chain;
  Settings s;
  s.profile = Profile::Custom;
  s.suppression = Suppression::Standard;
  s.auto_gain = false;
  std::vector<float> out;
  for (std::size_t at = 0; at + kFrameSamples <= recording.mixed.size(); at += kFrameSamples) {
    std::vector<float> frame(recording.mixed.begin() + static_cast<std::ptrdiff_t>(at),
                             recording.mixed.begin() + static_cast<std::ptrdiff_t>(at + kFrameSamples));
    (void)process_capture_frame(chain, frame, s, false, 1 + at / 48);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  ASSERT_NE(chain.denoiser, nullptr);
  const std::size_t delay = chain.denoiser->delay_samples();
  // Samples 48000 to 144000 of the clean speech, that is, 1 s to 3 s at 48 kHz.
  const std::span talk = std::span(recording.speech).subspan(48000, 2 * 48000);
  // The lag is searched within 960 samples and must match the suppressor's reported delay within 2
  // samples.
  EXPECT_NEAR(static_cast<double>(vantor::test::best_lag(talk, std::span(out).subspan(48000), 960)),
              static_cast<double>(delay), 2.0);
  // If the halves were misaligned they would partly cancel; a level within 1.5 dB shows they add
  // back to the input.
  EXPECT_NEAR(vantor::test::level_db(std::span(out).subspan(48000 + delay, 2 * 48000)), vantor::test::level_db(talk),
              1.5);
}

}  // namespace capture_test
}  // namespace squadcomm
