#pragma once

// The launcher's theme: played in an endless loop on the default sound output by a thread of
// its own named "music". The window only hands the wanted volume to a `MusicHandle` each frame;
// changes travel over a channel to the thread, which fades towards each new volume in steps of
// 1/30, opens the sound device when the volume first rises above 0 and pauses while it is 0.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "ui/shell/volume_channel.h"

namespace vantor::ui {

// The window's hold on the background music.
class MusicHandle {
 public:
  virtual ~MusicHandle() = default;
  // 0.0 (silent) to 1.0; only changes reach the player.
  virtual void set_volume(float volume) = 0;
};

// Where the music thread plays: the theme on a sound device, started paused.
class MusicOutput {
 public:
  virtual ~MusicOutput() = default;
  // A linear gain on the theme's samples.
  virtual void set_volume(float volume) = 0;
  virtual void set_paused(bool paused) = 0;
  [[nodiscard]] virtual bool paused() const = 0;
};
// Opens the output; the error says why there is no sound ("the theme doesn't decode: …" when
// the theme is at fault).
using OpenMusicOutput = std::function<std::expected<std::unique_ptr<MusicOutput>, std::string>()>;

// The embedded theme on the system's default sound device.
[[nodiscard]] std::expected<std::unique_ptr<MusicOutput>, std::string> open_theme_output();

// True when VANTOR_NO_MUSIC, else VUZIZU_NO_MUSIC, is set to valid UTF-8 that is neither empty
// nor exactly "0".
[[nodiscard]] bool music_disabled(const platform::EnvLookup& env);

// The music thread's body: returns when the channel closes or the output fails.
void music_thread(VolumeReceiver volumes, const OpenMusicOutput& open_output);

// The handle over `sender` (none: every volume is ignored). Tests hand in their own channel.
[[nodiscard]] std::unique_ptr<MusicHandle> music_handle(std::optional<VolumeSender> sender);

// Starts the music thread playing into `open_output`'s output, or gives a silent handle when the
// environment switches music off. Dropping the handle closes the channel and waits a short
// while for the thread to stop its sound.
[[nodiscard]] std::unique_ptr<MusicHandle> start_music(const platform::EnvLookup& env, OpenMusicOutput open_output);
// The process environment and the theme on the default sound device.
[[nodiscard]] std::unique_ptr<MusicHandle> start_music();

}  // namespace vantor::ui
