/*
 * Tests the sign-in calls. parse_token_answer and parse_user read JSON into token answers and User
 * values, clamping some fields and falling back to defaults for others. api_login, api_me,
 * api_refresh, api_two_factor, api_handoff and api_logout send requests to a FakeService, and the
 * tests compare the recorded bodies and headers exactly. One test also checks that secrets passed
 * to log_info do not reach the log.
 */
#include "core/service/auth.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "support/fake_service.h"
#include "support/printers.h"

namespace vantor {
namespace auth_test {

// Parses test JSON; value() throws on bad text, which fails the test.
json::Value parse(std::string_view text) {
  return json::parse_strict(text).value();
}

TEST(ParseTokenAnswer, LifetimeAndTokens) {
  struct Case {
    const char* name;
    const char* expires;  // spliced into the answer; nullptr leaves the field out
    std::int64_t expires_in;
  };
  // expires_in is clamped to 30..86400 seconds, so 5 and -1 rise to 30 and 100000 falls to 86400.
  // A missing, fractional or quoted value gives 900.
  const Case cases[] = {
      {"tiny", "5", 30},         {"huge", "100000", 86400}, {"fraction", "3600.5", 900},
      {"missing", nullptr, 900}, {"negative", "-1", 30},    {"text", "\"60\"", 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = R"({"access":"acc-000001","refresh":"ref-000001")";
    if (c.expires != nullptr) text += std::string(R"(,"expires_in":)") + c.expires;
    text += "}";
    auto answer = parse_token_answer(parse(text));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->expires_in, c.expires_in);
  }
  // An empty refresh token counts as no tokens, and so does an answer that is not an object.
  EXPECT_EQ(parse_token_answer(parse(R"({"access":"acc-000001","refresh":""})")).error(),
            ApiError::message("the API's sign-in answer has no tokens"));
  EXPECT_EQ(parse_token_answer(parse("null")).error(), ApiError::message("the API's sign-in answer has no tokens"));
}

TEST(ParseUser, FieldsAndDeletion) {
  // The name is cut to 40 characters and the string 'yes' for verified reads as true. deletion is
  // read beside user: nested inside user it is ignored. When user is not an object, the result is
  // the default User even with a deletion record.
  const User u = parse_user(parse(R"({"user":{"id":7,"name":")" + std::string(50, 'n') +
                                  R"(","verified":"yes"},"deletion":{"at":1700000000}})"));
  EXPECT_EQ(u, (User{.id = 7, .name = std::string(40, 'n'), .verified = true, .deletion_at = 1700000000}));
  EXPECT_EQ(parse_user(parse(R"({"user":{"id":7,"verified":false,"deletion":{"at":5}}})")),
            (User{.id = 7, .verified = false}));
  EXPECT_EQ(parse_user(parse(R"({"user":[1],"deletion":{"at":0}})")), User{});
}

class AuthCallTest : public ::testing::Test {
 protected:
  test::FakeService svc;
  ApiClient client{test::trusting_agent(), svc.base_url()};
};

TEST_F(AuthCallTest, SignInSendsTheBodyAndKeepsSecretsOutOfTheLog) {
  svc.answer_json("POST", "/v1/auth/login", 200,
                  {{"access", "eyAccess-9f8e7d6c5b4a"},
                   {"refresh", "refresh-1a2b3c4d5e6f"},
                   {"expires_in", 600},
                   {"user", {{"id", 42}, {"name", "Mira"}}}});
  auto answer = api_login(client, "mira@example.test", "correct horse battery", std::nullopt);
  ASSERT_TRUE(answer) << answer.error().describe();
  EXPECT_EQ(answer->user.id, 42);
  EXPECT_EQ(answer->expires_in, 600);
  auto with_device = api_login(client, "mira", "correct horse battery", std::string("device-token-77"));
  ASSERT_TRUE(with_device);

  const auto seen = svc.requests_to("/v1/auth/login");
  ASSERT_EQ(seen.size(), 2u);
  // Bodies are compact JSON with sorted keys, and remember is true in both requests; device_token
  // is sent only when given.
  EXPECT_EQ(seen[0].body, R"({"login":"mira@example.test","password":"correct horse battery","remember":true})");
  EXPECT_EQ(seen[1].body,
            R"({"device_token":"device-token-77","login":"mira","password":"correct horse battery","remember":true})");

  // Whatever a careless line might print, the log keeps none of the secrets.
  log_info("sent " + seen[0].body + " and got " + answer->access + " / " + answer->refresh +
           "; the player typed correct horse battery and device-token-77");
  // Reads up to the last MiB of the log; none of the four secrets may appear there.
  const std::string log = read_log_tail(1 << 20);
  for (const char* secret :
       {"correct horse battery", "eyAccess-9f8e7d6c5b4a", "refresh-1a2b3c4d5e6f", "device-token-77"}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(log.find(secret), std::string::npos);
  }
}

TEST_F(AuthCallTest, AccountRenewalSecondFactorHandoffAndSignOut) {
  svc.answer_json("GET", "/v1/me", 200, {{"user", {{"id", 0}}}});
  // An id of 0 counts as no account.
  EXPECT_EQ(api_me(client, "access-token-1").error(), ApiError::message("the API's answer has no account"));
  // Calls made with an access token send it as a Bearer header.
  EXPECT_EQ(svc.requests_to("/v1/me").back().header("Authorization"), "Bearer access-token-1");

  svc.answer_json("POST", "/v1/auth/refresh", 200, {{"access", "a-renewed-1"}, {"refresh", "r-renewed-1"}});
  EXPECT_EQ(api_refresh(client, "r-old-000001")->refresh, "r-renewed-1");
  // Refresh sends the old refresh token as its only field.
  EXPECT_EQ(svc.requests_to("/v1/auth/refresh").back().body, R"({"refresh":"r-old-000001"})");

  svc.answer_json(
      "POST", "/v1/auth/two-factor", 200,
      {{"access", "a-2fa-00001"}, {"refresh", "r-2fa-00001"}, {"device_token", ""}, {"backup_codes_left", 150}});
  auto second = api_two_factor(client, "ticket-0001", "123456", true, "Desk PC");
  ASSERT_TRUE(second) << second.error().describe();
  // An empty device_token reads as absent, and a backup count of 150 is clamped to 99.
  EXPECT_EQ(second->device_token, std::nullopt);
  EXPECT_EQ(second->backup_codes_left, 99);
  EXPECT_EQ(svc.requests_to("/v1/auth/two-factor").back().body,
            R"({"code":"123456","device_name":"Desk PC","ticket":"ticket-0001","trust_device":true})");
  // A backup count given as a float, even 2.0, reads as absent.
  svc.answer_json("POST", "/v1/auth/two-factor", 200,
                  {{"access", "a-2fa-00001"}, {"refresh", "r-2fa-00001"}, {"backup_codes_left", 2.0}});
  EXPECT_EQ(api_two_factor(client, "ticket-0001", "123456", false, "Desk PC")->backup_codes_left, std::nullopt);
  // device_name is sent only when trust_device is true.
  EXPECT_EQ(svc.requests_to("/v1/auth/two-factor").back().body,
            R"({"code":"123456","ticket":"ticket-0001","trust_device":false})");

  svc.answer_json("POST", "/v1/auth/handoff", 200, {{"token", ""}});
  // An empty handoff token is an error, not a value.
  EXPECT_EQ(api_handoff(client, "r-renewed-1").error(), ApiError::message("the API's handoff answer has no token"));
  svc.answer_json("POST", "/v1/auth/handoff", 200, {{"token", "game-token-1"}});
  EXPECT_EQ(api_handoff(client, "r-renewed-1"), "game-token-1");

  svc.answer("POST", "/v1/auth/logout", 204, "");
  // Logout succeeds on a 204 with an empty body and otherwise returns the answer's error code.
  EXPECT_TRUE(api_logout(client, "r-renewed-1"));
  svc.answer("POST", "/v1/auth/logout", 401, R"({"error":"session_expired"})");
  EXPECT_EQ(api_logout(client, "r-renewed-1").error().code, "session_expired");
}

}  // namespace auth_test
}  // namespace vantor
