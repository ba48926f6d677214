/*
 * Resolves a host through getaddrinfo over both families, then keeps only the wanted family's
 * addresses as numeric text, in resolver order with duplicates dropped. An empty result is
 * reported as NoSuchFamily rather than as a resolver failure.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/resolve.h"

namespace vantor::platform {

std::expected<std::vector<SocketAddress>, ResolveError> filter_addresses_by_family(std::string_view host,
                                                                                   std::uint16_t port,
                                                                                   AddressFamily family) {
  addrinfo hints{};
  // Both families are asked for, so a host that resolves only to the other family yields
  // NoSuchFamily, not the resolver's own error.
  hints.ai_family = AF_UNSPEC;
  // SOCK_STREAM keeps one entry per address instead of one per socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string name(host);
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &list); rc != 0) {
    return std::unexpected(ResolveError{.kind = ResolveError::Kind::NotResolved, .text = gai_strerror(rc)});
  }
  std::vector<SocketAddress> out;
  const int wanted = family == AddressFamily::V4 ? AF_INET : AF_INET6;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != wanted) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = wanted == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr);
    // An address that can't be written as text is skipped rather than failing the whole lookup.
    if (inet_ntop(wanted, raw, text, sizeof text) == nullptr) continue;
    SocketAddress addr{.family = family, .ip = text, .port = port};
    // Equality covers family, ip and port, so an address listed twice is kept once, at its first
    // place.
    if (std::find(out.begin(), out.end(), addr) == out.end()) out.push_back(std::move(addr));
  }
  freeaddrinfo(list);
  if (out.empty()) {
    return std::unexpected(ResolveError{.kind = ResolveError::Kind::NoSuchFamily,
                                        .text = family == AddressFamily::V4 ? "no IPv4 address" : "no IPv6 address"});
  }
  return out;
}

}  // namespace vantor::platform
