#include "core/twofactor/records.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/twofactor/calls.h"
#include "core/twofactor/qr.h"
#include "support/printers.h"

namespace vantor {
namespace {

json::Value parse(std::string_view text) {
  return json::parse_strict(text).value();
}

TEST(ParseTwoFactorChallenge, OnlyUsableRequests) {
  constexpr std::int64_t kNow = 1'000'000;
  auto challenge = [&](const std::string& inner, const char* code = "two_factor_required") {
    return parse_two_factor_challenge(ApiError::answer(code, parse(R"({"two_factor":)" + inner + "}"), 401), kNow);
  };
  const auto email =
      challenge(R"({"method":"email","ticket":"ticket-1","mail":"held","email_hint":"a***@x.test","resend_after":90})");
  ASSERT_TRUE(email);
  EXPECT_EQ(*email, (TwoFactorChallenge{.ticket = "ticket-1",
                                        .email_hint = "a***@x.test",
                                        .expires_at = kNow + 600,
                                        .resend_at = kNow + 90,
                                        .method = TwoFactorMethod::kEmail,
                                        .mail = MailOutcome::kHeld}));

  const auto app = challenge(R"({"method":"app","ticket":"ticket-2","mail":"failed","expires_in":0})");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->mail, MailOutcome::kSent);
  EXPECT_EQ(app->expires_at, kNow + 1);
  EXPECT_EQ(app->resend_at, 0);
  EXPECT_EQ(challenge(R"({"method":"app","ticket":"t","expires_in":7200})")->expires_at, kNow + 3600);
  EXPECT_EQ(challenge(R"({"method":"email","ticket":"t","resend_after":99999})")->resend_at, kNow + 3600);

  struct Refused {
    const char* name;
    std::string inner;
    const char* code;
  };
  const Refused refused[] = {
      {"sms", R"({"method":"sms","ticket":"t"})", "two_factor_required"},
      {"ticket too long", R"({"method":"app","ticket":")" + std::string(513, 't') + R"("})", "two_factor_required"},
      {"empty ticket", R"({"method":"app","ticket":""})", "two_factor_required"},
      {"not an object", "[]", "two_factor_required"},
      {"another code", R"({"method":"app","ticket":"t"})", "banned"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(challenge(r.inner, r.code), std::nullopt);
  }
  EXPECT_EQ(parse_two_factor_challenge(ApiError::message("two_factor_required"), kNow), std::nullopt);
}

TEST(ParseTwoFactorStatus, CapsAndDefaults) {
  json::Value devices = json::Value::array();
  for (int i = 0; i < 60; ++i) devices.push_back({{"id", i}, {"name", "pc"}});
  json::Value answer = {{"trusted_devices", devices},
                        {"backup_codes_left", 150},
                        {"method", "email"},
                        {"pending", "sms"},
                        {"enabled_at", -3}};
  auto status = parse_two_factor_status(answer);
  EXPECT_EQ(status.trusted_devices.size(), 50u);
  EXPECT_EQ(status.backup_codes_left, 99);
  EXPECT_EQ(status.method, TwoFactorMethod::kEmail);
  EXPECT_EQ(status.pending, std::nullopt);
  EXPECT_EQ(status.enabled_at, 0);
  EXPECT_TRUE(status.available);

  devices.insert(devices.begin(), 5);
  answer = {{"trusted_devices", devices}, {"backup_codes_left", 2.0}, {"available", false}};
  status = parse_two_factor_status(answer);
  EXPECT_EQ(status.trusted_devices.size(), 49u);
  EXPECT_EQ(status.backup_codes_left, 0);
  EXPECT_FALSE(status.available);
  EXPECT_EQ(parse_two_factor_status(parse(R"({"backup_codes_left":-4})")).backup_codes_left, 0);

  EXPECT_EQ(parse_trusted_device(parse(R"({"id":-2,"name":" Desk\u0001top ","created_at":1.5,"this":true})")),
            (TrustedDevice{.id = -2, .name = "Desktop", .this_device = true}));
}

TEST(QrRows, SizesAndRuns) {
  auto rows = [](std::size_t n, std::size_t length, char fill) {
    json::Value out = json::Value::array();
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::string(length, fill));
    return out;
  };
  struct Case {
    const char* name;
    json::Value value;
    bool accepted;
  };
  json::Value with_two = rows(21, 21, '0');
  with_two[3] = std::string(20, '0') + "2";
  const Case cases[] = {
      {"21", rows(21, 21, '1'), true},           {"23 (23 mod 4 = 3)", rows(23, 23, '0'), false},
      {"177", rows(177, 177, '0'), true},        {"181", rows(181, 181, '0'), false},
      {"short row", rows(21, 20, '0'), false},   {"a 2 in a row", with_two, false},
      {"not an array", json::Value("0"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_qr_rows(&c.value).has_value(), c.accepted);
  }
  EXPECT_FALSE(parse_qr_rows(nullptr));

  json::Value pattern = rows(21, 21, '0');
  pattern[2] = "1110011" + std::string(14, '0');
  pattern[20] = std::string(21, '1');
  const auto matrix = parse_qr_rows(&pattern);
  ASSERT_TRUE(matrix);
  EXPECT_EQ(qr_dark_runs(*matrix), (std::vector<QrRun>{{.row = 2, .start = 0, .length = 3},
                                                       {.row = 2, .start = 5, .length = 2},
                                                       {.row = 20, .start = 0, .length = 21}}));
}

}  // namespace
}  // namespace vantor
