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

// The launcher's handle on the running voice client.
struct VoiceHandle;
// The listener through which the running game's voice panel links to the launcher.
struct GamePanelLink;

// The launcher's voice data: servers, channels, members, invites and messages.
struct VoiceState {};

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
