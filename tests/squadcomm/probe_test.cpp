#include "squadcomm/probe.h"

#include <gtest/gtest.h>

#include "support/test_relay.h"

namespace squadcomm {
namespace probe_test {

using vantor::test::TestRelay;

RelayInfo relay_at(std::string id, std::string ping) {
  return RelayInfo{.id = std::move(id), .ping = std::move(ping)};
}

TEST(ProbeRelays, NoRelaysNoResults) {
  EXPECT_TRUE(probe_relays({}, PlainLoopback::Refused).empty());
}

// All probes run at once, so this whole table takes about as long as its slowest relay (2 s
// without an answer).
TEST(ProbeRelays, SmallestRoundTripPerRelayInInputOrder) {
  TestRelay relay;
  TestRelay plain({.scheme = TestRelay::Scheme::Ws});
  const auto trust = tls_config_with_roots(TestRelay::authority_pem());
  const std::vector<RelayInfo> relays{
      relay_at("slow-then-fast", relay.url("/probe?answers=400,60,300,300")),
      relay_at("silent-after-one", relay.url("/probe?answers=60,x")),
      relay_at("closes-after-one", relay.url("/probe?answers=60&then=close")),
      relay_at("text-only", relay.url("/text-only")),
      relay_at("plain", plain.url("/probe")),
      relay_at("refused", relay.url("/forbidden")),
  };
  const auto pings = probe_relays(relays, PlainLoopback::Refused, trust);
  ASSERT_EQ(pings.size(), relays.size());
  for (std::size_t i = 0; i < relays.size(); ++i) {
    EXPECT_EQ(pings[i].relay, relays[i].id);
  }
  // Each round trip is at least the relay's delay; the smallest wins even when it came second.
  ASSERT_TRUE(pings[0].ms);
  EXPECT_GE(*pings[0].ms, 60u);
  EXPECT_LT(*pings[0].ms, 300u);
  ASSERT_TRUE(pings[1].ms);
  EXPECT_GE(*pings[1].ms, 60u);
  EXPECT_LT(*pings[1].ms, 400u);
  ASSERT_TRUE(pings[2].ms);
  EXPECT_GE(*pings[2].ms, 60u);
  EXPECT_LT(*pings[2].ms, 400u);
  EXPECT_EQ(pings[3].ms, std::nullopt);
  EXPECT_EQ(pings[4].ms, std::nullopt);
  EXPECT_EQ(pings[5].ms, std::nullopt);
}

TEST(ProbeRelays, PlainLoopbackRelayWhenAllowed) {
  TestRelay plain({.scheme = TestRelay::Scheme::Ws});
  const auto ms = probe_relay(plain.url("/probe"), PlainLoopback::Allowed, voice_tls_config());
  ASSERT_TRUE(ms);
  EXPECT_LT(*ms, 1000u);
}

}  // namespace probe_test
}  // namespace squadcomm
