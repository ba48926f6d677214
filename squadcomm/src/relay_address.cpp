/*
 * Checks a relay address text and splits it into TLS use, host, port and path; relay_url builds
 * the text back from those parts. check_relay_address accepts only the ws and wss schemes, in any
 * letter case. It rejects white space, control characters, '@' and backslashes in the authority.
 * It reads a bracketed host or splits at the last colon, and sets the port to 443 or 80 when none
 * is given. Plain ws is accepted only for a loopback host, and only when the caller allows it.
 * relay_url writes the port out only when it differs from the scheme's default.
 */
#include "squadcomm/relay_address.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/ascii.h"
#include "base/utf8.h"

namespace squadcomm {
namespace {

constexpr std::size_t kMaxAddressBytes = 4096;

bool has_space_or_control(std::string_view text) {
  // Decodes the text as UTF-8 and returns true at the first character at or below U+0020, a
  // control character or any Unicode space.
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = vantor::decode_utf8(text, pos);
    if (c <= 0x20 || vantor::is_control_char(c) || vantor::is_unicode_space(c)) return true;
  }
  return false;
}

// 1 to 65535, one leading "+" allowed.
std::optional<std::uint16_t> read_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Only digits may remain, so from_chars never sees a sign. For example, "+8080" gives 8080,
  // while "0", "" or "65536" give nothing.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::expected<RelayAddress, std::string> check_relay_address(std::string_view address, PlainLoopback loopback) {
  if (address.size() > kMaxAddressBytes) return std::unexpected("the address is too long");
  if (has_space_or_control(address)) return std::unexpected("the address has spaces or control characters");
  const std::size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::unexpected("not a wss:// address");
  const std::string_view scheme = address.substr(0, scheme_end);
  RelayAddress out;
  if (vantor::equals_ascii_nocase(scheme, "wss")) {
    out.tls = true;
  } else if (vantor::equals_ascii_nocase(scheme, "ws")) {
    out.tls = false;
  } else {
    return std::unexpected("not a wss:// address");
  }
  const std::string_view rest = address.substr(scheme_end + 3);
  // The authority ends at the first '/', '?' or '#', or at the end of the text.
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  if (authority.empty() || authority.find_first_of("@\\") != std::string_view::npos) {
    return std::unexpected("odd host");
  }

  std::string_view host;
  std::optional<std::string_view> port_text;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected("odd host");
    host = authority.substr(1, close - 1);
    if (authority.substr(close + 1).starts_with(':')) port_text = authority.substr(close + 2);
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  } else {
    host = authority;
  }
  // The default port applies only when no port text was found; port text that is present but
  // unreadable is refused.
  out.port = out.tls ? 443 : 80;
  if (port_text) {
    const auto port = read_port(*port_text);
    if (!port) return std::unexpected("odd port");
    out.port = *port;
  }
  if (host.empty()) return std::unexpected("no host");
  if (!out.tls) {
    const bool loopback_host = vantor::equals_ascii_nocase(host, "localhost") || host == "127.0.0.1" || host == "::1";
    if (loopback != PlainLoopback::Allowed || !loopback_host) {
      return std::unexpected("plain ws:// is refused; only wss://");
    }
  }
  out.host = std::string(host);
  std::string_view path = rest.substr(authority_end);
  // The fragment is dropped, the query stays in the path, and an empty path becomes "/".
  path = path.substr(0, path.find('#'));
  out.path = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  return out;
}

std::string relay_url(const RelayAddress& address) {
  std::string url = address.tls ? "wss://" : "ws://";
  // A host containing a colon is put back in brackets, matching the form check_relay_address
  // reads.
  const bool bracketed = address.host.find(':') != std::string::npos;
  if (bracketed) url += '[';
  url += address.host;
  if (bracketed) url += ']';
  if (address.port != (address.tls ? 443 : 80)) {
    url += ':';
    url += std::to_string(address.port);
  }
  url += address.path;
  return url;
}

}  // namespace squadcomm
