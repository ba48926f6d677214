/*
 * Checks an address as text: at most 2048 bytes, no Unicode spaces or control characters, the
 * https scheme (or http to a loopback host when allowed), and a host with no '@' or '\' in its
 * authority.
 */
#include "base/address_check.h"

#include <string>

#include "base/ascii.h"
#include "base/utf8.h"

namespace vantor {

std::expected<void, std::string> check_https_address(std::string_view address, LoopbackHttp loopback) {
  if (address.size() > 2048) return std::unexpected("too long");
  for (std::size_t pos = 0; pos < address.size();) {
    const char32_t c = decode_utf8(address, pos);
    if (is_unicode_space(c) || is_control_char(c)) return std::unexpected("contains spaces or control characters");
  }
  const std::size_t sep = address.find("://");
  if (sep == std::string_view::npos) return std::unexpected("not an https:// address");
  const std::string_view scheme = address.substr(0, sep);
  std::string_view authority = address.substr(sep + 3);
  // The authority ends at the first '/', '?' or '#'.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find_first_of("@\\") != std::string_view::npos) return std::unexpected("odd host");

  std::string_view host;
  // A bracketed IPv6 host: "[::1]:8080" gives "::1".
  if (authority.starts_with('[')) {
    host = authority.substr(1);
    host = host.substr(0, host.find(']'));
  } else {
    // Otherwise the host runs up to the last colon: "example.org:443" gives "example.org".
    host = authority.substr(0, authority.rfind(':'));
  }
  if (authority.empty() || host.empty()) return std::unexpected("no host");

  if (equals_ascii_nocase(scheme, "http")) {
    // Compared exactly, so "LOCALHOST" is not taken as loopback.
    const bool loopback_host = host == "localhost" || host == "127.0.0.1" || host == "::1";
    if (loopback == LoopbackHttp::Allowed && loopback_host) return {};
    return std::unexpected("plain http is refused; only https");
  }
  if (!equals_ascii_nocase(scheme, "https")) return std::unexpected("not an https:// address");
  return {};
}

}  // namespace vantor
