#pragma once

// The system's sound output. The audio subsystem is started once for the process and shared by
// everything that plays or records sound (the music, the voice devices): each user holds an
// `AudioSystem` reference, and the subsystem stops when the last one goes.

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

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

}  // namespace vantor::platform
