#pragma once

// The launcher's end of one game-panel connection. The panel proves itself with the link token
// that the launcher gave the game at start and protocol version 1; from then on each of its
// lines carries one voice command, which goes to the launcher's command handler, and the
// session sends the launcher's voice state as a panel view whenever its text has changed
// (looked at every 100 ms, and right after each command). A command gets no reply of its own:
// its outcome shows in the views that follow.
//
// The session writes nothing to the log: its result goes to the thread that runs it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "platform/loopback.h"
#include "squadcomm/cmd.h"
#include "squadcomm/ipc_view.h"

namespace squadcomm {

// Each read takes at most this many bytes from the socket.
inline constexpr std::size_t kPanelReadChunk = 16384;
// The most bytes a line may hold while its line feed hasn't arrived.
inline constexpr std::size_t kPanelLineLimit = 4194304;
// The panel's hello must arrive within this time of the connection.
inline constexpr std::chrono::milliseconds kPanelHelloTimeout{5000};
// A view that can't be handed to the socket for this long ends the session.
inline constexpr std::chrono::milliseconds kPanelSendTimeout{2000};
// How long one read waits: the session looks at its stop flag this often.
inline constexpr std::chrono::milliseconds kPanelReceiveTimeout{50};
// How often the session builds a view when no command comes.
inline constexpr std::chrono::milliseconds kPanelViewInterval{100};

// How a link ends on its own terms, besides the socket's own errors (which keep their system
// codes).
enum class LinkError {
  Closed = 1,   // the end of the stream: the panel closed its end ("closed")
  LineTooLong,  // invalid data: "a line over 4 MB"
};

[[nodiscard]] const std::error_category& link_error_category();
[[nodiscard]] std::error_code make_error_code(LinkError error);

// The token that a hello must carry, shared by the listener and every session and replaced at
// each game start. Empty means no token is set, and every hello is denied.
using PanelTokenSlot = vantor::Guarded<std::string>;

// Replaces the slot's token. Sessions already linked stay linked; later hellos need this one.
void set_panel_token(PanelTokenSlot& slot, std::string_view token);

// Called on the session's thread: a fresh view, and one command (run to its end before the
// session takes the next line).
using PanelViewBuilder = std::function<PanelView()>;
using PanelCmdHandler = std::function<void(Cmd)>;

// One read of at most kPanelReadChunk bytes appended to `buffer`, then every complete line cut
// from its front, in order, without its line feed (a carriage return before it stays) and with
// malformed UTF-8 replaced by U+FFFD. A read that waited out the socket's time-out gives no
// lines. Fails with LinkError::Closed when the panel closed its end, LinkError::LineTooLong
// (discarding the lines of that read) when more than kPanelLineLimit bytes are left without a
// line feed, or the socket's error.
//
// `buffer` holds no line feed between calls; it starts empty.
[[nodiscard]] std::expected<std::vector<std::string>, std::error_code> read_lines(
    std::string& buffer, vantor::platform::LoopbackStream& socket);

// Runs the session on the caller's thread until it ends, and closes the socket on every way
// out. Ends with success when the hello doesn't come within kPanelHelloTimeout (nothing is
// sent), when the hello is denied, and when `stop` is seen set (it is looked at only once the
// panel is linked, at least every kPanelReceiveTimeout); with an error when setting the
// socket's time-outs fails, a read fails (LinkError::Closed when the panel left), or the
// welcome or a view can't be sent within kPanelSendTimeout.
//
// The hello's deadline and the view interval are read from `clock`; the socket's own time-outs
// stay real ones, so a clock that doesn't move keeps a silent panel waiting for good.
[[nodiscard]] std::expected<void, std::error_code> serve_game_session(
    vantor::platform::LoopbackStream socket, PanelTokenSlot& token_slot, const std::atomic<bool>& stop,
    const PanelViewBuilder& build_view, const PanelCmdHandler& on_cmd,
    const vantor::Clock& clock = vantor::system_clock());

}  // namespace squadcomm

template <>
struct std::is_error_code_enum<squadcomm::LinkError> : std::true_type {};
