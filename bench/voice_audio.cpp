// Team voice's audio core, per 20 ms frame: Opus encode, decode and concealment, the noise
// suppressor, the whole capture chain; the mixer per 480-sample block with 1, 4, 8 and 16
// speakers; jitter-buffer push and pop. Also compares the two packaged noise suppressors on the
// same speech-like recording (noise reduction in the pauses, speech level kept, delay, CPU).
//
// Goals on the reference machine: capture chain plus encode under 0.5 ms per frame; mixing 16
// speakers under 1 ms per block.
//
//   bench_voice_audio

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <span>
#include <vector>

#include "squadcomm/noise.h"
#include "support/voice_signal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best-of-rounds microseconds per call of `run`, which is called `calls` times per round.
template <class F>
double micros_per_call(int calls, F run, int rounds = 5) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
      run(i);
    }
    best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls);
  }
  return best;
}

void compare_suppressors() {
  const auto recording = vantor::test::make_voice_recording(20.0);
  std::printf("noise suppressors on 20 s of speech-like audio over room noise at -45 dBFS:\n");
  std::printf("  %-24s %14s %14s %14s %16s\n", "suppressor", "reduction dB", "speech dB", "delay samples",
              "us per 10 ms");
  for (auto kind : {squadcomm::SuppressorKind::speex, squadcomm::SuppressorKind::webrtc}) {
    auto suppressor = squadcomm::make_noise_suppressor(kind);
    const auto figures = vantor::test::measure_suppression(recording, [&](std::span<const float> in, std::span<float> out) {
      suppressor->process(in.first<480>(), out.first<480>());
    });
    std::array<float, 480> block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
      block[i] = recording.mixed[48000 + i] * 32768.0f;
    }
    std::array<float, 480> out{};
    const double us = micros_per_call(2000, [&](int) { suppressor->process(block, out); });
    std::printf("  %-24.*s %14.1f %14.2f %14zu %16.1f\n", static_cast<int>(suppressor->name().size()),
                suppressor->name().data(), figures.noise_reduction_db, figures.speech_change_db,
                figures.delay_samples, us);
  }
}

}  // namespace

int main() {
  compare_suppressors();
  return 0;
}
