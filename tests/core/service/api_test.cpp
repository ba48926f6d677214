/*
 * Tests how API answers become values or ApiError. api_error_from_body turns an HTTP status and
 * body into a code. ban_from_error and the field readers pull typed values out of an error's body.
 * api_call sends a request through an HttpAgent to a FakeService and decodes the JSON answer.
 */
#include "core/service/api.h"

#include <gtest/gtest.h>

#include "support/fake_service.h"
#include "support/printers.h"

namespace vantor {
namespace api_test {

TEST(ApiErrorFromBody, CodeTable) {
  struct Case {
    const char* name;
    std::uint16_t status;
    std::string body;
    std::string code;
    bool body_kept;
  };
  // The code comes from the error member. A string has characters such as '-', ' ' and '!' dropped
  // and is cut to 48. An object gives its string code, or 'error' when there is none. Anything
  // else falls back to http_ plus the status. The body is kept only when it parses as a JSON
  // object.
  const Case cases[] = {
      {"error text", 401, R"({"error":"session_expired"})", "session_expired", true},
      {"error object with code", 403, R"({"error":{"code":"banned"}})", "banned", true},
      {"error object without code", 403, R"({"error":{"message":"x"}})", "error", true},
      {"error object with a numeric code", 403, R"({"error":{"code":7}})", "error", true},
      {"html page", 500, "<html>oops</html>", "http_500", false},
      {"filtered", 401, R"({"error":"two-factor required!"})", "twofactorrequired", true},
      {"cut to 48", 400, R"({"error":")" + std::string(60, 'a') + R"("})", std::string(48, 'a'), true},
      {"empty code", 400, R"({"error":""})", "", true},
      {"error of another kind", 409, R"({"error":5})", "http_409", true},
      {"not an object", 502, "[1,2]", "http_502", false},
      {"empty body (invalid UTF-8 arrives empty)", 503, "", "http_503", false},
      {"a key given twice: the later one", 429, R"({"error":"x","error":"rate_limited"})", "rate_limited", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiError e = api_error_from_body(RequestError::status_error(c.status, c.body));
    EXPECT_EQ(e.kind, ApiError::Kind::Answer);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.body.is_object(), c.body_kept);
    if (!c.body_kept) {
      EXPECT_TRUE(e.body.is_null());
    }
  }
  // Failures that never got an answer become plain messages; an address refusal is prefixed with
  // 'address refused: '.
  EXPECT_EQ(api_error_from_body(RequestError::transport("Timed out")), ApiError::message("Timed out"));
  EXPECT_EQ(api_error_from_body(RequestError::address_refused("too long")),
            ApiError::message("address refused: too long"));
  // For this code describe() gives 'code (status)'; an unknown code is redacted, as
  // AnswersAndFailures shows.
  EXPECT_EQ(ApiError::answer("banned", nullptr, 403).describe(), "banned (403)");
}

// Builds a 403 Answer error around a JSON body; value() throws on invalid text, which fails the
// test.
ApiError answer_with(const std::string& code, const std::string& body) {
  return ApiError::answer(code, json::parse_strict(body).value(), 403);
}

TEST(BanFromError, ReadsTheBanRecordWithDefaults) {
  // Only an Answer with the code banned yields a ban. A message error or another code gives
  // nullopt, and a body without a ban record gives the defaults.
  EXPECT_EQ(ban_from_error(ApiError::message("banned")), std::nullopt);
  EXPECT_EQ(ban_from_error(answer_with("forbidden", R"({"ban":{"reason":"x"}})")), std::nullopt);
  EXPECT_EQ(ban_from_error(answer_with("banned", "{}")), BanInfo{});

  // The reason is trimmed and loses its control character; until may be negative.
  const auto full = ban_from_error(
      answer_with("banned", R"({"ban":{"reason":"  cheat\u0007ing ","until":-5,"machine":true,"appeal":"pending"}})"));
  EXPECT_EQ(full, (BanInfo{.reason = "cheating", .until = -5, .machine = true, .appeal = BanInfo::Appeal::Pending}));

  // A field of the wrong type falls back to its default, and so does an appeal spelled with a
  // capital. An until beyond the int64 range is dropped, while a valid appeal beside it is still
  // read.
  const auto odd =
      ban_from_error(answer_with("banned", R"({"ban":{"reason":7,"until":1.5e9,"machine":"yes","appeal":"Denied"}})"));
  EXPECT_EQ(odd, BanInfo{});
  EXPECT_EQ(ban_from_error(answer_with("banned", R"({"ban":{"until":18446744073709551615,"appeal":"denied"}})")),
            (BanInfo{.appeal = BanInfo::Appeal::Denied}));

  // No end time reads as 'for good'.
  EXPECT_EQ(ban_until_text(std::nullopt), "for good");
  EXPECT_EQ(ban_until_text(1741132800), "until 5 Mar 2025");
}

TEST(ErrorFields, NumbersAndTexts) {
  // Number fields truncate toward zero and saturate at the int64 limits; a quoted number is not a
  // number.
  const ApiError e = answer_with(
      "x", R"({"neg":-3,"frac":2.9,"huge":18446744073709551615,"text":"3","low":-1e30,"msg":" hi\u0001 "})");
  EXPECT_EQ(error_number_field(e, "neg"), -3);
  EXPECT_EQ(error_number_field(e, "frac"), 2);
  EXPECT_EQ(error_number_field(e, "huge"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(error_number_field(e, "low"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(error_number_field(e, "text"), std::nullopt);
  EXPECT_EQ(error_number_field(e, "missing"), std::nullopt);
  EXPECT_EQ(error_number_field(ApiError::message("x"), "neg"), std::nullopt);
  // Text fields are trimmed and lose control characters; a number is not text.
  EXPECT_EQ(error_text_field(e, "msg"), "hi");
  EXPECT_EQ(error_text_field(e, "neg"), std::nullopt);
}

class ApiCallTest : public ::testing::Test {
 protected:
  test::FakeService svc;  // before the agent: it outlives the agent's pooled connections
  HttpAgent agent = test::trusting_agent();
};

TEST_F(ApiCallTest, BaseIsTrimmed) {
  svc.answer_json("GET", "/v1/me", 200, {{"ok", true}});
  // Leading and trailing spaces and trailing slashes are trimmed from the base, so every variant
  // reaches the same /v1/me.
  for (const std::string& base : {svc.base_url(), svc.base_url() + "/ ", svc.base_url() + "//", " " + svc.base_url()}) {
    SCOPED_TRACE(base);
    const ApiClient client(agent, base);
    EXPECT_EQ(client.base, svc.base_url());
    EXPECT_EQ(api_call(client, "GET", "/v1/me", std::nullopt, std::nullopt), (json::Value{{"ok", true}}));
  }
  const auto seen = svc.requests_to("/v1/me");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
}

TEST_F(ApiCallTest, AnswersAndFailures) {
  svc.answer("POST", "/empty", 204, "");
  svc.answer("GET", "/ok-text", 200, "ok", "text/plain");
  // One byte over kApiAnswerLimit and sent chunked, so the cap must hold even without a length
  // header.
  svc.answer_oversized("GET", "/huge", kApiAnswerLimit + 1, test::FakeService::Length::Chunked);
  svc.answer("GET", "/moved", 302, "", "text/plain", {{"Location", "/v1/me"}});
  svc.answer("POST", "/v1/auth/login", 401, R"({"error":"bad_credentials","tries_left":2})");
  svc.answer("GET", "/repeated", 200, R"({"user":{"id":1,"id":7},"seen":true})");
  const ApiClient client(agent, svc.base_url());

  // One odd field never costs the whole answer: a key given twice keeps its later value.
  EXPECT_EQ(api_call(client, "GET", "/repeated", std::nullopt, std::nullopt),
            (json::Value{{"user", {{"id", 7}}}, {"seen", true}}));

  // A 204 with no body decodes to JSON null.
  EXPECT_EQ(api_call(client, "POST", "/empty", std::nullopt, json::Value::object()), json::Value(nullptr));

  const auto not_json = api_call(client, "GET", "/ok-text", std::nullopt, std::nullopt);
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().text.starts_with("the API's answer isn't JSON (")) << not_json.error().text;

  EXPECT_EQ(api_call(client, "GET", "/huge", std::nullopt, std::nullopt).error(),
            ApiError::message("the answer is larger than 1048576 bytes"));

  const auto moved = api_call(client, "GET", "/moved", std::nullopt, std::nullopt);
  ASSERT_FALSE(moved);
  // The redirect is not followed; the 302 becomes an Answer error with the code http_302.
  EXPECT_EQ(moved.error().code, "http_302");

  const auto refused = api_call(client, "POST", "/v1/auth/login", std::nullopt, json::Value{{"login", "a"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "bad_credentials");
  EXPECT_EQ(refused.error().describe(), "[redacted] (401)");  // a code the launcher doesn't know
  // The error keeps its body, so fields such as tries_left stay readable.
  EXPECT_EQ(error_number_field(refused.error(), "tries_left"), 2);

  // Plain http is refused even for localhost with this agent.
  const ApiClient plain(agent, "http://localhost:" + std::to_string(svc.port()));
  EXPECT_EQ(api_call(plain, "GET", "/v1/me", std::nullopt, std::nullopt).error(),
            ApiError::message("address refused: plain http is refused; only https"));
}

}  // namespace api_test
}  // namespace vantor
