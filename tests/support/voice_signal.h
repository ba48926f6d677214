#pragma once

// A speech-like recording for tests and benchmarks of the voice pipeline, made here so that no
// sound file is needed: voiced syllables (a gliding pitch with its harmonics shaped by two moving
// formants) grouped into utterances with pauses between them, and a background like a real room
// picks up (pink noise, a fan's low rumble and mains hum). Deterministic for a given seed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vantor::test {

struct VoiceRecording {
  std::vector<float> speech;  // the clean voice, 48 kHz mono
  std::vector<float> noise;   // the background alone
  std::vector<float> mixed;   // speech + noise, as a microphone hears it
  std::vector<bool> talking;  // per sample: inside an utterance
};

// `seconds` of audio; speech at about -20 dBFS while talking, noise at about `noise_dbfs`.
[[nodiscard]] VoiceRecording make_voice_recording(double seconds, double noise_dbfs = -45.0, std::uint32_t seed = 7);

// How a suppressor treats the recording.
struct SuppressionFigures {
  double noise_reduction_db = 0;  // level of the pauses in, minus level of the pauses out
  double speech_change_db = 0;    // level while talking out, minus the clean speech's level in
  std::size_t delay_samples = 0;  // lag of the output behind the input that fits best
};

// Runs `process` over the recording in 480-sample blocks, 16-bit range in and out (as the noise
// suppressor interface takes them), and measures the result. The first second is left out of
// the levels, while the suppressor learns the noise.
[[nodiscard]] SuppressionFigures measure_suppression(
    const VoiceRecording& recording, const std::function<void(std::span<const float>, std::span<float>)>& process);

// Root mean square level in dB (floored at -100) of the samples selected by `pick`.
[[nodiscard]] double level_db(std::span<const float> samples);

// The lag (0 to max_lag) at which `out` matches `in` best, by normalised cross-correlation.
[[nodiscard]] std::size_t best_lag(std::span<const float> in, std::span<const float> out, std::size_t max_lag);

}  // namespace vantor::test
