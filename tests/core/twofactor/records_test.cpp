/*
 * Checks the readers that turn two-factor API answers into records. These cover the sign-in
 * challenge, the settings status and its trusted devices, the QR rows of an app setup, the retry
 * and resend waits, backup codes, the authenticator key and compact_code. Most tests are tables of
 * named cases run under SCOPED_TRACE, so a failure names its row. Together they pin the caps and
 * defaults each reader applies to missing, wrongly typed or out-of-range fields. They also check
 * that kept backup codes and keys are registered with redact_secrets.
 */
#include "core/twofactor/records.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "core/twofactor/calls.h"
#include "core/twofactor/qr.h"
#include "support/printers.h"

namespace vantor {
namespace records_test {

// Parses strictly and takes the value directly, so every text handed to it in these tests must be
// valid JSON.
json::Value parse(std::string_view text) {
  return json::parse_strict(text).value();
}

TEST(ParseTwoFactorChallenge, OnlyUsableRequests) {
  constexpr std::int64_t kNow = 1'000'000;
  // Wraps inner as the two_factor field of an error answer with status 401 and the given error
  // code, read at kNow.
  auto challenge = [&](const std::string& inner, const char* code = "two_factor_required") {
    return parse_two_factor_challenge(ApiError::answer(code, parse(R"({"two_factor":)" + inner + "}"), 401), kNow);
  };
  // Email challenge: with no expires_in the ticket lasts 600 s, and resend_after 90 gives
  // resend_at kNow + 90.
  const auto email =
      challenge(R"({"method":"email","ticket":"ticket-1","mail":"held","email_hint":"a***@x.test","resend_after":90})");
  ASSERT_TRUE(email);
  EXPECT_EQ(*email, (TwoFactorChallenge{.ticket = "ticket-1",
                                        .email_hint = "a***@x.test",
                                        .expires_at = kNow + 600,
                                        .resend_at = kNow + 90,
                                        .method = TwoFactorMethod::Email,
                                        .mail = MailOutcome::Held}));

  // For an app challenge the mail field is ignored and reads Sent, expires_in 0 is raised to 1 s,
  // and resend_at stays 0.
  const auto app = challenge(R"({"method":"app","ticket":"ticket-2","mail":"failed","expires_in":0})");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->mail, MailOutcome::Sent);
  EXPECT_EQ(app->expires_at, kNow + 1);
  EXPECT_EQ(app->resend_at, 0);
  // Both waits are capped at one hour: 7200 and 99999 each give kNow + 3600.
  EXPECT_EQ(challenge(R"({"method":"app","ticket":"t","expires_in":7200})")->expires_at, kNow + 3600);
  EXPECT_EQ(challenge(R"({"method":"email","ticket":"t","resend_after":99999})")->resend_at, kNow + 3600);

  struct Refused {
    const char* name;
    std::string inner;
    const char* code;
  };
  // Each of these must give no challenge: an unknown method, a 513-character ticket, an empty
  // ticket, a non-object body, or an error code other than two_factor_required.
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
  // An error with no answer body gives no challenge, even when its message matches the code.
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
  // The 60 devices were cut to 50, backup_codes_left 150 capped at 99, the unknown pending method
  // became none and the negative enabled_at became 0; available defaults to true.
  EXPECT_EQ(status.backup_codes_left, 99);
  EXPECT_EQ(status.method, TwoFactorMethod::Email);
  EXPECT_EQ(status.pending, std::nullopt);
  EXPECT_EQ(status.enabled_at, 0);
  EXPECT_TRUE(status.available);

  // Putting a non-object first makes 61 entries, yet only 49 devices come out, so the cap of 50
  // counts entries read, bad ones included.
  devices.insert(devices.begin(), 5);
  // A floating 2.0 is not taken as a count, so backup_codes_left reads 0, while available false is
  // kept.
  answer = {{"trusted_devices", devices}, {"backup_codes_left", 2.0}, {"available", false}};
  status = parse_two_factor_status(answer);
  EXPECT_EQ(status.trusted_devices.size(), 49u);
  EXPECT_EQ(status.backup_codes_left, 0);
  EXPECT_FALSE(status.available);
  EXPECT_EQ(parse_two_factor_status(parse(R"({"backup_codes_left":-4})")).backup_codes_left, 0);

  // Device names are trimmed and stripped of control characters, a fractional created_at is not
  // taken, and a negative id is kept as is.
  EXPECT_EQ(parse_trusted_device(parse(R"({"id":-2,"name":" Desk\u0001top ","created_at":1.5,"this":true})")),
            (TrustedDevice{.id = -2, .name = "Desktop", .this_device = true}));
}

// parse_qr_rows accepts a square of texts made of '0' and '1' whose side is a QR symbol size, 17 +
// 4 × version. So 21 and 177 pass, 23 is not of that form, and 181 is past the largest.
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
  // Row 3 ends in a 2, a character other than 0 or 1, which must reject the whole matrix.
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

  // Row 2 reads 111, 00, 11, then zeros, giving dark runs at 0 of length 3 and at 5 of length 2;
  // row 20 is one run of 21. The expected runs go row by row, left to right.
  json::Value pattern = rows(21, 21, '0');
  pattern[2] = "1110011" + std::string(14, '0');
  pattern[20] = std::string(21, '1');
  const auto matrix = parse_qr_rows(&pattern);
  ASSERT_TRUE(matrix);
  EXPECT_EQ(qr_dark_runs(*matrix), (std::vector<QrRun>{{.row = 2, .start = 0, .length = 3},
                                                       {.row = 2, .start = 5, .length = 2},
                                                       {.row = 20, .start = 0, .length = 21}}));
}

// read_retry_after returns now plus the wait, kept within 1 s to 3600 s. A missing or text value,
// or an error with no answer, waits 60 s. 12.9 is cut to 12, and 1e300 clamps to 3600.
TEST(ReadRetryAfter, ClampsAndDefaults) {
  constexpr std::int64_t kNow = 5000;
  struct Case {
    const char* name;
    ApiError error;
    std::int64_t wait;
  };
  const Case cases[] = {
      {"zero", ApiError::answer("locked", parse(R"({"retry_after":0})"), 429), 1},
      {"negative", ApiError::answer("locked", parse(R"({"retry_after":-5})"), 429), 1},
      {"missing", ApiError::answer("locked", parse(R"({"error":"locked"})"), 429), 60},
      {"above an hour", ApiError::answer("locked", parse(R"({"retry_after":5000})"), 429), 3600},
      {"fraction cut", ApiError::answer("locked", parse(R"({"retry_after":12.9})"), 429), 12},
      {"text", ApiError::answer("locked", parse(R"({"retry_after":"30"})"), 429), 60},
      {"beyond the signed range", ApiError::answer("locked", parse(R"({"retry_after":1e300})"), 429), 3600},
      {"no answer", ApiError::message("timed out"), 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_retry_after(c.error, kNow), kNow + c.wait);
  }
}

// read_resend_after keeps an integer within 0 to 3600. Anything else falls back to 30: a fraction,
// text, a non-object, a missing field, or a count too large for a signed 64-bit value.
TEST(ReadResendAfter, ClampsAndDefaults) {
  struct Case {
    const char* answer;
    std::int64_t seconds;
  };
  const Case cases[] = {
      {R"({"resend_after":-1})", 0},
      {R"({"resend_after":4000})", 3600},
      {R"({"resend_after":2.5})", 30},
      {R"({})", 30},
      {R"({"resend_after":45})", 45},
      {R"({"resend_after":18446744073709551615})", 30},
      {R"([1,2])", 30},
      {R"({"resend_after":"45"})", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(read_resend_after(parse(c.answer)), c.seconds);
  }
}

// read_backup_codes keeps string entries that are non-empty after trimming, at most the first
// twenty, each cut to 32 characters. When none survive, or the field is missing or not an array,
// it fails with the no-backup-codes message.
TEST(ReadBackupCodes, KeepsUsableTextsOnly) {
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> codes;  // empty: the answer fails
  };
  std::string many = R"({"backup_codes":[)";
  // Builds twenty-five codes, code-100 to code-124, of which only code-100 to code-119 are kept.
  for (int i = 0; i < 25; ++i) many += (i ? ",\"" : "\"") + std::string("code-") + std::to_string(100 + i) + "\"";
  many += "]}";
  std::vector<std::string> first_twenty;
  for (int i = 0; i < 20; ++i) first_twenty.push_back("code-" + std::to_string(100 + i));
  const Case cases[] = {
      {"only the real code", R"({"backup_codes":["", 7, "  abcd-efgh  ", null]})", {"abcd-efgh"}},
      {"at most twenty", many, first_twenty},
      {"cut to 32 characters", R"({"backup_codes":[")" + std::string(40, 'x') + R"("]})", {std::string(32, 'x')}},
      {"no usable code", R"({"backup_codes":["  ", 5]})", {}},
      {"not an array", R"({"backup_codes":"abcd-efgh"})", {}},
      {"missing", R"({})", {}},
      {"not an object", R"(["abcd-efgh"])", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto codes = read_backup_codes(parse(c.answer));
    if (c.codes.empty()) {
      EXPECT_EQ(codes.error(), ApiError::message("the API's answer has no backup codes"));
    } else {
      EXPECT_EQ(codes.value(), c.codes);
    }
  }
  // Every kept code is a secret from then on.
  EXPECT_EQ(redact_secrets("code abcd-efgh"), "code [redacted]");
}

// A key has all white space removed, Unicode spaces included, and is upper-cased. The result must
// be 16 to 128 characters, and the digits 0, 1 and 8 or a non-ASCII letter refuse it, while =
// padding is kept. read_setup_answer fails an app setup whenever no key is read.
TEST(ReadAuthenticatorKey, TheKeyRule) {
  struct Case {
    const char* name;
    std::string secret;              // spliced as JSON
    std::optional<std::string> key;  // none: the setup fails
  };
  const Case cases[] = {
      {"lower case in groups", R"("abcd efgh ijkl mnop")", "ABCDEFGHIJKLMNOP"},
      {"unicode white space", "\"ABCD\\u00a0EFGH\\u2003IJKL\\tMNOP\"", "ABCDEFGHIJKLMNOP"},
      {"padding", R"("ABCDEFGHIJKLMNOP====")", "ABCDEFGHIJKLMNOP===="},
      {"a one", R"("ABCDEFGHIJKLMNO1")", std::nullopt},
      {"an eight", R"("ABCDEFGHIJKLMNO8")", std::nullopt},
      {"a zero", R"("ABCDEFGHIJKLMNO0")", std::nullopt},
      {"fifteen once spaces go", R"("ABCD EFGH IJKL MNO")", std::nullopt},
      {"longest", "\"" + std::string(128, 'A') + "\"", std::string(128, 'A')},
      {"too long", "\"" + std::string(129, 'A') + "\"", std::nullopt},
      {"a letter beyond ASCII", "\"ABCDEFGHIJKLMNO\\u00e9\"", std::nullopt},
      {"not a text", "12345678901234567", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each secret is spliced in raw, so the last case gives a JSON number rather than text.
    const json::Value answer = parse(R"({"secret":)" + c.secret + "}");
    EXPECT_EQ(read_authenticator_key(answer), c.key);
    const auto setup = read_setup_answer(answer, TwoFactorMethod::App);
    if (c.key) {
      EXPECT_EQ(std::get<AppSetup>(setup.value()).secret, *c.key);
    } else {
      EXPECT_EQ(setup.error(), ApiError::message("the API's setup answer has no authenticator key"));
    }
  }
  EXPECT_EQ(redact_secrets("key ABCDEFGHIJKLMNOP"), "key [redacted]");
}

// An email setup takes whatever it finds, even from an array, and trims the hint.
TEST(ReadSetupAnswer, EmailNeverFailsAndTheQrIsOptional) {
  EXPECT_EQ(read_setup_answer(parse("[]"), TwoFactorMethod::Email).value(), TwoFactorSetup{EmailSetup{}});
  EXPECT_EQ(read_setup_answer(parse(R"({"email_hint":" p***@x.test ","resend_after":90,"mail":"held"})"),
                              TwoFactorMethod::Email)
                .value(),
            TwoFactorSetup(EmailSetup{.email_hint = "p***@x.test", .resend_after = 90, .mail = MailOutcome::Held}));

  json::Value answer = {{"secret", "ABCDEFGHIJKLMNOP"}, {"qr_rows", json::Value::array()}};
  // An empty qr_rows array is not a valid matrix, so the setup still succeeds, only without a QR.
  EXPECT_EQ(std::get<AppSetup>(read_setup_answer(answer, TwoFactorMethod::App).value()).qr, std::nullopt);
  // Row 0 all dark, the rest light: at takes row then column, so at(0, 20) is dark and at(1, 0) is
  // light.
  for (int i = 0; i < 21; ++i) answer["qr_rows"].push_back(std::string(21, i == 0 ? '1' : '0'));
  const auto qr = std::get<AppSetup>(read_setup_answer(answer, TwoFactorMethod::App).value()).qr;
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->size, 21u);
  EXPECT_TRUE(qr->at(0, 20));
  EXPECT_FALSE(qr->at(1, 0));
}

TEST(ParseTwoFactorStatus, Defaults) {
  struct Case {
    const char* name;
    const char* answer;
    TwoFactorStatus status;
  };
  // Defaults hold for a non-object, and a non-flag available stays true. An sms method is dropped
  // while a pending email is kept, and a 5.5 count reads 0. The hint loses its control character
  // and is cut to 80 characters, eight runs of ten letters, so XYZ goes.
  const Case cases[] = {
      {"empty object", "{}", TwoFactorStatus{}},
      {"not an object", "[1]", TwoFactorStatus{}},
      {"available missing is available", R"({"method":"app"})", TwoFactorStatus{.method = TwoFactorMethod::App}},
      {"available not a flag", R"({"available":"no"})", TwoFactorStatus{}},
      {"not available", R"({"available":false})", TwoFactorStatus{.available = false}},
      {"method of another kind", R"({"method":"sms","pending":"email"})",
       TwoFactorStatus{.pending = TwoFactorMethod::Email}},
      {"codes left capped", R"({"backup_codes_left":150})", TwoFactorStatus{.backup_codes_left = 99}},
      {"codes left fraction", R"({"backup_codes_left":5.5})", TwoFactorStatus{}},
      {"enabled at", R"({"enabled_at":1700000000})", TwoFactorStatus{.enabled_at = 1700000000}},
      {"devices not an array", R"({"trusted_devices":{"id":1}})", TwoFactorStatus{}},
      {"hint cleaned and cut",
       R"({"email_hint":")"
       "\\u0007"
       R"(abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijXYZ"})",
       TwoFactorStatus{.email_hint =
                           "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_two_factor_status(parse(c.answer)), c.status);
  }
}

// compact_code keeps ASCII letters and digits, lower-cased, and drops everything else, é included.
TEST(CompactCode, KeepsAsciiLettersAndDigits) {
  EXPECT_EQ(compact_code("123 456"), "123456");
  EXPECT_EQ(compact_code("ABCD-EFGH"), "abcdefgh");
  EXPECT_EQ(compact_code(" 12\u00e934 "), "1234");
  EXPECT_EQ(compact_code(""), "");
}

}  // namespace records_test
}  // namespace vantor
