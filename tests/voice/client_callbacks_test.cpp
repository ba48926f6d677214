#include "voice/client_callbacks.h"

#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "core/engine/session.h"
#include "squadcomm/relay_link.h"
#include "support/engine_fixture.h"
#include "voice/transport.h"

namespace vantor::test {
namespace client_callbacks_test {

class VoiceCallbacksTest : public EngineTest {
 protected:
  void SetUp() override { start_engine(); }
  void sign_in() { sign_in_as(7, "access-one", "refresh-launcher-0123"); }
};

TEST_F(VoiceCallbacksTest, TheLogSinkWritesAtTheLevelAsked) {
  const squadcomm::LogSink sink = voice_log_sink();
  sink(true, "voice line one");
  sink(false, "voice line two");
  EXPECT_EQ(log_lines_with("WARN voice line one"), 1);
  EXPECT_EQ(log_lines_with("INFO voice line two"), 1);
}

TEST_F(VoiceCallbacksTest, TheNotifierWakesTheWindow) {
  const int before = wakes_.load();
  voice_notifier (*engine_)();
  EXPECT_EQ(wakes_.load(), before + 1);
}

// Relay tokens come in at every connection attempt; each, as it is and as the relay address
// carries it, stays out of the log without pushing the launcher's refresh token out of the
// list of secrets.
TEST_F(VoiceCallbacksTest, ALogHoldsNoRelayTokenAndStillMasksTheRefreshToken) {
  sign_in();
  // Many more relay tokens than the list of secrets holds.
  for (std::size_t attempt = 0; attempt < 2 * SecretList::kMaxValues; ++attempt) {
    register_relay_token_forms("earlier-relay-token-" + std::to_string(attempt));
  }
  const RelayTokenProvider provider = relay_token_provider(make_voice_api(engine_));
  std::vector<std::string> tokens;
  for (const std::string token : {"relay+tok/1=x y", "relay+tok/2=x y"}) {
    service_.answer_json("POST", "/v1/voice/servers/4/token", 200,
                         json::Value{{"token", token}, {"url", "wss://relay.test/v1"}, {"relay", "eu-1"}});
    auto fetched = provider(4);
    ASSERT_TRUE(fetched) << fetched.error().text;
    ASSERT_EQ(fetched->token, token);
    tokens.push_back(token);
  }
  const std::string newest = tokens.back();
  const std::string address = squadcomm::add_token_to_url("wss://relay.test/v1", newest);
  ASSERT_EQ(address.find(newest), std::string::npos) << "the address should carry the encoded form";
  const std::string encoded = address.substr(address.find("token=") + 6);
  log_warn("voice link to " + address + " with " + newest + " failed");
  log_warn("the relay answered " + encoded);
  log_warn("a sign-in with refresh-launcher-0123 stays masked");

  const std::string log = read_log_tail(64 * 1024);
  EXPECT_EQ(log.find(newest), std::string::npos);
  EXPECT_EQ(log.find(encoded), std::string::npos);
  EXPECT_EQ(log.find("refresh-launcher-0123"), std::string::npos);
  EXPECT_NE(log.find("voice link to wss://relay.test/v1?token=[redacted] with [redacted] failed"), std::string::npos);
  EXPECT_NE(log.find("the relay answered [redacted]"), std::string::npos);
  EXPECT_NE(log.find("a sign-in with [redacted] stays masked"), std::string::npos);
}

}  // namespace client_callbacks_test
}  // namespace vantor::test
