#include "core/engine/voice.h"

#include <memory>

#include "base/log.h"
#include "core/engine/engine.h"

namespace vantor {

void shutdown_voice(Engine& engine) {
  // Take the part out of the lock's reach first: stopping the client may take a while.
  const std::shared_ptr<VoiceSide> side = engine.voice.read();
  if (side) side->shutdown();
}

std::vector<std::pair<std::string, std::string>> start_game_panel_link(const std::shared_ptr<Engine>& engine) {
  if (engine->panel_link_starter) return engine->panel_link_starter(engine);
  log_warn("team voice: no link for the game's panel (this launcher was built without team voice)");
  return {};
}

}  // namespace vantor
