#pragma once

// The voice event pump: once a frame (and before each game-panel view) it follows a change of
// account, starts team voice while its page is in view, turns the client's events and a caught
// push-to-talk key into notices, and reloads stale server data.

#include <memory>
#include <string>

namespace vantor {
class Engine;
}

namespace vantor::voice {

void pump_voice_events(const std::shared_ptr<Engine>& engine, bool in_view);

// The one voice notice line; last writer wins. Asks for a frame.
void set_voice_note(Engine& engine, std::string text, bool error);

// The server-list reload started by the pump has ended. Asks for a frame.
void end_voice_servers_loading(Engine& engine);

}  // namespace vantor::voice
