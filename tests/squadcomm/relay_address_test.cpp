/*
 * Tests that check_relay_address parses a relay address or refuses it, and that relay_url prints a
 * parsed address back. Each table case gives an address and a plain-loopback policy, and compares
 * the whole std::expected: either every field of the parsed RelayAddress or the exact refusal
 * text. The relay_url checks print addresses that check_relay_address has already accepted.
 */
#include "squadcomm/relay_address.h"

#include <gtest/gtest.h>

namespace squadcomm {
namespace relay_address_test {

// Some cases break two rules at once. In "too long first", the address has a space and is also
// over length, and only the length refusal is expected, so length is checked before characters.
TEST(CheckRelayAddress, ReadsOrRefusesByTheFirstFailingRule) {
  struct Case {
    const char* name;
    std::string address;
    PlainLoopback loopback;
    // A refusal must match word for word, because the whole std::expected is compared.
    std::expected<RelayAddress, std::string> expected;
  } cases[] = {
      {"capitals and a port", "WSS://Relay.Example:8443/v?x=1#frag", PlainLoopback::Refused,
       RelayAddress{.host = "Relay.Example", .path = "/v?x=1", .port = 8443, .tls = true}},
      {"default port and path", "wss://r.example", PlainLoopback::Refused,
       RelayAddress{.host = "r.example", .path = "/", .port = 443}},
      {"query after the host", "wss://r.example?a=b", PlainLoopback::Refused,
       RelayAddress{.host = "r.example", .path = "/?a=b", .port = 443}},
      {"plus port", "wss://r:+99", PlainLoopback::Refused, RelayAddress{.host = "r", .path = "/", .port = 99}},
      {"bracketed", "wss://[::1]:443/p", PlainLoopback::Refused,
       RelayAddress{.host = "::1", .path = "/p", .port = 443}},
      {"bracketed, junk after", "wss://[::1]x/p", PlainLoopback::Refused,
       RelayAddress{.host = "::1", .path = "/p", .port = 443}},
      {"plain loopback refused", "ws://127.0.0.1:9000", PlainLoopback::Refused,
       std::unexpected("plain ws:// is refused; only wss://")},
      {"plain loopback allowed", "ws://LOCALHOST", PlainLoopback::Allowed,
       RelayAddress{.host = "LOCALHOST", .path = "/", .port = 80, .tls = false}},
      {"plain other host", "ws://10.0.0.1", PlainLoopback::Allowed,
       std::unexpected("plain ws:// is refused; only wss://")},
      {"user part", "wss://me@r", PlainLoopback::Refused, std::unexpected("odd host")},
      {"backslash", "wss://r\\x", PlainLoopback::Refused, std::unexpected("odd host")},
      {"empty authority", "wss:///p", PlainLoopback::Refused, std::unexpected("odd host")},
      {"no closing bracket", "wss://[::1", PlainLoopback::Refused, std::unexpected("odd host")},
      {"port 0", "wss://r:0", PlainLoopback::Refused, std::unexpected("odd port")},
      {"port 65536", "wss://r:65536", PlainLoopback::Refused, std::unexpected("odd port")},
      {"empty port", "wss://r:", PlainLoopback::Refused, std::unexpected("odd port")},
      {"only a port", "wss://:443", PlainLoopback::Refused, std::unexpected("no host")},
      {"https", "https://r", PlainLoopback::Refused, std::unexpected("not a wss:// address")},
      {"no scheme", "r.example", PlainLoopback::Refused, std::unexpected("not a wss:// address")},
      {"tab", "wss://r/\tx", PlainLoopback::Refused, std::unexpected("the address has spaces or control characters")},
      {"no-break space", "wss://r/\u00A0", PlainLoopback::Refused,
       std::unexpected("the address has spaces or control characters")},
      {"too long first", "wss://r/ " + std::string(4090, 'a'), PlainLoopback::Refused,
       std::unexpected("the address is too long")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_relay_address(c.address, c.loopback), c.expected);
  }
  EXPECT_TRUE(check_relay_address("wss://r/" + std::string(4088, 'a'), PlainLoopback::Refused).has_value());
}

TEST(RelayUrl, BracketsHostsWithColonsAndLeavesOutDefaultPorts) {
  // 443 is dropped because it is the default port for wss. A host containing colons is put back in
  // brackets.
  EXPECT_EQ(relay_url(*check_relay_address("wss://[::1]:443/p", PlainLoopback::Refused)), "wss://[::1]/p");
  // A query with no path gains "/" before "?q". The port 81 stays because it is not ws's default.
  EXPECT_EQ(relay_url(*check_relay_address("ws://localhost:81?q", PlainLoopback::Allowed)), "ws://localhost:81/?q");
  // 80 is the default only for ws, so it is kept under wss. The host keeps its capitals.
  EXPECT_EQ(relay_url(*check_relay_address("wss://R:80", PlainLoopback::Refused)), "wss://R:80/");
}

}  // namespace relay_address_test
}  // namespace squadcomm
