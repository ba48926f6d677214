#pragma once

// Name resolution restricted to one address family: the resolver behind the HTTPS agent's
// IPv4-only and IPv6-only forms.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::platform {

enum class AddressFamily { V4, V6 };

struct SocketAddress {
  AddressFamily family = AddressFamily::V4;
  std::string ip;  // numeric form, without brackets ("127.0.0.1", "::1")
  std::uint16_t port = 0;
  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// Why no address came back. Callers branch on `kind`; `text` is for the log and the player.
struct ResolveError {
  enum class Kind : std::uint8_t {
    NotResolved,   // the resolver failed: `text` is its own words
    NoSuchFamily,  // the host resolved, but to no address of the wanted family
  };
  Kind kind = Kind::NotResolved;
  std::string text;  // NoSuchFamily: "no IPv4 address" / "no IPv6 address"
};

// The host's addresses of `family` only, in the order the system resolver gave them (repeats
// removed).
[[nodiscard]] std::expected<std::vector<SocketAddress>, ResolveError> filter_addresses_by_family(std::string_view host,
                                                                                                 std::uint16_t port,
                                                                                                 AddressFamily family);

}  // namespace vantor::platform
