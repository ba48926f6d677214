#pragma once

// The engine's voice slots. Team voice fills them the first time it is needed; until then the
// handle and the game-panel link are absent and the voice data is empty.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantor {

class Engine;

// The listener through which the running game's voice panel links to the launcher.
struct GamePanelLink;

// Team voice's part of the engine: the voice handle, the launcher's voice data and the panel
// flag. It lives with team voice, above the engine, which only holds it and stops it.
class VoiceSide {
 public:
  VoiceSide() = default;
  VoiceSide(const VoiceSide&) = delete;
  VoiceSide& operator=(const VoiceSide&) = delete;
  virtual ~VoiceSide() = default;
  // Closes every voice link and stops the audio thread; starts nothing.
  virtual void shutdown() = 0;
};

// Stops team voice when the launcher closes: closes every voice link and the audio thread.
// Does nothing when team voice never started.
void shutdown_voice(Engine& engine);

// Opens the game-panel link for a game about to start. The host lives with team voice, above the
// engine, and comes in through the engine's hooks.
using PanelLinkStarter =
    std::function<std::vector<std::pair<std::string, std::string>>(const std::shared_ptr<Engine>& engine)>;

// The environment pairs that let the game about to start link its voice panel to the launcher
// (VANTOR_VOICE_IPC with the listener's loopback address, VANTOR_VOICE_TOKEN with a fresh link
// token); empty when no link could be opened, and the game then starts without it.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> start_game_panel_link(
    const std::shared_ptr<Engine>& engine);

}  // namespace vantor
