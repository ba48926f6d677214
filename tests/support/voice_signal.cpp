/*
 * Builds a synthetic 48 kHz test recording and measures how a block processor changes it.
 * make_voice_recording writes speech from syllables, each a gliding pitch whose harmonics are
 * shaped by two moving formant peaks, and scales it to -20 dB over its talking samples. It adds
 * room noise (pink noise, rumble and hum) scaled to the requested level, and flags which samples
 * belong to an utterance. measure_suppression runs the mix through `process` in 10 ms blocks and
 * finds the processing delay with best_lag. It then compares levels in pauses and in talking,
 * aligned by that delay.
 */
#include "support/voice_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace vantor::test {

namespace {

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A bell of height 1 at `centre`; one `width` away it is exp(-0.5), about 0.61.
double gauss(double x, double centre, double width) {
  const double d = (x - centre) / width;
  return std::exp(-0.5 * d * d);
}

void add_syllable(std::vector<float>& out, std::size_t start, std::size_t length, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // Pitch starts between 100 and 190 Hz and ends at 0.8 to 1.2 times that.
  const double f0_start = 100.0 + 90.0 * u(rng);
  const double f0_end = f0_start * (0.8 + 0.4 * u(rng));
  const double f1_start = 400.0 + 400.0 * u(rng), f1_end = 400.0 + 400.0 * u(rng);
  const double f2_start = 1000.0 + 1200.0 * u(rng), f2_end = 1000.0 + 1200.0 * u(rng);
  double phase = 0.0;
  // A syllable that runs past the end of `out` is cut there.
  for (std::size_t i = 0; i < length && start + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(length);
    const double f0 = f0_start + (f0_end - f0_start) * t;
    const double f1 = f1_start + (f1_end - f1_start) * t;
    const double f2 = f2_start + (f2_end - f2_start) * t;
    phase += kTwoPi * f0 / kRate;
    double x = 0.0;
    // Only harmonics below 4000 Hz: with f0 = 100 Hz, h runs 1 to 39.
    for (int h = 1; h * f0 < 4000.0; ++h) {
      const double f = h * f0;
      // Each harmonic is weighted by its nearness to the two formants, plus a floor of 0.05, and
      // falls off with the square root of h.
      const double amp = (gauss(f, f1, 150.0) + 0.6 * gauss(f, f2, 250.0) + 0.05) / std::sqrt(h);
      x += amp * std::sin(h * phase);
    }
    // Squared below, so each syllable fades from and to zero at its ends.
    const double envelope = std::sin(std::numbers::pi * t);  // rise and fall of the syllable
    out[start + i] += static_cast<float>(x * envelope * envelope);
  }
}

// Scales `x` so that `reference` reaches `dbfs`. Example: a reference at -30 and a target of -20
// gives a factor of 10^(10/20), about 3.16.
void scale_to_dbfs(std::vector<float>& x, std::span<const float> reference, double dbfs) {
  const double level = level_db(reference);
  const auto factor = static_cast<float>(std::pow(10.0, (dbfs - level) / 20.0));
  for (float& s : x) {
    s *= factor;
  }
}

}  // namespace

// RMS level in dB of full scale, never below -100: empty input and an RMS under 1e-5 both give
// -100.
double level_db(std::span<const float> samples) {
  if (samples.empty()) {
    return -100.0;
  }
  double sum = 0.0;
  for (float s : samples) {
    sum += static_cast<double>(s) * s;
  }
  const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
  return std::max(20.0 * std::log10(std::max(rms, 1e-5)), -100.0);
}

VoiceRecording make_voice_recording(double seconds, double noise_dbfs, std::uint32_t seed) {
  // For example, 2.5 s gives 120000 samples.
  const auto n = static_cast<std::size_t>(seconds * kRate);
  VoiceRecording r;
  r.speech.assign(n, 0.0f);
  r.noise.assign(n, 0.0f);
  r.talking.assign(n, false);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);

  // Utterances of 4 to 7 syllables, 1 s pauses; the first starts after a second of room noise.
  std::size_t at = static_cast<std::size_t>(1.0 * kRate);
  while (at < n) {
    // u is below 1, so this gives 4 to 7 syllables.
    const int syllables = 4 + static_cast<int>(u(rng) * 4);
    const std::size_t begin = at;
    for (int s = 0; s < syllables && at < n; ++s) {
      // 0.14 to 0.26 s long, followed by a 30 ms gap of 1440 samples.
      const auto length = static_cast<std::size_t>((0.14 + 0.12 * u(rng)) * kRate);
      add_syllable(r.speech, at, length, rng);
      at += length + static_cast<std::size_t>(0.03 * kRate);
    }
    // The gaps between syllables and the trailing gap count as talking, clamped to the recording's
    // end.
    std::fill(r.talking.begin() + static_cast<std::ptrdiff_t>(begin),
              r.talking.begin() + static_cast<std::ptrdiff_t>(std::min(at, n)), true);
    at += static_cast<std::size_t>(1.0 * kRate);
  }
  std::vector<float> talking_speech;
  for (std::size_t i = 0; i < n; ++i) {
    if (r.talking[i]) {
      talking_speech.push_back(r.speech[i]);
    }
  }
  // Measured over talking samples only, so the pauses don't pull the level down.
  scale_to_dbfs(r.speech, talking_speech, -20.0);

  // Pink noise (Paul Kellet's filter over white noise), a fan's rumble (white noise through a
  // slow one-pole low-pass) and 50 Hz hum with two harmonics.
  std::normal_distribution<double> white(0.0, 1.0);
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, rumble = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = white(rng);
    b0 = 0.99886 * b0 + w * 0.0555179;
    b1 = 0.99332 * b1 + w * 0.0750759;
    b2 = 0.96900 * b2 + w * 0.1538520;
    b3 = 0.86650 * b3 + w * 0.3104856;
    b4 = 0.55000 * b4 + w * 0.5329522;
    b5 = -0.7616 * b5 - w * 0.0168980;
    const double pink = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362) * 0.11;
    // Set after `pink` is summed, so `b6` carries the previous sample's term.
    b6 = w * 0.115926;
    rumble = 0.995 * rumble + 0.005 * white(rng);
    const double t = static_cast<double>(i) / kRate;
    const double hum = std::sin(kTwoPi * 50 * t) + 0.5 * std::sin(kTwoPi * 100 * t) + 0.25 * std::sin(kTwoPi * 150 * t);
    r.noise[i] = static_cast<float>(pink + 8.0 * rumble + 0.05 * hum);
  }
  scale_to_dbfs(r.noise, r.noise, noise_dbfs);

  r.mixed.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    r.mixed[i] = r.speech[i] + r.noise[i];
  }
  return r;
}

// Tries each lag up to `max_lag` and keeps the one with the highest normalised correlation. The
// start below -1 makes lag 0 the fallback, and ties keep the smaller lag.
std::size_t best_lag(std::span<const float> in, std::span<const float> out, std::size_t max_lag) {
  std::size_t best = 0;
  double best_score = -2.0;
  const std::size_t n = std::min(in.size(), out.size());
  for (std::size_t lag = 0; lag <= max_lag && lag < n; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i + lag < n; ++i) {
      xy += static_cast<double>(in[i]) * out[i + lag];
      xx += static_cast<double>(in[i]) * in[i];
      yy += static_cast<double>(out[i + lag]) * out[i + lag];
    }
    const double score = (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0.0;
    if (score > best_score) {
      best_score = score;
      best = lag;
    }
  }
  return best;
}

SuppressionFigures measure_suppression(const VoiceRecording& recording,
                                       const std::function<void(std::span<const float>, std::span<float>)>& process) {
  // 480 samples is 10 ms; `n` drops a partial last block, so 100000 becomes 99840.
  constexpr std::size_t kBlock = 480;
  const std::size_t n = recording.mixed.size() / kBlock * kBlock;
  std::vector<float> out(n);
  std::vector<float> in(kBlock);
  std::vector<float> block(kBlock);
  for (std::size_t at = 0; at < n; at += kBlock) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      // Into 16-bit sample range for `process`, and back below.
      in[i] = recording.mixed[at + i] * 32768.0f;
    }
    process(in, block);
    for (std::size_t i = 0; i < kBlock; ++i) {
      out[at + i] = block[i] / 32768.0f;
    }
  }

  SuppressionFigures f;
  // The delay: over the talking part after the first second, so the learning phase is left out.
  const std::size_t skip = static_cast<std::size_t>(kRate);
  // Clean speech is matched against the output, using at most 4 s (192000 samples) and lags up to
  // 960 (20 ms).
  f.delay_samples = best_lag(std::span(recording.speech).subspan(skip, std::min<std::size_t>(n - skip, 4 * 48000)),
                             std::span(out).subspan(skip), 960);

  // Pauses: samples at least 150 ms from any talking, so that tails of speech don't count.
  const auto margin = static_cast<std::size_t>(0.15 * kRate);
  std::vector<float> pause_in, pause_out, talk_in, talk_out;
  std::size_t last_talk = 0;
  // next_talk[i] is the first talking index at or after i, or n + margin when none follows, so
  // trailing pauses count as far from speech.
  std::vector<std::size_t> next_talk(n + 1, n + margin);
  for (std::size_t i = n; i-- > 0;) {
    next_talk[i] = recording.talking[i] ? i : next_talk[i + 1];
  }
  bool talked = false;
  for (std::size_t i = skip; i + f.delay_samples < n; ++i) {
    if (recording.talking[i]) {
      last_talk = i;
      talked = true;
      talk_in.push_back(recording.speech[i]);
      talk_out.push_back(out[i + f.delay_samples]);
    } else if ((!talked || i - last_talk > margin) && next_talk[i] - i > margin) {
      pause_in.push_back(recording.mixed[i]);
      pause_out.push_back(out[i + f.delay_samples]);
    }
  }
  // Noise reduction compares the mix in pauses to the output; a speech change of -1 means talking
  // came out 1 dB quieter than the clean speech.
  f.noise_reduction_db = level_db(pause_in) - level_db(pause_out);
  f.speech_change_db = level_db(talk_out) - level_db(talk_in);
  return f;
}

}  // namespace vantor::test
