#pragma once

// The player's voice from the microphone to a finished 20 ms frame for the encoder:
// - the capture callback, on the device layer's thread, turns each buffer of device samples into
//   mono 48 kHz and appends it to the capture queue of `AudioState`;
// - `push_capture_samples` and `take_capture_frame` hand the audio from that thread to the
//   encode thread;
// - `process_capture_frame`, on the encode thread, applies the input volume, noise suppression,
//   level measurement, noise-floor tracking, automatic gain, the voice threshold and the voice
//   gate (voice activity or push-to-talk).

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "squadcomm/noise.h"
#include "squadcomm/settings.h"

namespace squadcomm {

struct AudioState;

// How long `take_capture_frame` waits for a whole frame.
inline constexpr std::uint64_t kCaptureWaitMs = 100;

// One running microphone stream's state, owned by its capture callback.
struct CaptureState {
  // `rate` 0 counts as 1; `channels` 0 counts as 1.
  CaptureState(AudioState& audio, std::uint32_t rate, std::uint64_t channels);

  std::vector<float> output;  // one callback's 48 kHz samples, reused
  AudioState& audio;
  std::uint64_t channels;
  double step;            // device rate / 48000
  double phase = 0.0;     // position of the next output sample between `previous` and the next input
  float previous = 0.0f;  // the previous mono input sample
};

// Takes one interleaved buffer of the device in its sample format: mixes it to mono, resamples it
// linearly to 48 kHz (continuously across buffers) and appends it to the capture queue.
void capture_callback(CaptureState& state, std::span<const float> data);
void capture_callback(CaptureState& state, std::span<const std::int32_t> data);
void capture_callback(CaptureState& state, std::span<const std::int16_t> data);
void capture_callback(CaptureState& state, std::span<const std::uint16_t> data);

// Appends to the capture queue, keeps its newest 24000 samples, and wakes the encode thread once a
// whole frame is queued.
void push_capture_samples(AudioState& audio, std::span<const float> samples);

// The oldest 960 queued samples, waiting up to 100 ms for them; nothing (and the queue left as
// it is) when no whole frame arrives in time.
[[nodiscard]] std::optional<std::vector<float>> take_capture_frame(AudioState& audio);

// What one processed frame gave.
struct ChainResult {
  float level_db = -100.0f;     // the frame's level after all processing
  float threshold_db = -45.0f;  // the voice threshold in use
  bool open = false;            // the voice gate
};

// The capture chain's state across frames, owned by the encode thread. Nothing resets it between
// sessions: the noise floor, gain, last press and hold carry over; only the suppressor is released
// while suppression is off.
struct CaptureChain {
  // `make_suppressor` makes the suppressor on first use (tests hand in their own).
  explicit CaptureChain(std::unique_ptr<NoiseSuppressor> (*make_suppressor)() = &make_noise_suppressor)
      : make_suppressor(make_suppressor) {}

  std::unique_ptr<NoiseSuppressor> (*make_suppressor)();
  std::optional<std::uint64_t> last_press;    // audio clock of the last frame with push-to-talk held
  std::deque<float> dry_line;                 // the unprocessed signal, delayed by the suppressor's delay
  std::unique_ptr<NoiseSuppressor> denoiser;  // created on first use, released while off
  std::array<float, kSuppressorFrame> denoiser_input{};
  std::array<float, kSuppressorFrame> denoiser_output{};
  std::uint64_t hold_until = 0;         // voice activity keeps the gate open until then
  float gain_db = 0.0f;                 // current automatic gain
  std::optional<float> noise_floor_db;  // tracked background level
};

// Processes one frame in place (any length; the encode thread passes 960 samples) with the
// player's settings, whether push-to-talk is held, and the audio-clock time.
[[nodiscard]] ChainResult process_capture_frame(CaptureChain& chain, std::span<float> frame, const Settings& settings,
                                                bool ptt_held, std::uint64_t now_ms);

// Root mean square level in dB, floored at -100 (an empty or not-a-number frame reads -100).
[[nodiscard]] float frame_level_db(std::span<const float> frame);

}  // namespace squadcomm
