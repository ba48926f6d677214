/*
 * Runs the two-factor API calls against a FakeService that returns a canned answer per method and
 * path, then checks what was sent and what came back. The first test goes through each settings
 * call in turn, checking the exact request body, the bearer header and the parsed result. It ends
 * by checking that the secrets that passed through are redacted in log text. The second test
 * checks the sign-in resend call, which carries only a ticket, and that a refused answer keeps its
 * error code and HTTP status.
 */
#include "core/twofactor/calls.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "support/fake_service.h"
#include "support/printers.h"

namespace vantor {
namespace calls_test {

// Each test gets a fresh fake service, and the client points at its base URL.
class TwoFactorCallTest : public ::testing::Test {
 protected:
  // The body and bearer token of the last request to `path`.
  [[nodiscard]] std::string last_body(std::string_view path) const { return svc.requests_to(path).back().body; }
  // Reads the Authorization header of the latest request to path; both helpers take back(), so
  // call them only after a request reached that path.
  [[nodiscard]] std::optional<std::string> last_bearer(std::string_view path) const {
    return svc.requests_to(path).back().header("Authorization");
  }

  // Must stay declared before client: members are initialized in declaration order and client's
  // initializer reads svc.base_url().
  test::FakeService svc;
  ApiClient client{test::trusting_agent(), svc.base_url()};
};

TEST_F(TwoFactorCallTest, SettingsCallsSendTheirBodiesWithTheToken) {
  constexpr const char* kToken = "access-2fa-0001";
  constexpr const char* kSetup = "/v1/me/two-factor/setup";

  // A lower-case key in groups of four comes back upper-cased with the spaces removed.
  svc.answer_json("POST", kSetup, 200, {{"secret", "abcd efgh ijkl mnop"}});
  auto app = api_two_factor_setup(client, kToken, TwoFactorMethod::App, "hunter2-password", std::nullopt);
  ASSERT_TRUE(app) << app.error().describe();
  EXPECT_EQ(std::get<AppSetup>(*app).secret, "ABCDEFGHIJKLMNOP");
  // Bodies are compared as exact text, so key order and spacing are part of the check; every
  // expected body here lists its keys alphabetically.
  EXPECT_EQ(last_body(kSetup), R"({"method":"app","password":"hunter2-password"})");
  EXPECT_EQ(last_bearer(kSetup), std::string("Bearer ") + kToken);

  // An eight-letter key is refused, so the call fails even though the answer was a 200.
  svc.answer_json("POST", kSetup, 200, {{"secret", "ABCDEFGH"}});
  EXPECT_EQ(api_two_factor_setup(client, kToken, TwoFactorMethod::App, "hunter2-password", std::nullopt).error(),
            ApiError::message("the API's setup answer has no authenticator key"));

  // For an email setup the confirmation code goes in the body, and the hint and mail outcome are
  // read from the answer.
  svc.answer_json("POST", kSetup, 200, {{"email_hint", "p***@x.test"}, {"mail", "failed"}});
  auto email = api_two_factor_setup(client, kToken, TwoFactorMethod::Email, "hunter2-password", "482913");
  ASSERT_TRUE(email);
  EXPECT_EQ(std::get<EmailSetup>(*email), (EmailSetup{.email_hint = "p***@x.test", .mail = MailOutcome::Failed}));
  EXPECT_EQ(last_body(kSetup), R"({"code":"482913","method":"email","password":"hunter2-password"})");

  svc.answer_json("POST", "/v1/me/two-factor/enable", 200, {{"backup_codes", {"aaaa-bbbb", "cccc-dddd"}}});
  auto enabled = api_two_factor_enable(client, kToken, "482913");
  ASSERT_TRUE(enabled);
  EXPECT_EQ(enabled->method, std::nullopt);
  EXPECT_EQ(enabled->backup_codes, (std::vector<std::string>{"aaaa-bbbb", "cccc-dddd"}));
  EXPECT_EQ(last_body("/v1/me/two-factor/enable"), R"({"code":"482913"})");
  // An enable answer without backup_codes is a failure, whatever else it holds.
  svc.answer_json("POST", "/v1/me/two-factor/enable", 200, {{"method", "app"}});
  EXPECT_EQ(api_two_factor_enable(client, kToken, "482913").error(),
            ApiError::message("the API's answer has no backup codes"));

  // A 204 with an empty body counts as success for disable.
  svc.answer("POST", "/v1/me/two-factor/disable", 204, "");
  EXPECT_TRUE(api_two_factor_disable(client, kToken, "hunter2-password", "482913"));
  EXPECT_EQ(last_body("/v1/me/two-factor/disable"), R"({"code":"482913","password":"hunter2-password"})");

  svc.answer_json("POST", "/v1/me/two-factor/backup-codes", 200, {{"backup_codes", {"eeee-ffff"}}});
  EXPECT_EQ(api_two_factor_backup_codes(client, kToken, "hunter2-password", "482913"),
            std::vector<std::string>{"eeee-ffff"});

  svc.answer_json("POST", "/v1/me/two-factor/email-code", 200, {{"resend_after", 45}});
  EXPECT_EQ(api_two_factor_mail_code(client, kToken), 45);
  EXPECT_EQ(last_body("/v1/me/two-factor/email-code"), "{}");

  constexpr const char* kForget = "/v1/me/two-factor/devices/forget";
  svc.answer_json("POST", kForget, 200, json::Value::object());
  // EveryDevice, a numeric id and a device token each produce a different body key on the same
  // forget path.
  EXPECT_TRUE(api_two_factor_forget(client, kToken, EveryDevice{}));
  EXPECT_EQ(last_body(kForget), R"({"all":true})");
  EXPECT_TRUE(api_two_factor_forget(client, kToken, std::int64_t{41}));
  EXPECT_EQ(last_body(kForget), R"({"id":41})");
  EXPECT_TRUE(api_two_factor_forget_token(client, kToken, "game-device-token-9"));
  EXPECT_EQ(last_body(kForget), R"({"device_token":"game-device-token-9"})");

  svc.answer_json("GET", "/v1/me/two-factor", 200,
                  {{"method", "email"}, {"trusted_devices", {{{"id", 3}, {"name", "Desk"}, {"this", true}}}}});
  auto status = api_two_factor_status(client, kToken);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->method, TwoFactorMethod::Email);
  EXPECT_EQ(status->trusted_devices, (std::vector<TrustedDevice>{{.id = 3, .name = "Desk", .this_device = true}}));
  EXPECT_EQ(last_bearer("/v1/me/two-factor"), std::string("Bearer ") + kToken);

  // Nothing secret that passed reaches a log line.
  const std::string line = redact_secrets("hunter2-password ABCDEFGHIJKLMNOP aaaa-bbbb eeee-ffff game-device-token-9");
  EXPECT_EQ(line, "[redacted] [redacted] [redacted] [redacted] [redacted]");
}

TEST_F(TwoFactorCallTest, ResendGoesWithTheTicketOnlyAndErrorsComeBackAsTheyCame) {
  constexpr const char* kResend = "/v1/auth/two-factor/resend";
  svc.answer_json("POST", kResend, 200, {{"resend_after", 9000}});
  // The 9000 s wait comes back capped at 3600 s, and the resend call sends no bearer header.
  EXPECT_EQ(api_two_factor_resend(client, "ticket-resend-1"), 3600);
  EXPECT_EQ(last_body(kResend), R"({"ticket":"ticket-resend-1"})");
  EXPECT_EQ(last_bearer(kResend), std::nullopt);

  svc.answer_json("POST", kResend, 429, {{"error", "rate_limited"}, {"retry_after", 20}});
  const auto refused = api_two_factor_resend(client, "ticket-resend-1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "rate_limited");
  EXPECT_EQ(refused.error().status, 429);
  // read_retry_after adds the answer's retry_after to the given now: 100 + 20 = 120.
  EXPECT_EQ(read_retry_after(refused.error(), 100), 120);
}

}  // namespace calls_test
}  // namespace vantor
