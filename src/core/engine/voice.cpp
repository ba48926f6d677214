#include "core/engine/voice.h"

#include <memory>

#include "base/log.h"
#include "core/engine/engine.h"

namespace vantor {

void shutdown_voice(Engine& engine) {
  // Take the handle out of the lock's reach first: stopping the client may take a while.
  std::shared_ptr<VoiceHandle> handle = engine.voice.read();
  if (!handle) return;
  // FIXME: close the voice links and stop the audio thread once the voice client exists.
}

std::vector<std::pair<std::string, std::string>> start_game_panel_link(const std::shared_ptr<Engine>& engine) {
  if (engine->panel_link_starter) return engine->panel_link_starter(engine);
  log_warn("team voice: no link for the game's panel (this launcher was built without team voice)");
  return {};
}

}  // namespace vantor
