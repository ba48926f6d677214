#pragma once

// Two ends of a voice conversation on the scripted audio backend, run in real time on the test's
// thread: a `Mouth` plays the microphone of one client (a tone or silence, 10 ms at a time, into
// its capture stream, from where the client's own encode thread takes it), an `Ear` plays the
// speakers of another (it asks the playback stream for 10 ms at a time and keeps what it heard).

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <thread>
#include <vector>

#include "squadcomm/client.h"
#include "squadcomm/codec.h"
#include "squadcomm/fake_audio.h"

namespace squadcomm::test {

inline constexpr std::size_t kTick = 480;  // 10 ms at 48 kHz

// A machine with one stereo 48 kHz microphone and one pair of speakers, both the defaults.
inline std::shared_ptr<FakeAudio> one_headset() {
  auto fake = std::make_shared<FakeAudio>();
  fake->inputs = {FakeDevice{.name = "Mic"}};
  fake->outputs = {FakeDevice{.name = "Speakers"}};
  fake->default_input = DefaultAudioDevice{.name = "Mic", .spec = FakeDevice{}.spec};
  fake->default_output = DefaultAudioDevice{.name = "Speakers", .spec = FakeDevice{}.spec};
  return fake;
}

struct Mouth {
  explicit Mouth(std::shared_ptr<FakeAudio> fake) : fake(std::move(fake)) {}

  // 10 ms of the tone, or of silence, into the open microphone (if one is open).
  void tick(bool speaking) {
    std::array<float, 2 * kTick> buffer{};
    for (std::size_t i = 0; i < kTick; ++i) {
      const float v = speaking ? amplitude * static_cast<float>(std::sin(phase)) : 0.0f;
      phase = std::fmod(phase + 2 * std::numbers::pi * hz / kSampleRate, 2 * std::numbers::pi);
      buffer[2 * i] = v;
      buffer[2 * i + 1] = v;
    }
    for (const auto& stream : fake->live(AudioDirection::Capture)) {
      stream->feed(std::span<float>(buffer));
    }
  }

  std::shared_ptr<FakeAudio> fake;
  double hz = 600.0;
  float amplitude = 0.25f;
  double phase = 0.0;
};

struct Ear {
  explicit Ear(std::shared_ptr<FakeAudio> fake) : fake(std::move(fake)) {}

  // 10 ms from the open speakers (silence while none are open); the left channel is kept.
  void tick() {
    std::array<float, 2 * kTick> buffer{};
    for (const auto& stream : fake->live(AudioDirection::Playback)) {
      stream->feed(std::span<float>(buffer));
      break;
    }
    for (std::size_t i = 0; i < kTick; ++i) {
      heard.push_back(buffer[2 * i]);
    }
  }

  std::shared_ptr<FakeAudio> fake;
  std::vector<float> heard;
};

// Runs both in real time for `duration`, 10 ms at a time.
inline void converse(Mouth& mouth, Ear& ear, std::chrono::milliseconds duration, bool speaking) {
  auto next = std::chrono::steady_clock::now();
  for (std::int64_t tick = 0; tick < duration.count() / 10; ++tick) {
    mouth.tick(speaking);
    ear.tick();
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);  // the pace of a sound card
  }
}

// The share of a run's power at `hz` (Goertzel), 0 to 1; 0 for silence.
inline double tone_share(std::span<const float> samples, double hz) {
  if (samples.empty()) {
    return 0.0;
  }
  const double w = 2 * std::numbers::pi * hz / kSampleRate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0, total = 0;
  for (const float x : samples) {
    const double s = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
    total += static_cast<double>(x) * x;
  }
  if (total < 1e-9) {
    return 0.0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return power * 2 / (static_cast<double>(samples.size()) * total);
}

// Root mean square of a run.
inline double rms(std::span<const float> samples) {
  double sum = 0;
  for (const float x : samples) {
    sum += static_cast<double>(x) * x;
  }
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace squadcomm::test
