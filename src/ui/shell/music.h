#pragma once

#include <memory>

namespace vantor::ui {

// The window's hold on the background music.
class MusicHandle {
 public:
  virtual ~MusicHandle() = default;
  // 0.0 (silent) to 1.0; only changes reach the player.
  virtual void set_volume(float volume) = 0;
};

// Starts the music, or gives nullptr when music is off.
std::unique_ptr<MusicHandle> start_music();

}  // namespace vantor::ui
