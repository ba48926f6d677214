#pragma once

// Two ends of a voice conversation without sound cards, run in real time on the test's thread:
// a `Mouth` turns a tone (or silence) into 20 ms frames, runs them through the capture chain and
// the Opus encoder as the encode thread does, and hands the packets to its client's voice link;
// an `Ear` plays its client's mixer in 10 ms blocks as the playback callback does and keeps what
// it heard.

#include <chrono>
#include <cmath>
#include <numbers>
#include <span>
#include <thread>
#include <vector>

#include "squadcomm/capture.h"
#include "squadcomm/client.h"
#include "squadcomm/codec.h"

namespace squadcomm::test {

struct Mouth {
  explicit Mouth(Client client) : client(std::move(client)), encoder(*VoiceEncoder::create()) {
    settings.profile = Profile::Studio;  // no suppressor to take a steady tone for noise
  }

  // One frame: the tone when `speaking`, silence otherwise. True when a packet went out.
  bool frame(bool speaking) {
    std::vector<float> samples(kFrameSamples, 0.0f);
    if (speaking) {
      for (float& s : samples) {
        s = amplitude * static_cast<float>(std::sin(phase));
        phase = std::fmod(phase + 2 * std::numbers::pi * hz / kSampleRate, 2 * std::numbers::pi);
      }
    }
    const ChainResult result =
        process_capture_frame(chain, samples, settings, false, client->audio->clock.now_ms());
    const bool muted = settings_snapshot(client).mute;
    const bool open = result.open && !muted;
    client->gate_open = result.open;
    client->talking = open;
    if (!open) {
      return false;
    }
    auto packet = encoder.encode(samples);
    if (!packet) {
      return false;
    }
    return send_voice_packet(client, AudioPacket{std::move(*packet), std::chrono::steady_clock::now(), sequence++});
  }

  Client client;
  VoiceEncoder encoder;
  CaptureChain chain;
  Settings settings;
  double hz = 600.0;
  float amplitude = 0.25f;
  double phase = 0.0;
  std::uint16_t sequence = 0;
};

struct Ear {
  explicit Ear(Client client) : client(std::move(client)) {}

  void block() {
    std::array<float, kMixBlock> out{};
    AudioState& audio = *client->audio;
    {
      std::lock_guard lock(audio.mixer_mutex);
      mix_playback(audio.mixer, out, audio.clock.now_ms());
    }
    heard.insert(heard.end(), out.begin(), out.end());
  }

  Client client;
  std::vector<float> heard;
};

// Runs both in real time for `duration`: the ear every 10 ms, the mouth every 20 ms.
inline void converse(Mouth& mouth, Ear& ear, std::chrono::milliseconds duration, bool speaking) {
  auto next = std::chrono::steady_clock::now();
  for (std::int64_t tick = 0; tick < duration.count() / 10; ++tick) {
    if (tick % 2 == 0) {
      (void)mouth.frame(speaking);
    }
    ear.block();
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
