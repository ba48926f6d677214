#include "voice/client_callbacks.h"

#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "core/engine/session.h"
#include "squadcomm/client.h"
#include "squadcomm/relay_link.h"
#include "squadcomm/tls.h"
#include "support/engine_fixture.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/test_relay.h"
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

// The launcher's log writes to a file of the test's own while it lives.
class LogFile {
 public:
  explicit LogFile(std::filesystem::path path) : path_(std::move(path)) { open_log_file(path_, LogEcho::Off); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { close_log_file(); }

  [[nodiscard]] std::string text() const { return read_file(path_); }
  // Later calls of `line_with` look only at the lines written from now on.
  void skip_written() { from_ = text().size(); }
  // Waits until a line holds `part`; the line, or "" at the deadline.
  [[nodiscard]] std::string line_with(const std::string& part) const {
    std::string found;
    (void)eventually([&] {
      const std::string lines = text().substr(from_);
      const std::size_t at = lines.find(part);
      if (at == std::string::npos) return false;
      const std::size_t start = lines.rfind('\n', at) + 1;  // npos + 1 is 0
      found = lines.substr(start, lines.find('\n', at) - start);
      return true;
    });
    return found;
  }

 private:
  std::filesystem::path path_;
  std::size_t from_ = 0;
};

// The voice client as team voice starts it, with the launcher's token provider (through the
// authenticated transport) and log sink; links reach the test relay.
class LauncherVoice {
 public:
  explicit LauncherVoice(const std::shared_ptr<Engine>& engine) {
    squadcomm::VoiceOptions options;
    options.token_provider = relay_token_provider(make_voice_api(engine));
    options.log = voice_log_sink();
    options.plain_loopback = squadcomm::PlainLoopback::Allowed;
    options.device_channel = std::make_shared<squadcomm::DeviceChannel>();
    options.tls = squadcomm::tls_config_with_roots(TestRelay::authority_pem());
    client_ = squadcomm::start_voice(std::move(options));
  }
  LauncherVoice(const LauncherVoice&) = delete;
  LauncherVoice& operator=(const LauncherVoice&) = delete;
  ~LauncherVoice() {
    squadcomm::stop_voice(client_);
    (void)eventually([&] { return squadcomm::voice_threads_ended(client_); });
  }

  [[nodiscard]] const squadcomm::Client& client() const { return client_; }

 private:
  squadcomm::Client client_;
};

// The service refuses the voice token once, then gives one: the transport's line, the link's
// back-off line and its reconnect line, as the log file has them, carry the service's code only
// when it is one the launcher knows; a code of random letters shows in none of them, whatever
// shape it has.
TEST_F(VoiceCallbacksTest, AVoiceTokenRefusalReachesTheLogFileOnlyAsACodeTheLauncherKnows) {
  const struct {
    const char* name;
    std::string body;
    std::string code;  // as the log writes it
  } cases[] = {
      {"random_mixed_case", R"({"error":"AbcdEfgh"})", "[redacted]"},
      {"random_letters_and_digits", R"({"error":"a8Fk29xQ"})", "[redacted]"},
      {"camel_case", R"({"error":"NoRelay"})", "[redacted]"},
      {"a_number_at_the_end", R"({"error":"relaybusy2"})", "[redacted]"},
      {"no_relay_online", R"({"error":"no_relay"})", "no_relay"},
      {"in_an_error_object", R"({"error":{"code":"too_many_requests"}})", "too_many_requests"},
      {"no_code_of_its_own", "<html>busy</html>", "http_503"},
  };
  constexpr std::int64_t kServer = 77;
  const std::string path = "/v1/voice/servers/77/token";
  sign_in();
  TestRelay relay;
  relay.add_member("relay-token-of-player", {.uid = 7, .name = "player", .role = TestRelay::Role::kOwner});
  const TempDir dir;
  LogFile log(dir / "logs/launcher.log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.skip_written();
    service_.answer("POST", path, 503, c.body);
    const LauncherVoice voice(engine_);
    squadcomm::open_link(voice.client(), kServer);
    const std::string backoff = log.line_with("WARN team voice: server 77: the voice token: ");
    EXPECT_TRUE(backoff.ends_with(" WARN team voice: server 77: the voice token: " + c.code + " (503); again in 1 s"))
        << backoff;
    service_.answer_json(
        "POST", path, 200,
        json::Value{{"token", "relay-token-of-player"}, {"url", relay.url("/voice")}, {"relay", "eu-1"}});
    squadcomm::refresh_link(voice.client(), kServer);  // RETRY NOW
    const std::string reconnect = log.line_with("INFO team voice: server 77: connected to ");
    EXPECT_TRUE(reconnect.ends_with(
        " INFO team voice: server 77: connected to 127.0.0.1 (retrying after: the voice token (" + c.code + " (503)))"))
        << reconnect;
    const std::string transport = log.line_with("WARN team voice: POST " + path + ": ");
    EXPECT_TRUE(transport.ends_with(": " + c.code + " (503)")) << transport;
    // The lines themselves, for whoever reads the test's report.
    ::testing::Test::RecordProperty(c.name, transport + "\n" + backoff + "\n" + reconnect);
  }
  const std::string all = log.text();
  for (const char* code : {"AbcdEfgh", "a8Fk29xQ", "NoRelay", "relaybusy2"}) {
    EXPECT_EQ(all.find(code), std::string::npos) << code;
  }
}

}  // namespace client_callbacks_test
}  // namespace vantor::test
