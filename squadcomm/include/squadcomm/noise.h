#pragma once

// The noise suppressor of the capture chain: 480-sample half-frames (10 ms) of mono 48 kHz audio,
// fed and read in the 16-bit range (a sample of 1.0 is 32768). Two packaged suppressors stand
// behind the interface: speexdsp's preprocessor (denoise only) and the WebRTC audio processing
// module's noise suppression. `make_noise_suppressor` gives the one the capture chain uses, the
// WebRTC one: on a speech-like recording over room noise (bench_voice_audio) it takes about 15 dB
// off the pauses where speexdsp, at any attenuation limit, takes 9, keeps the speech level
// within a quarter dB, lags less (336 samples against 480) and costs about the same CPU.
//
// A suppressor keeps state between calls (its noise estimate) and is used by one thread.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace squadcomm {

inline constexpr std::size_t kSuppressorFrame = 480;

class NoiseSuppressor {
 public:
  virtual ~NoiseSuppressor() = default;

  // Suppresses the noise of one half-frame. `in` and `out` may be the same samples.
  virtual void process(std::span<const float, kSuppressorFrame> in, std::span<float, kSuppressorFrame> out) = 0;
  // How many samples the output lags the input by.
  [[nodiscard]] virtual std::size_t delay_samples() const = 0;
  [[nodiscard]] virtual std::string_view name() const = 0;
};

enum class SuppressorKind { Speex, Webrtc };

// The suppressor the capture chain uses; null when the library could not set one up.
[[nodiscard]] std::unique_ptr<NoiseSuppressor> make_noise_suppressor();
[[nodiscard]] std::unique_ptr<NoiseSuppressor> make_noise_suppressor(SuppressorKind kind);

}  // namespace squadcomm
