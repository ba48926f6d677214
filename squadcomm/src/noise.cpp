#include "squadcomm/noise.h"

#include <speex/speex_preprocess.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace squadcomm {

namespace {

std::int16_t rounded_int16(float x) {
  if (std::isnan(x)) {
    return 0;
  }
  return static_cast<std::int16_t>(std::lrint(std::clamp(x, -32768.0f, 32767.0f)));
}

// speexdsp's preprocessor with only its denoiser on: its own gain control, voice detection and
// dereverberation stay off, since the capture chain does its own gain and gate.
class SpeexSuppressor final : public NoiseSuppressor {
 public:
  explicit SpeexSuppressor(SpeexPreprocessState* state) : state_(state) {
    int on = 1;
    int off = 0;
    int suppress_db = kMaxAttenuationDb;
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress_db);
    // Voice detection is off from the start; setting it, even off, prints a warning to stderr.
  }
  ~SpeexSuppressor() override { speex_preprocess_state_destroy(state_); }
  SpeexSuppressor(const SpeexSuppressor&) = delete;
  SpeexSuppressor& operator=(const SpeexSuppressor&) = delete;

  void process(std::span<const float, kSuppressorFrame> in, std::span<float, kSuppressorFrame> out) override {
    std::array<spx_int16_t, kSuppressorFrame> pcm;
    std::transform(in.begin(), in.end(), pcm.begin(), rounded_int16);
    speex_preprocess_run(state_, pcm.data());
    std::copy(pcm.begin(), pcm.end(), out.begin());
  }
  // Its overlap-add works one whole frame behind.
  std::size_t delay_samples() const override { return kSuppressorFrame; }
  std::string_view name() const override { return "speexdsp"; }

 private:
  // Its limit on attenuation: from -15 (its default) to -30 dB it takes 1.3 dB more off the
  // pauses, and beyond that hardly anything.
  static constexpr int kMaxAttenuationDb = -30;
  SpeexPreprocessState* state_;
};

// The WebRTC audio processing module with noise suppression alone, at its strongest level (its high-pass filter, gain
// control, echo cancellation and voice detection are off by default and stay off).
class WebrtcSuppressor final : public NoiseSuppressor {
 public:
  explicit WebrtcSuppressor(std::unique_ptr<webrtc::AudioProcessing> apm)
      : apm_(std::move(apm)), config_(48000, 1, false) {}

  [[nodiscard]] static std::unique_ptr<NoiseSuppressor> create() {
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    if (apm == nullptr || apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kVeryHigh) != 0 ||
        apm->noise_suppression()->Enable(true) != 0) {
      return nullptr;
    }
    return std::make_unique<WebrtcSuppressor>(std::move(apm));
  }

  void process(std::span<const float, kSuppressorFrame> in, std::span<float, kSuppressorFrame> out) override {
    std::array<float, kSuppressorFrame> buffer;
    // Within the 16-bit range, as the module expects of its float input.
    std::transform(in.begin(), in.end(), buffer.begin(), [](float x) { return rounded_int16(x) / 32768.0f; });
    float* channel = buffer.data();
    if (apm_->ProcessStream(&channel, config_, config_, &channel) != 0) {
      std::copy(in.begin(), in.end(), out.begin());
      return;
    }
    std::transform(buffer.begin(), buffer.end(), out.begin(), [](float x) { return x * 32768.0f; });
  }
  // The three-band split at 48 kHz and the suppressor's analysis window on the 16 kHz band,
  // measured on speech by cross-correlation (7 ms).
  std::size_t delay_samples() const override { return 336; }
  std::string_view name() const override { return "webrtc-audio-processing"; }

 private:
  std::unique_ptr<webrtc::AudioProcessing> apm_;
  webrtc::StreamConfig config_;
};

}  // namespace

std::unique_ptr<NoiseSuppressor> make_noise_suppressor(SuppressorKind kind) {
  switch (kind) {
    case SuppressorKind::Speex: {
      SpeexPreprocessState* state = speex_preprocess_state_init(kSuppressorFrame, 48000);
      return state == nullptr ? nullptr : std::make_unique<SpeexSuppressor>(state);
    }
    case SuppressorKind::Webrtc:
      return WebrtcSuppressor::create();
  }
  return nullptr;
}

std::unique_ptr<NoiseSuppressor> make_noise_suppressor() {
  return make_noise_suppressor(SuppressorKind::Webrtc);
}

}  // namespace squadcomm
