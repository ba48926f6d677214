#include "squadcomm/capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "squadcomm/audio_state.h"
#include "squadcomm/codec.h"

namespace squadcomm {

namespace {

// How long voice activity keeps the gate open after the last frame above the threshold.
constexpr std::uint64_t kVoiceHoldMs = 450;

float clamp_unit(float x) {
  return std::clamp(x, -1.0f, 1.0f);
}

template <class Sample, class Convert>
void capture(CaptureState& state, std::span<const Sample> data, Convert convert) {
  // The resampler's state lives in locals for the loop: the stores into the output block could
  // otherwise alias it, and every sample would read it back from memory.
  std::vector<float>& output = state.output;
  output.clear();
  const std::size_t channels = state.channels;
  const auto divisor = static_cast<float>(channels);
  const double step = state.step;
  double phase = state.phase;
  float previous = state.previous;
  const auto mono = [&](std::size_t at) {
    const std::size_t end = std::min(at + channels, data.size());
    float sum = 0.0f;
    for (std::size_t i = at; i < end; ++i) {
      sum += convert(data[i]);
    }
    return sum / divisor;
  };
  if (step == 1.0 && phase == 0.0) {
    // A device at the pipeline's own rate, the usual case: the phase stays at 0, so each input
    // sample gives exactly one output sample, the one before it (the same sum as below, whose
    // product is 0 unless a sample isn't finite).
    output.resize((data.size() + channels - 1) / channels);
    std::size_t n = 0;
    for (std::size_t at = 0; at < data.size(); at += channels, ++n) {
      const float x = mono(at);
      output[n] = static_cast<float>(previous + phase * (x - previous));
      previous = x;
    }
  } else {
    for (std::size_t at = 0; at < data.size(); at += channels) {
      const float x = mono(at);
      while (phase < 1.0) {
        output.push_back(static_cast<float>(previous + phase * (x - previous)));
        phase += step;
      }
      phase -= 1.0;
      previous = x;
    }
  }
  state.phase = phase;
  state.previous = previous;
  push_capture_samples(state.audio, output);
}

struct Choices {
  Suppression suppression;
  bool auto_gain;
  bool auto_sensitivity;
};

Choices choices_of(const Settings& settings) {
  switch (settings.profile.value_or(Profile::VoiceIsolation)) {
    case Profile::VoiceIsolation:
      break;
    case Profile::Studio:
      return {Suppression::Off, false, false};
    case Profile::Custom:
      return {settings.suppression, settings.auto_gain, settings.auto_sensitivity};
  }
  return {Suppression::Strong, true, true};
}

// Replaces the whole 480-sample halves of the frame's first 960 samples by the suppressor's
// output, fed and read in the 16-bit range.
void suppress(CaptureChain& chain, std::span<float> frame) {
  const std::size_t usable = std::min(frame.size(), kFrameSamples) / kSuppressorFrame * kSuppressorFrame;
  for (std::size_t at = 0; at < usable; at += kSuppressorFrame) {
    for (std::size_t i = 0; i < kSuppressorFrame; ++i) {
      chain.denoiser_input[i] = frame[at + i] * 32768.0f;
    }
    chain.denoiser->process(chain.denoiser_input, chain.denoiser_output);
    for (std::size_t i = 0; i < kSuppressorFrame; ++i) {
      chain.denoiser_output[i] = chain.denoiser_output[i] / 32768.0f;
      frame[at + i] = std::isnan(chain.denoiser_output[i]) ? 0.0f : clamp_unit(chain.denoiser_output[i]);
    }
  }
}

bool ensure_denoiser(CaptureChain& chain) {
  if (!chain.denoiser) {
    chain.denoiser = chain.make_suppressor();
    chain.denoiser_input.fill(0.0f);
    chain.denoiser_output.fill(0.0f);
  }
  return chain.denoiser != nullptr;
}

void apply_suppression(CaptureChain& chain, std::span<float> frame, Suppression suppression) {
  if (suppression == Suppression::Off || !ensure_denoiser(chain)) {
    // Off, or no suppressor could be made (the next frame tries again): the frame passes as it is.
    if (suppression == Suppression::Off) {
      chain.denoiser.reset();
    }
    chain.dry_line.clear();
    return;
  }
  if (suppression == Suppression::Strong) {
    chain.dry_line.clear();
    suppress(chain, frame);
    return;
  }
  // Standard: half suppressed, half dry. The dry half is delayed by the suppressor's own delay so
  // that the two halves line up.
  if (chain.dry_line.empty()) {
    chain.dry_line.assign(chain.denoiser->delay_samples(), 0.0f);
  }
  chain.dry_line.insert(chain.dry_line.end(), frame.begin(), frame.end());
  suppress(chain, frame);
  for (float& sample : frame) {
    float dry = 0.0f;
    if (!chain.dry_line.empty()) {
      dry = chain.dry_line.front();
      chain.dry_line.pop_front();
    }
    sample = 0.5f * sample + 0.5f * dry;
  }
}

}  // namespace

CaptureState::CaptureState(AudioState& audio, std::uint32_t rate, std::uint64_t channels)
    : audio(audio), channels(std::max<std::uint64_t>(channels, 1)), step((rate == 0 ? 1.0 : rate) / 48000.0) {}

void capture_callback(CaptureState& state, std::span<const float> data) {
  capture(state, data, [](float v) { return v; });
}

void capture_callback(CaptureState& state, std::span<const std::int32_t> data) {
  capture(state, data, [](std::int32_t v) { return static_cast<float>(v) * 0x1p-31f; });
}

void capture_callback(CaptureState& state, std::span<const std::int16_t> data) {
  capture(state, data, [](std::int16_t v) { return static_cast<float>(v) * 0x1p-15f; });
}

void capture_callback(CaptureState& state, std::span<const std::uint16_t> data) {
  capture(state, data, [](std::uint16_t v) { return static_cast<float>(static_cast<int>(v) - 32768) * 0x1p-15f; });
}

void push_capture_samples(AudioState& audio, std::span<const float> samples) {
  bool whole_frame = false;
  {
    std::lock_guard lock(audio.capture_mutex);
    auto& queue = audio.capture_queue;
    // The newest samples that fit, after the oldest ones queued that they push out.
    const std::span<const float> kept = samples.last(std::min(samples.size(), queue.capacity()));
    if (kept.size() > queue.reserve()) {
      queue.erase_begin(kept.size() - queue.reserve());
    }
    queue.insert(queue.end(), kept.begin(), kept.end());
    whole_frame = queue.size() >= kFrameSamples;
  }
  // The encode thread waits for nothing less than a whole frame: waking it for part of one (from a
  // device whose buffers are shorter than a frame) would only send it back to sleep.
  if (whole_frame) {
    audio.capture_wake.notify_one();
  }
}

std::optional<std::vector<float>> take_capture_frame(AudioState& audio) {
  std::unique_lock lock(audio.capture_mutex);
  const bool whole = audio.capture_wake.wait_for(lock, std::chrono::milliseconds(kCaptureWaitMs),
                                                 [&] { return audio.capture_queue.size() >= kFrameSamples; });
  if (!whole) {
    return std::nullopt;
  }
  const auto end = audio.capture_queue.begin() + static_cast<std::ptrdiff_t>(kFrameSamples);
  std::vector<float> frame(audio.capture_queue.begin(), end);
  audio.capture_queue.erase_begin(kFrameSamples);
  return frame;
}

float frame_level_db(std::span<const float> frame) {
  if (frame.empty()) {
    return -100.0f;
  }
  float sum = 0.0f;
  for (float s : frame) {
    sum += s * s;
  }
  float rms = std::sqrt(sum / static_cast<float>(frame.size()));
  if (std::isnan(rms)) {
    rms = 0.00001f;
  }
  return std::max(20.0f * std::log10(std::max(rms, 0.00001f)), -100.0f);
}

ChainResult process_capture_frame(CaptureChain& chain, std::span<float> frame, const Settings& settings, bool ptt_held,
                                  std::uint64_t now_ms) {
  const Choices choices = choices_of(settings);

  const float factor = static_cast<float>(settings.input_volume) / 100.0f;
  for (float& sample : frame) {
    sample = clamp_unit(sample * factor);
  }

  apply_suppression(chain, frame, choices.suppression);

  const float l0 = frame_level_db(frame);
  float floor = l0;
  if (chain.noise_floor_db) {
    const float old = *chain.noise_floor_db;
    floor = l0 < old ? old + 0.3f * (l0 - old) : std::min(old + 0.05f, l0);
  }
  floor = std::clamp(floor, -90.0f, -10.0f);
  chain.noise_floor_db = floor;

  if (!choices.auto_gain) {
    chain.gain_db = 0.0f;
  } else {
    if (l0 > floor + 10.0f && l0 > -60.0f) {
      const float target = std::clamp(-20.0f - l0, -10.0f, 20.0f);
      chain.gain_db += std::clamp(target - chain.gain_db, -1.0f, 0.12f);
    }
    const float gain = std::pow(10.0f, chain.gain_db / 20.0f);
    for (float& sample : frame) {
      sample = clamp_unit(sample * gain);
    }
  }

  const float l1 = choices.auto_gain ? frame_level_db(frame) : l0;
  const float threshold =
      choices.auto_sensitivity ? std::clamp(floor + chain.gain_db + 12.0f, -60.0f, -20.0f) : settings.threshold_db;

  bool open = false;
  if (settings.mode == TalkMode::VoiceActivity) {
    if (l1 > threshold) {
      chain.hold_until = now_ms + kVoiceHoldMs;
      open = true;
    } else {
      open = now_ms < chain.hold_until;
    }
  } else if (ptt_held) {
    chain.last_press = now_ms;
    open = true;
  } else {
    open = chain.last_press && now_ms < *chain.last_press + settings.ptt_release_ms;
  }
  return ChainResult{.level_db = l1, .threshold_db = threshold, .open = open};
}

}  // namespace squadcomm
