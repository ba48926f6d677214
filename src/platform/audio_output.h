#pragma once

// The system's sound devices, out and in. The audio subsystem is started once for the process and
// shared by everything that plays or records sound (the music, the voice devices): each user
// holds an `AudioSystem` reference, and the subsystem stops when the last one goes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_backend.h"

namespace vantor::platform {

class AudioSystem;

// The process's audio subsystem, started at the first call (SDL_AUDIODRIVER picks the driver,
// "dummy" in tests); the error names why it can't start.
[[nodiscard]] std::expected<std::shared_ptr<AudioSystem>, std::string> audio_system();

// A hold on the audio subsystem; only audio_system() makes one.
class AudioSystem {
 public:
  ~AudioSystem();
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

 private:
  AudioSystem() = default;
  friend std::expected<std::shared_ptr<AudioSystem>, std::string> audio_system();
};

// Fills `samples` (interleaved, `channels` per frame, 32-bit float) on the audio thread. It must
// not block: no locks held for long, no disk, no allocation.
using AudioFill = std::function<void(std::span<float> samples)>;

// A stream on the default output device. It starts paused; dropping it closes the device.
class AudioPlayback {
 public:
  virtual ~AudioPlayback() = default;
  virtual void set_paused(bool paused) = 0;
  [[nodiscard]] virtual bool paused() const = 0;
  // The driver's name, for the log.
  [[nodiscard]] virtual std::string driver() const = 0;
};

// Opens the default output device at `rate` frames per second with `channels` channels; `fill`
// supplies the samples. The error is the audio output's own description.
[[nodiscard]] std::expected<std::unique_ptr<AudioPlayback>, std::string> open_default_playback(int rate, int channels,
                                                                                               AudioFill fill);

// ---- Devices by name, both directions (the voice devices) -------------------------------------

// The devices of one direction in the system's order; an entry is empty when its name can't be
// read. The error is the audio layer's description.
[[nodiscard]] std::expected<std::vector<std::optional<std::string>>, std::string> audio_devices(
    AudioDirection direction);

// The configuration of the device at `index` of `audio_devices`.
[[nodiscard]] std::expected<AudioSpec, std::string> audio_device_spec(AudioDirection direction, int index);

// The system's default device of one direction (`DefaultAudioDevice`).
[[nodiscard]] std::expected<std::optional<DefaultAudioDevice>, std::string> default_audio_device(
    AudioDirection direction);

// The system's audio as one device layer; it holds the audio subsystem for its life, so that
// enumerating doesn't start and stop it.
[[nodiscard]] std::unique_ptr<AudioBackend> system_audio_backend();

// Opens the device called `name` (empty: the default device) exactly in `spec`, with buffers of
// `stream_buffer_frames`, and starts it.
[[nodiscard]] std::expected<std::unique_ptr<AudioStream>, std::string> open_audio_stream(AudioDirection direction,
                                                                                         const std::string& name,
                                                                                         const AudioSpec& spec,
                                                                                         AudioBytes bytes);

}  // namespace vantor::platform
