#pragma once

// The check that every relay address passes before anything connects to it or lists it: only
// wss://, or plain ws:// to a loopback host where the caller allows it (test relays).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace squadcomm {

struct RelayAddress {
  std::string host;  // as written, without brackets
  std::string path;  // starts with "/", query included, fragment dropped
  std::uint16_t port = 443;
  bool tls = true;  // wss://

  bool operator==(const RelayAddress&) const = default;
};

enum class PlainLoopback : std::uint8_t {
  Refused,  // wss:// only
  Allowed,  // ws:// too, to localhost, 127.0.0.1 or ::1
};

// The address's parts, or the refusal in short lower-case words ("odd port",
// "plain ws:// is refused; only wss://", ...) for the relay's status line and log.
[[nodiscard]] std::expected<RelayAddress, std::string> check_relay_address(std::string_view address,
                                                                           PlainLoopback loopback);

// The address as the WebSocket request uses it: the host in brackets when it holds ":", the port
// only when it isn't the scheme's default.
[[nodiscard]] std::string relay_url(const RelayAddress& address);

}  // namespace squadcomm
