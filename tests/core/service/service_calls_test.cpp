/*
 * Tests the API call wrappers over an ApiClient that points at a FakeService: reading the download
 * token, reading the bug report id, and the per-family address check together with its logging.
 * Each test sets the fake's answer, makes the call, then checks both the result and the request
 * the fake recorded.
 */
#include "core/service/service_calls.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "support/fake_service.h"
#include "support/log_mark.h"
#include "support/printers.h"

namespace vantor {
namespace service_calls_test {

class ServiceCallsTest : public ::testing::Test {
 protected:
  test::FakeService svc;
  ApiClient client{test::trusting_agent(), svc.base_url()};
};

TEST_F(ServiceCallsTest, DownloadToken) {
  struct Case {
    const char* name;
    json::Value answer;
    std::expected<DownloadToken, ApiError> result;
  };
  // A negative expiry and a padded manifest URL are kept as given, an expiry written with an
  // exponent is read as absent, and an empty token or a non-object gives the same error.
  const Case cases[] = {
      {"full",
       {{"token", "dl-token-1"}, {"expires_at", -5}, {"manifest_url", " m "}, {"signature_url", "s"}},
       DownloadToken{.token = "dl-token-1", .manifest_url = " m ", .signature_url = "s", .expires_at = -5}},
      {"no expiry", {{"token", "dl-token-2"}}, DownloadToken{.token = "dl-token-2"}},
      {"expiry with an exponent",
       {{"token", "dl-token-3"}, {"expires_at", 1.7e9}},
       DownloadToken{.token = "dl-token-3"}},
      {"empty token",
       {{"token", ""}, {"manifest_url", "m"}},
       std::unexpected(ApiError::message("the API's answer has no download token"))},
      {"not an object", json::Value::array(),
       std::unexpected(ApiError::message("the API's answer has no download token"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc.answer_json("POST", "/v1/beta/download-token", 200, c.answer);
    EXPECT_EQ(api_download_token(client, "access-0001", "live"), c.result);
  }
  // Only the last request is checked; it carries the channel as JSON and the access token as a
  // bearer header.
  const auto seen = svc.requests_to("/v1/beta/download-token").back();
  EXPECT_EQ(seen.body, R"({"channel":"live"})");
  EXPECT_EQ(seen.header("Authorization"), "Bearer access-0001");
  // Logging text that contains the token must not let the token reach the log file.
  log_info("token dl-token-1");
  EXPECT_EQ(read_log_tail(1 << 20).find("dl-token-1"), std::string::npos);
}

TEST_F(ServiceCallsTest, BugReportId) {
  const json::Value body = {{"title", "t"}};
  svc.answer_json("POST", "/v1/launcher/bug-report", 201, {{"id", 77}});
  EXPECT_EQ(api_bug_report(client, "access-0001", body), 77);
  // Only a numeric id counts: a string id or an empty 204 answer both give 0, while a 413 carries
  // the server's error code through.
  svc.answer_json("POST", "/v1/launcher/bug-report", 200, {{"id", "77"}});
  EXPECT_EQ(api_bug_report(client, "access-0001", body), 0);
  svc.answer("POST", "/v1/launcher/bug-report", 204, "");
  EXPECT_EQ(api_bug_report(client, "access-0001", body), 0);
  svc.answer("POST", "/v1/launcher/bug-report", 413, R"({"error":"too_large"})");
  EXPECT_EQ(api_bug_report(client, "access-0001", body).error().code, "too_large");
  EXPECT_EQ(svc.requests_to("/v1/launcher/bug-report").back().body, R"({"title":"t"})");
}

TEST_F(ServiceCallsTest, AddressCheckPerFamily) {
  svc.answer("POST", "/v1/me/seen", 204, "");
  const test::LogMark mark;
  // Counts are taken before and after each call, so earlier log lines do not affect the result.
  const int before = mark.count("address check over");
  run_address_check(client, "access-0002", IpFamily::V4);
  ASSERT_EQ(svc.requests_to("/v1/me/seen").size(), 1u);
  const auto seen = svc.requests_to("/v1/me/seen")[0];
  EXPECT_EQ(seen.body, "{}");
  EXPECT_EQ(seen.header("Authorization"), "Bearer access-0002");
  EXPECT_FALSE(seen.over_ipv6);
  EXPECT_EQ(mark.count("address check over"), before);  // success logs nothing

  // A service reached only over IPv4: the IPv6 check logs the transport's text at INFO.
  const ApiClient v4_only(client.agent, svc.base_url_v4());
  const int v6_lines = mark.count("INFO address check over IPv6: no IPv6 address");
  run_address_check(v4_only, "access-0002", IpFamily::V6);
  EXPECT_EQ(mark.count("INFO address check over IPv6: no IPv6 address"), v6_lines + 1);
  // post_me_seen returns the transport's text as the error message, and run_address_check logs
  // that same text.
  EXPECT_EQ(post_me_seen(v4_only, "access-0002", IpFamily::V6).error(), ApiError::message("no IPv6 address"));
}

}  // namespace service_calls_test
}  // namespace vantor
