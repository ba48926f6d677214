#pragma once

// One connection to a voice relay: WebSocket over TLS (or over plain TCP to a loopback test
// relay), with the voice token in the address's query.
//
// Nothing here blocks for long unless asked to: a read waits at most 4 ms for a message (only
// `wait_for_link` rests longer, until something happens), a send queues its
// message and pushes out what the socket takes within 4 ms, and what it doesn't take waits in
// the link's own send queue (at most 256 KiB) for a later `write_pending`. A busy socket is not a
// failure; audio that finds it busy is dropped and counted instead of queued, so the relay never
// hears stale voice. Every failure comes back as short lower-case words for the link's status
// line and log ("timed out", "the relay said 403", "secure connection failed (...)"); none of
// them carries the address, whose query holds the token. A relay's close frame comes back as it
// was read (`RelayClose`), since its reason is the relay's own text: `end_words` puts it in words
// for the player or for the log. A failed send's words carry it only the log's way.
//
// A `RelayLink` belongs to the one thread that uses it (a link thread or a probe thread) and is
// not safe to share. Dropping it closes the socket at once; `close_link` first says goodbye.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "squadcomm/relay_address.h"
#include "squadcomm/tls.h"
#include "squadcomm/words_for.h"

namespace squadcomm {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::milliseconds kLinkConnectTimeout{8000};
inline constexpr std::chrono::milliseconds kProbeConnectTimeout{4000};
// How long one read, or one push of queued output, may wait on the socket.
inline constexpr std::chrono::milliseconds kLinkTurnWait{4};
// Audio older than this when its turn to be sent comes is dropped.
inline constexpr std::chrono::milliseconds kMaxAudioAge{40};
inline constexpr std::size_t kMaxMessageBytes = 65536;
inline constexpr std::size_t kMaxQueuedBytes = 262144;

// The send counters of one connection.
struct LinkCounters {
  std::uint64_t sent = 0;     // audio frames handed to the connection
  std::uint64_t late = 0;     // audio frames dropped for age
  std::uint64_t dropped = 0;  // audio frames dropped because the socket was busy
  bool pending = false;       // output is waiting for the socket

  bool operator==(const LinkCounters&) const = default;
};

// One encoded voice frame on its way from the encoder to a relay link.
struct AudioPacket {
  std::vector<std::uint8_t> bytes;  // one Opus packet, at most 1275 bytes
  SteadyTime captured_at;           // right after encoding
  std::uint16_t sequence = 0;
};

// A relay's close frame: its code (0 when the frame had none) and its reason, cleaned and capped
// when it was read. The reason may be anything the relay was sent.
struct RelayClose {
  std::uint16_t code = 0;
  std::string reason;
  bool operator==(const RelayClose&) const = default;
};

// Why a connection ended: the link's own words, or the relay's close frame.
using EndWords = std::variant<std::string, RelayClose>;

// The words as `reader` reads them. A close frame is "the relay closed the socket", with
// " (code {})", or " (code {}: {})" and its reason: as it came for the player, and for the log
// only as `vantor::server_words_for_log` leaves it.
[[nodiscard]] std::string end_words(const EndWords& words, WordsFor reader);

// What one read gives.
namespace link_read {
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Binary {
  std::vector<std::uint8_t> bytes;
  bool operator==(const Binary&) const = default;
};
struct Nothing {  // no message within the read's wait
  bool operator==(const Nothing&) const = default;
};
struct Control {  // a ping, pong or close frame arrived; pings are answered by the link itself
  bool operator==(const Control&) const = default;
};
struct Ended {  // the connection is finished; `words` say why
  EndWords words;
  bool operator==(const Ended&) const = default;
};
}  // namespace link_read

using LinkRead =
    std::variant<link_read::Text, link_read::Binary, link_read::Nothing, link_read::Control, link_read::Ended>;

class RelayLink {
 public:
  class Impl;
  explicit RelayLink(std::unique_ptr<Impl> impl);
  RelayLink(RelayLink&&) noexcept;
  RelayLink& operator=(RelayLink&&) noexcept;
  ~RelayLink();

  [[nodiscard]] Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The url with "token=" and the percent-encoded token added to its query, or unchanged when it
// already holds "token=" anywhere.
[[nodiscard]] std::string add_token_to_url(std::string_view url, std::string_view token);

// Checks the address, resolves it, connects (at most the first six addresses, each within
// `timeout`), then the TLS handshake (chain and host name checked) and the WebSocket upgrade,
// each within `timeout`.
[[nodiscard]] std::expected<RelayLink, std::string> connect_relay(std::string_view url, PlainLoopback loopback,
                                                                  const TlsConfigRef& tls,
                                                                  std::chrono::milliseconds timeout);

// One message, or `Nothing` after at most 4 ms.
[[nodiscard]] LinkRead read_link_message(RelayLink& link);
// One message that has already arrived, or `Nothing`; never waits.
[[nodiscard]] LinkRead take_link_message(RelayLink& link);

// Sleeps until there is something to read (a message, a control frame, the end of the
// connection), a send fails, the link's waker rings, or `deadline`, whichever comes first.
// Queued output keeps going out meanwhile. This is how a link with nothing to do rests without
// turning: the one wait covers the socket, the other threads and the next timed duty.
void wait_for_link(RelayLink& link, SteadyTime deadline);

// A function any thread may call to end the link's current or next `wait_for_link` early. It may
// be kept beyond the link's life: once the link is gone it does nothing.
[[nodiscard]] std::function<void()> link_waker(RelayLink& link);

// Each send queues one message, then `write_pending`. An error ends the connection. What has
// already arrived is read first (and waits for `read_link_message`), so that a relay's last
// words are not lost to a write failing against the end of the connection that followed them.
[[nodiscard]] std::expected<void, std::string> send_link_message(RelayLink& link, LinkCounters& counters,
                                                                 std::string_view text);
[[nodiscard]] std::expected<void, std::string> send_binary_message(RelayLink& link, LinkCounters& counters,
                                                                   std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<void, std::string> send_ping(RelayLink& link, LinkCounters& counters);

// Sends the packet as an audio frame unless it is older than 40 ms at `now` (`late`) or the
// socket is still busy with earlier output (`dropped`). True when it was sent.
[[nodiscard]] std::expected<bool, std::string> send_audio_packet(RelayLink& link, LinkCounters& counters,
                                                                 const AudioPacket& packet, SteadyTime now);

// Pushes queued output to the socket for at most 4 ms; `pending` tells whether some is left.
[[nodiscard]] std::expected<void, std::string> write_pending(RelayLink& link, LinkCounters& counters);

// Sends a close frame without code (and, over TLS, the close notification), waiting a moment for
// them to go out, then closes the socket. Errors are ignored.
void close_link(RelayLink& link);

// The text of a result, or an empty text when it holds an error.
template <class E>
[[nodiscard]] std::string ok_text_or_empty(const std::expected<std::string, E>& result) {
  return result ? *result : std::string();
}

}  // namespace squadcomm
