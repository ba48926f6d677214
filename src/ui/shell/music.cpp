#include "ui/shell/music.h"

namespace vantor::ui {

// FIXME: the music player; until then the window runs silent.
std::unique_ptr<MusicHandle> start_music() {
  return nullptr;
}

}  // namespace vantor::ui
