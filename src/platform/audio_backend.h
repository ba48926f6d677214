#pragma once

// What a user of sound devices speaks without reaching the system's audio: the directions,
// formats and configurations of devices, a running stream, and `AudioBackend`, the device layer
// as one interface. The system's own layer comes from `system_audio_backend` (audio_output.h);
// code that only drives devices takes an `AudioBackend` and loads no sound library itself.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantor::platform {

enum class AudioDirection : std::uint8_t { Capture, Playback };

// The sample formats a stream can run in; `Other` is any format the caller doesn't take.
enum class SampleFormat : std::uint8_t { S16, S32, U16, F32, Other };

// A device's own stream configuration.
struct AudioSpec {
  int rate = 0;
  int channels = 0;
  SampleFormat format = SampleFormat::Other;
  std::string format_name;  // as the audio layer names it ("F32", "U8" ...)
};

// The system's default device of one direction: its name (empty when it has none) and its
// configuration. Nothing when the system has no default device of that direction.
struct DefaultAudioDevice {
  std::string name;
  AudioSpec spec;
};

// Called on the audio thread with one buffer of interleaved samples in the stream's format: to
// read (capture) or to fill (playback). It must not block: no locks held for long, no disk, no
// allocation.
using AudioBytes = std::function<void(std::span<std::byte> bytes)>;

// How much audio a stream's callback takes or gives at a time, in frames at `rate`: 20 ms from a
// microphone, the voice encoder's frame, and 10 ms to speakers, the voice mixer's block. The
// system's default (about 85 ms at 48 kHz) would hand the encoder four or five frames in one
// burst, more than the relay link's small audio queue takes while the machine is busy; these
// hand it one at a time, each as soon as its last sample is in, so a shorter microphone buffer
// would only wake its thread more often (a wake costs more than the callback's own work). The
// speakers' buffer adds its length to what the player hears, so it stays at one mixing block.
// Where a driver runs another period, the system's layer rebuffers to this one.
[[nodiscard]] constexpr int stream_buffer_frames(AudioDirection direction, int rate) {
  const int per_second = direction == AudioDirection::Capture ? 50 : 100;
  return rate > per_second ? rate / per_second : 1;
}

// A running stream on one device; dropping it closes the device.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // True once the stream has stopped on its own (the device went away).
  [[nodiscard]] virtual bool stopped() const = 0;
};

// The device layer, both directions: the system's audio in the program, a scripted one in tests.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // The devices of one direction in the system's order; an entry is empty when its name can't
  // be read.
  [[nodiscard]] virtual std::expected<std::vector<std::optional<std::string>>, std::string> devices(
      AudioDirection direction) = 0;
  // The configuration of the device at `index` of `devices`.
  [[nodiscard]] virtual std::expected<AudioSpec, std::string> device_spec(AudioDirection direction,
                                                                          std::size_t index) = 0;
  // The system's default device; nothing when there is none.
  [[nodiscard]] virtual std::expected<std::optional<DefaultAudioDevice>, std::string> default_device(
      AudioDirection direction) = 0;
  // Opens and starts a stream on the device `name` (empty: the default) in `spec`, whose
  // callback takes or gives `stream_buffer_frames` at a time.
  [[nodiscard]] virtual std::expected<std::unique_ptr<AudioStream>, std::string> open(AudioDirection direction,
                                                                                      const std::string& name,
                                                                                      const AudioSpec& spec,
                                                                                      AudioBytes bytes) = 0;
};

}  // namespace vantor::platform
