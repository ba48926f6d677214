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

// The host's addresses of `family` only, in the order the system resolver gave them (repeats
// removed). Resolution failure: the resolver's own text. None of that family: "no IPv4
// address" / "no IPv6 address".
[[nodiscard]] std::expected<std::vector<SocketAddress>, std::string> filter_addresses_by_family(std::string_view host,
                                                                                                std::uint16_t port,
                                                                                                AddressFamily family);

}  // namespace vantor::platform
