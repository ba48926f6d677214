#pragma once

// The host of the game-panel link: the running game's own voice panel connects to a listener on
// the loopback address, proves itself with the token the launcher put in the game's
// environment, then sends voice commands and receives views of the launcher's team voice. The
// listener and its thread are made at the first game start and live until the engine goes;
// every later game start only replaces the token.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "base/guarded.h"
#include "core/engine/engine.h"
#include "core/game/game_start.h"
#include "platform/loopback.h"
#include "squadcomm/ipc_session.h"

namespace vantor {

// Kept in the engine's panel-link slot. Dropping it stops the listener and, as each next looks
// at the flag, every session.
struct GamePanelLink {
  std::uint16_t port = 0;  // on 127.0.0.1
  std::shared_ptr<squadcomm::PanelTokenSlot> token;
  std::shared_ptr<std::atomic<unsigned>> sessions;
  std::shared_ptr<std::atomic<bool>> stop;

  GamePanelLink() = default;
  GamePanelLink(const GamePanelLink&) = delete;
  GamePanelLink& operator=(const GamePanelLink&) = delete;
  ~GamePanelLink();
};

namespace voice {

inline constexpr unsigned kMaxPanelSessions = 4;

// What a session calls on its own thread: the view builder and the command handler.
struct PanelCallbacks {
  squadcomm::PanelViewBuilder view;
  squadcomm::PanelCmdHandler cmd;
};

// Starts `body` on a detached thread of its own; false when the system refuses the thread.
using ThreadSpawner = std::function<bool(std::function<void()> body)>;
[[nodiscard]] bool spawn_detached(std::function<void()> body);

// Only the computer itself may link: IPv4 127.0.0.0/8 and the IPv6 address ::1 (an IPv4 address
// mapped into IPv6 is not served).
[[nodiscard]] bool is_panel_peer(const platform::PeerAddress& peer);

// 64 lower-case hexadecimal digits: 32 bytes of the system's random generator.
[[nodiscard]] std::expected<std::string, std::error_code> random_link_token();

// Gives the game about to start its link: a new token in `slot`'s link, or a new listener and
// its thread "squadcomm-ipc" when the slot is empty. The pairs are VANTOR_VOICE_IPC
// ("127.0.0.1:port") and VANTOR_VOICE_TOKEN; none when no link could be made (logged).
// `callbacks` is asked once, when the listener is made.
[[nodiscard]] EnvironmentPairs open_panel_link(Guarded<std::shared_ptr<GamePanelLink>>& slot,
                                               const std::function<PanelCallbacks()>& callbacks,
                                               const ThreadSpawner& spawn = spawn_detached);

// The launch job's hook: the link in the engine's slot, with `on_panel_cmd` and
// `build_panel_view` as every session's callbacks.
[[nodiscard]] EnvironmentPairs start_game_panel_link(const std::shared_ptr<Engine>& engine);

// A session's command, carried out on the session's thread; dropped when the engine is gone.
void on_panel_cmd(const std::weak_ptr<Engine>& engine, const squadcomm::Cmd& command);

// A session's view: the voice events pumped (team voice counts as in view while the game's
// panel is open), then the view of the voice data for the signed-in account. The empty view when
// the engine is gone. The callbacks hold the engine only weakly, so that a game's panel never
// keeps a closing launcher's engine alive.
[[nodiscard]] squadcomm::PanelView build_panel_view(const std::weak_ptr<Engine>& engine);

}  // namespace voice
}  // namespace vantor
