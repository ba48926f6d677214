/*
 * Tests VoiceTransport, the path the voice package's API calls take through the engine to the fake
 * service. It sends nothing while signed out or once the engine is gone, and renews an expired
 * access token once before resending the body. It turns a failing answer into a VoiceApiError of
 * code and status, logs it on a "team voice" line, and ends the session only when the service
 * refuses it. Tests sign in as account 7 with the first token pair, and renewals_answer makes the
 * refresh call hand out the second.
 */
#include "voice/transport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/session.h"
#include "support/engine_fixture.h"

namespace vantor::test {
namespace transport_test {

using squadcomm::VoiceApiError;

class VoiceTransportTest : public EngineTest {
 protected:
  void SetUp() override { start_engine(); }
  void sign_in() { sign_in_as(7, "access-one", "refresh-one"); }
  // Without this answer a 401 has no renewal to retry with.
  void renewals_answer() {
    service_.answer_json("POST", "/v1/auth/refresh", 200, token_answer(7, "access-two", "refresh-two"));
  }
  // The engine keeps an account only while signed in, so its absence means the session ended.
  bool signed_in() const { return engine_->state.read().account.has_value(); }

  static constexpr const char* kPath = "/v1/voice/servers";
};

TEST_F(VoiceTransportTest, SignedOutSendsNothingAndLogsNothing) {
  // Signed out, the call fails as signed_out with 401 before any request is sent.
  auto answer = make_voice_api(engine_)->request("GET", kPath, std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), (VoiceApiError{"signed_out", 401}));
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(log_lines_with("team voice"), 0);
}

TEST_F(VoiceTransportTest, WithTheEngineGoneNothingIsSentOrLogged) {
  sign_in();
  // An empty weak_ptr stands for an engine already destroyed, which the request reports as network
  // with status 0.
  VoiceTransport transport{std::weak_ptr<Engine>{}};
  auto answer = transport.request("GET", kPath, std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), (VoiceApiError{"network", 0}));
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(log_lines_with("team voice"), 0);
}

// An access token the service no longer takes is renewed once; the body goes out both times.
TEST_F(VoiceTransportTest, A401IsRenewedOnceAndTheSessionStays) {
  sign_in();
  renewals_answer();
  std::atomic<int> calls{0};
  service_.on("POST", "/v1/voice/servers/5/channels", [&](const FakeRequest&, httplib::Response& res) {
    // fetch_add returns the old count, so only the first call gets 401, and the retry with the
    // renewed token gets 200.
    const bool first = calls.fetch_add(1) == 0;
    res.status = first ? 401 : 200;
    res.set_content(first ? R"({"error":"token_expired"})" : R"({"id":9})", "application/json");
  });
  auto answer =
      make_voice_api(engine_)->request("POST", "/v1/voice/servers/5/channels", json::Value{{"name", "lobby"}});
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ((*answer)["id"], 9);
  const auto tries = service_.requests_to("/v1/voice/servers/5/channels");
  ASSERT_EQ(tries.size(), 2u);
  EXPECT_EQ(tries[0].header("Authorization"), "Bearer access-one");
  EXPECT_EQ(tries[1].header("Authorization"), "Bearer access-two");
  // The retry resends the same JSON body, not an empty one.
  EXPECT_EQ(tries[1].body, R"({"name":"lobby"})");
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(log_lines_with("team voice"), 0);
}

// What each failing answer gives the voice package, and whether it ends the session.
TEST_F(VoiceTransportTest, FailuresAreConvertedLoggedAndEndTheSessionOnlyWhenRefused) {
  const json::Value ban = {{"error", "banned"}, {"ban", {{"machine", true}}}};
  struct Case {
    std::string name;
    int status;
    std::string body;
    VoiceApiError expected;
    int tries;
    std::string message;  // the sign-in screen's message when the session ends, else ""
  };
  // tries counts requests per call. A 401 gets one renewal and one retry, while a 403 is not
  // retried. Only token_expired after renewal and banned, under either status, end the session,
  // each with its own message. A 200 whose body isn't JSON becomes network, 0.
  const std::vector<Case> cases = {
      {"401 twice",
       401,
       R"({"error":"token_expired"})",
       {"token_expired", 401},
       2,
       "Your session ended. Sign in again."},
      {"403 banned", 403, ban.dump(), {"banned", 403}, 1, "This computer is banned for good."},
      {"401 banned, twice", 401, ban.dump(), {"banned", 401}, 2, "This computer is banned for good."},
      {"403 not a member", 403, R"({"error":"not_member"})", {"not_member", 403}, 1, ""},
      {"409 with a code", 409, R"({"error":"channel_exists"})", {"channel_exists", 409}, 1, ""},
      {"an answer that isn't JSON", 200, "<html>", {"network", 0}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in();
    renewals_answer();
    // Cleared so each case sees only the message its own failure sets.
    engine_->state.with([](EngineState& s) { s.message.clear(); });
    const std::size_t before = requests_to("/v1/voice/servers/5");
    // The log line is built from the expected error's display text, and exactly one new such line
    // must appear.
    const std::string line = "team voice: DELETE /v1/voice/servers/5: " + squadcomm::display_text(c.expected);
    const int lines_before = log_lines_with(line);
    service_.answer("DELETE", "/v1/voice/servers/5", c.status, c.body);

    auto answer = make_voice_api(engine_)->request("DELETE", "/v1/voice/servers/5", std::nullopt);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_EQ(requests_to("/v1/voice/servers/5") - before, static_cast<std::size_t>(c.tries));
    EXPECT_EQ(log_lines_with(line), lines_before + 1);
    const EngineState s = engine_->state.read();
    // The account is gone exactly when a sign-in message is expected.
    EXPECT_EQ(!s.account, !c.message.empty());
    EXPECT_EQ(s.message, c.message);
  }
}

// The log masks secrets, not words: every failure of the relay-token call keeps its reason and
// status readable.
TEST_F(VoiceTransportTest, TheTokenCallsFailuresKeepTheirReasonInTheLog) {
  sign_in();
  const std::string path = "/v1/voice/servers/100/token";
  // A relay-token call can fail with any of these codes, and each must keep its code and status in
  // the error and the log.
  const std::vector<VoiceApiError> failures = {
      {"no_relay", 409}, {"voice_banned", 403}, {"not_member", 403}, {"not_found", 404}, {"relay_busy", 503},
  };
  for (const VoiceApiError& failure : failures) {
    SCOPED_TRACE(failure.text);
    service_.answer("POST", path, failure.status, json::Value{{"error", failure.text}}.dump());
    auto answer = make_voice_api(engine_)->request("POST", path, std::nullopt);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), failure);
    // Exactly one log line per failure, with the reason readable in it.
    EXPECT_EQ(log_lines_with("team voice: POST " + path + ": " + squadcomm::display_text(failure)), 1);
  }
}

}  // namespace transport_test
}  // namespace vantor::test
