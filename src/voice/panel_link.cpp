/*
 * Hosts the loopback link through which a running game's own voice panel talks to the launcher.
 * `open_panel_link` makes a fresh token on each game start. The first time, it also binds a
 * listener on a free port and starts the thread running `game_panel_ipc`, which accepts this
 * user's loopback connections, caps them at `kMaxPanelSessions` and serves each on its own thread.
 * The link record, the listener thread and the sessions share the token slot, the session counter
 * and the stop flag through shared pointers. Sessions reach the engine only through a weak
 * pointer, via `build_panel_view` and `on_panel_cmd`.
 */
#include "voice/panel_link.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>
#include <thread>
#include <utility>

#include "base/crash.h"
#include "base/hex.h"
#include "base/log.h"
#include "platform/random.h"
#include "platform/thread.h"
#include "voice/executor.h"
#include "voice/handle.h"
#include "voice/link_views.h"
#include "voice/pump.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"

namespace vantor {

GamePanelLink::~GamePanelLink() {
  // A record whose listener thread never started, or one never filled in, has no stop flag and
  // nothing to wake.
  if (!stop) return;
  stop->store(true);
  // Wakes the listener from its wait for a connection; it sees the flag and ends.
  (void)platform::LoopbackStream::connect(port, std::chrono::milliseconds(200));
}

namespace voice {

namespace {

// Waits for games' panels of this user's until `stop` is set, one session thread each, four at
// most.
void game_panel_ipc(platform::LoopbackListener listener, const std::shared_ptr<std::atomic<bool>>& stop,
                    const std::shared_ptr<std::atomic<unsigned>>& sessions,
                    const std::shared_ptr<squadcomm::PanelTokenSlot>& token, const PanelCallbacks& callbacks,
                    const ThreadSpawner& spawn) {
  platform::set_current_thread_name("squadcomm-ipc");
  for (;;) {
    auto connection = listener.accept();
    // Stop is checked right after accept, because the destructor's wake-up connection is what
    // makes accept return; that connection is dropped unserved.
    if (stop->load()) return;  // the connection, if any, and the listener close here
    if (!connection) continue;
    const auto peer = connection->peer_address();
    // A connection whose peer address can't be read is dropped, like any peer outside loopback.
    if (!peer || !is_panel_peer(*peer)) continue;
    // Another user's program is closed unread, before it can hold one of the places.
    if (!connection->peer_is_this_user()) continue;
    // Checking and then adding are two steps, but only this thread adds and sessions only
    // subtract, so the count never passes the cap.
    if (sessions->load() >= kMaxPanelSessions) continue;
    sessions->fetch_add(1);
    auto socket = std::make_shared<platform::LoopbackStream>(std::move(*connection));
    // The lambda copies the shared pointers, so the socket, flag, counter and token outlive this
    // loop turn and even the link record.
    const bool started = spawn([socket, stop, sessions, token, callbacks] {
      platform::set_current_thread_name("squadcomm-ipc-game");
      // How the session ended is the session's business: a wrong token or a panel that left
      // is no fault of the launcher's. A bug in a command or a view ends only this session,
      // which still gives its place back.
      run_thread_body([&] {
        (void)squadcomm::serve_game_session(std::move(*socket), *token, *stop, callbacks.view, callbacks.cmd);
      });
      sessions->fetch_sub(1);
    });
    if (!started) sessions->fetch_sub(1);  // the place goes back; the connection closes
  }
}

EnvironmentPairs pairs(std::uint16_t port, const std::string& token) {
  return {{"VANTOR_VOICE_IPC", "127.0.0.1:" + std::to_string(port)}, {"VANTOR_VOICE_TOKEN", token}};
}

EnvironmentPairs no_link(const std::string& error) {
  // No pairs at all: the game then starts without either variable.
  log_warn("team voice: no link for the game's panel (" + error + ")");
  return {};
}

}  // namespace

bool spawn_detached(std::function<void()> body) {
  try {
    // std::thread throws std::system_error when the system can't make a thread, and that becomes
    // false; detached, the thread is never joined.
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool is_panel_peer(const platform::PeerAddress& peer) {
  if (!peer.v6) return peer.bytes[0] == 127;
  constexpr std::array<std::uint8_t, 16> kIpv6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return peer.bytes == kIpv6Loopback;
}

std::expected<std::string, std::error_code> random_link_token() {
  std::array<std::uint8_t, 32> bytes{};
  // On failure the system's error is passed back and no token exists.
  if (auto filled = platform::system_random(std::as_writable_bytes(std::span(bytes))); !filled) {
    return std::unexpected(filled.error());
  }
  return to_hex(std::span<const std::uint8_t>(bytes));
}

EnvironmentPairs open_panel_link(Guarded<std::shared_ptr<GamePanelLink>>& slot,
                                 const std::function<PanelCallbacks()>& callbacks, const ThreadSpawner& spawn) {
  auto token = random_link_token();
  if (!token) return no_link("no random token (" + token.error().message() + ")");
  register_secret(*token);
  // The slot stays locked until the function returns, so two game starts at once can't both make a
  // listener.
  auto held = slot.lock();
  std::shared_ptr<GamePanelLink>& link = *held;
  if (link) {
    // The link keeps its port, listener and running sessions; only the token in the slot they
    // share changes.
    squadcomm::set_panel_token(*link->token, *token);
    return pairs(link->port, *token);
  }
  auto listener = platform::LoopbackListener::bind_any_port();
  if (!listener) return no_link(listener.error().message());
  const auto port = listener->local_port();
  if (!port) return no_link(port.error().message());

  // The thread gets copies of the record's shared pointers, not the record, so dropping the record
  // only raises the stop flag and wakes the listener.
  auto fresh = std::make_shared<GamePanelLink>();
  fresh->port = *port;
  fresh->token = std::make_shared<squadcomm::PanelTokenSlot>(*token);
  fresh->sessions = std::make_shared<std::atomic<unsigned>>(0);
  fresh->stop = std::make_shared<std::atomic<bool>>(false);
  auto shared_listener = std::make_shared<platform::LoopbackListener>(std::move(*listener));
  const bool started = spawn([shared_listener, stop = fresh->stop, sessions = fresh->sessions,
                              slot_token = fresh->token, callbacks = callbacks(), spawn] {
    run_thread_body([&] { game_panel_ipc(std::move(*shared_listener), stop, sessions, slot_token, callbacks, spawn); });
  });
  if (!started) {
    // With the flag gone, the record's destructor makes no wake-up connection when `fresh` is
    // dropped.
    fresh->stop.reset();  // nothing to wake
    return no_link(std::make_error_code(std::errc::resource_unavailable_try_again).message());
  }
  log_info("team voice: the game's panel can link at 127.0.0.1:" + std::to_string(*port));
  // The slot takes the link only once its thread runs; after any earlier failure it stays empty,
  // and the next game start tries again.
  link = fresh;
  return pairs(fresh->port, *token);
}

EnvironmentPairs start_game_panel_link(const std::shared_ptr<Engine>& engine) {
  return open_panel_link(engine->panel_link, [weak = std::weak_ptr<Engine>(engine)] {
    return PanelCallbacks{
        .view = [weak] { return build_panel_view(weak); },
        .cmd = [weak](const squadcomm::Cmd& command) { on_panel_cmd(weak, command); },
    };
  });
}

void on_panel_cmd(const std::weak_ptr<Engine>& engine, const squadcomm::Cmd& command) {
  const std::shared_ptr<Engine> strong = engine.lock();
  if (!strong) return;
  run_voice_cmd(strong, command);
}

squadcomm::PanelView build_panel_view(const std::weak_ptr<Engine>& engine) {
  const std::shared_ptr<Engine> strong = engine.lock();
  if (!strong) return squadcomm::PanelView{};
  // Events are pumped before the snapshot is taken, so the view includes them.
  pump_voice_events(strong, voice_part(*strong)->panel_open.load());
  const std::int64_t me =
      strong->state.with([](const EngineState& state) { return state.account ? state.account->id : 0; });
  // The steady clock gives the monotonic `now` that retrying links count their seconds against.
  return panel_view_from_snapshot(voice_snapshot(*strong), me, std::chrono::steady_clock::now());
}

}  // namespace voice
}  // namespace vantor
