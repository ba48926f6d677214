/*
 * Table-driven tests of the two-factor text helpers: each TEST walks an array of cases, runs one
 * function per case under SCOPED_TRACE so a failure names its case, and compares with EXPECT_EQ so
 * the remaining cases still run after one fails. Server answers are built through the local answer
 * helper from a code, a JSON body and an HTTP status, while ApiError::message stands for a failure
 * with no server answer at all.
 */
#include "core/twofactor/texts.h"

#include <gtest/gtest.h>

#include "support/printers.h"

namespace vantor {
namespace texts_test {

// Unwraps the parse result with value(), so every body literal in the tables must be valid JSON;
// the status defaults to 400, the one the plain client-error cases use.
ApiError answer(std::string code, const char* body, std::uint16_t status = 400) {
  return ApiError::answer(std::move(code), json::parse_strict(body).value(), status);
}

// The table pins how the text is chosen: a message-only error reads as no connection,
// two_factor_code_required takes its wording from the context method, or from the body's
// two_factor.method when the context is nullopt, and an unknown code is echoed inside the generic
// wording unless the status is 503.
TEST(TwoFactorErrorText, EveryCode) {
  constexpr auto kApp = TwoFactorMethod::App;
  constexpr auto kEmail = TwoFactorMethod::Email;
  // The "reused, 1 left" case expects this sentence, one space, then the count, so the separator
  // is part of what is checked.
  const std::string kReused =
      "That code was used a moment ago, and each code works once. Wait for your app to show the next one.";
  struct Case {
    const char* name;
    ApiError error;
    // Optional so the nullopt cases can check the fallback to the answer body when the caller
    // names no method.
    std::optional<TwoFactorMethod> context;
    // With Yes the reuse sentence replaces "Wrong code." but the tries-left count is still
    // appended after it.
    ReusedCode reused;
    std::string text;
  };
  // For wrong_code the count is added for tries_left 3, 1 and 2.7 (cut to 2, not rounded to 3),
  // and left out for 0 or a missing field; "Wrong_Code" shows codes are matched case-sensitively.
  const Case cases[] = {
      {"no answer", ApiError::message("timed out"), kApp, ReusedCode::No,
       "Can't reach the server. Check your connection and try again."},
      {"invalid", answer("invalid", "{}"), kApp, ReusedCode::No, "Check what you typed and try again."},
      {"locked", answer("locked", R"({"limit":"codes"})", 429), kApp, ReusedCode::No,
       "Too many wrong codes. You can try again in {clock}."},
      {"rate limited", answer("rate_limited", "{}", 429), kApp, ReusedCode::No,
       "Too many tries. You can try again in {clock}."},
      {"wrong code, 3 left", answer("wrong_code", R"({"tries_left":3})"), kApp, ReusedCode::No,
       "Wrong code. 3 tries left."},
      {"wrong code, none said", answer("wrong_code", "{}"), kApp, ReusedCode::No, "Wrong code."},
      {"wrong code, 0 left", answer("wrong_code", R"({"tries_left":0})"), kApp, ReusedCode::No, "Wrong code."},
      {"wrong code, fraction cut", answer("wrong_code", R"({"tries_left":2.7})"), kApp, ReusedCode::No,
       "Wrong code. 2 tries left."},
      {"reused, 1 left", answer("wrong_code", R"({"tries_left":1})"), kApp, ReusedCode::Yes, kReused + " 1 try left."},
      {"reused, none said", answer("wrong_code", "{}"), kApp, ReusedCode::Yes, kReused},
      {"wrong password", answer("wrong_password", "{}"), kApp, ReusedCode::No, "Wrong password."},
      {"not email", answer("not_email", "{}"), kEmail, ReusedCode::No,
       "Email codes aren't set up for this account any more."},
      {"already on", answer("already_on", "{}"), kEmail, ReusedCode::No,
       "Email codes were already switched on somewhere else."},
      {"off", answer("two_factor_off", "{}"), kApp, ReusedCode::No,
       "Two-factor sign-in was switched off somewhere else."},
      {"mail failed", answer("mail_failed", "{}", 502), kEmail, ReusedCode::No,
       "The code couldn't be mailed just now. Press Send again."},
      {"maintenance", answer("maintenance", "{}", 503), kApp, ReusedCode::No,
       "The server is in maintenance. Try again later."},
      {"unavailable", answer("unavailable", "{}", 503), kApp, ReusedCode::No,
       "Two-factor sign-in isn't available right now. Try again later."},
      {"two-factor unavailable", answer("two_factor_unavailable", "{}", 503), kApp, ReusedCode::No,
       "Two-factor sign-in isn't available right now. Try again later."},
      {"setup expired", answer("setup_expired", "{}"), kApp, ReusedCode::No,
       "The setup ran out (it lasts 15 minutes, and five wrong codes end it). Start again."},
      {"code required, app", answer("two_factor_code_required", "{}", 403), kApp, ReusedCode::No,
       "This needs the code from your authenticator app, or a backup code."},
      {"code required, email", answer("two_factor_code_required", "{}", 403), kEmail, ReusedCode::No,
       "This needs the code we mailed you, or a backup code."},
      {"code required, body says email",
       answer("two_factor_code_required", R"({"two_factor":{"method":"email"}})", 403), std::nullopt, ReusedCode::No,
       "This needs the code we mailed you, or a backup code."},
      {"code required, body says app", answer("two_factor_code_required", R"({"two_factor":{"method":"app"}})", 403),
       std::nullopt, ReusedCode::No, "This needs the code from your authenticator app, or a backup code."},
      {"code required, nothing known", answer("two_factor_code_required", "{}", 403), std::nullopt, ReusedCode::No,
       "This needs a code."},
      {"status 404 without a code", answer("http_404", "null", 404), kApp, ReusedCode::No,
       "That didn't work (http_404). Try again."},
      {"status 503 without a code", answer("http_503", "null", 503), kApp, ReusedCode::No,
       "The server has a problem right now. Try again in a minute."},
      {"codes are case-sensitive", answer("Wrong_Code", "{}"), kApp, ReusedCode::No,
       "That didn't work (Wrong_Code). Try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(two_factor_error_text(c.error, c.context, c.reused), c.text);
  }
}

// The wording depends on the body's limit field, not on whether the code is locked or
// rate_limited: only the exact strings "mail" and "codes" get their own text, and capitals, other
// strings, a missing field, a number and a message-only error all fall back to the generic one.
TEST(RetryWaitText, ByLimit) {
  struct Case {
    const char* name;
    ApiError error;
    const char* text;
  };
  const Case cases[] = {
      {"mail", answer("rate_limited", R"({"limit":"mail"})", 429),
       "We can't mail another code yet. You can try again in {clock}."},
      {"codes", answer("locked", R"({"limit":"codes"})", 429), "Too many wrong codes. You can try again in {clock}."},
      {"capitals", answer("locked", R"({"limit":"CODES"})", 429), "Too many tries. You can try again in {clock}."},
      {"other", answer("locked", R"({"limit":"ip"})", 429), "Too many tries. You can try again in {clock}."},
      {"missing", answer("locked", "{}", 429), "Too many tries. You can try again in {clock}."},
      {"not a text", answer("locked", R"({"limit":1})", 429), "Too many tries. You can try again in {clock}."},
      {"no answer", ApiError::message("reset"), "Too many tries. You can try again in {clock}."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(retry_wait_text(c.error), c.text);
  }
}

// not_email, already_on and two_factor_off count as changed whatever status is known, even
// nullopt; two_factor_code_required counts only when the known status is off. The text depends on
// the code alone, so it is present even where is_changed_elsewhere is false.
TEST(IsChangedElsewhere, CodesAndTheKnownStatus) {
  // The value-initialised status is the case named off; setting a method makes the one named on.
  const TwoFactorStatus off{};
  const TwoFactorStatus on{.method = TwoFactorMethod::App};
  struct Case {
    const char* code;
    std::optional<TwoFactorStatus> status;
    bool changed;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"not_email", std::nullopt, true, "Email codes aren't set up for this account any more."},
      {"already_on", on, true, "Email codes were already switched on somewhere else."},
      {"two_factor_off", on, true, "Two-factor sign-in was switched off somewhere else."},
      {"two_factor_code_required", off, true, "Two-factor sign-in was switched on somewhere else."},
      {"two_factor_code_required", on, false, "Two-factor sign-in was switched on somewhere else."},
      {"two_factor_code_required", std::nullopt, false, "Two-factor sign-in was switched on somewhere else."},
      {"wrong_code", off, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(is_changed_elsewhere(answer(c.code, "{}"), c.status), c.changed);
    EXPECT_EQ(changed_elsewhere_text(c.code), c.text);
  }
  // A message-only error is never a change, even when its message equals one of the codes, and an
  // unknown code has no text.
  EXPECT_FALSE(is_changed_elsewhere(ApiError::message("not_email"), off));
  EXPECT_EQ(changed_elsewhere_text("network"), std::nullopt);
}

// Whitespace of every kind shown (space, tab, no-break space, em space) is dropped before
// grouping, and the grouping counts characters, not bytes: five two-byte é characters split 4 then
// 1, with no trailing space.
TEST(GroupInFours, DropsSpacesAndGroups) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOP", "ABCD EFGH IJKL MNOP"},
      {"ABCDEFGHIJ", "ABCD EFGH IJ"},
      {" AB CD\tEF\u00a0GH\u2003", "ABCD EFGH"},
      {"ABCD", "ABCD"},
      {"", ""},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9\u00e9 \u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(group_in_fours(c.in), c.out);
  }
}

// Without backup mode or allow_backup, only digits are kept and cut to six. With allow_backup, a
// seventh digit or any letter switches to the backup shape: lower-cased, separators dropped, cut
// to eight, with a hyphen after the fourth character only when a fifth follows ("abcd" stays,
// "abcde" becomes "abcd-e").
TEST(NormalizeCodeInput, Shapes) {
  struct Case {
    const char* name;
    const char* text;
    bool backup;
    bool allow_backup;
    const char* out;
  };
  const Case cases[] = {
      {"six digits with a space", "123 456", false, false, "123456"},
      {"seven digits, no backup allowed", "1234567", false, false, "123456"},
      {"seven digits, backup allowed", "1234567", false, true, "1234-567"},
      {"a letter, backup allowed", "12a", false, true, "12a"},
      {"a letter, backup allowed, long", "ABCD-EFGH-IJ", false, true, "abcd-efgh"},
      {"letters dropped for a code", "1a2b3c4d5e6f7", false, false, "123456"},
      {"backup mode", "abcdefgh", true, false, "abcd-efgh"},
      {"backup mode, four", "ab cd", true, false, "abcd"},
      {"backup mode, five", "abcde", true, false, "abcd-e"},
      {"nothing", " - ", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_code_input(c.text, c.backup, c.allow_backup), c.out);
  }
}

// Complete means exactly six digits, or four characters, one hyphen or one space, and four more.
TEST(IsCompleteCode, SixDigitsOrABackupCode) {
  for (const char* complete : {"123456", "abcd-efgh", "1234 5678"}) {
    SCOPED_TRACE(complete);
    EXPECT_TRUE(is_complete_code(complete));
  }
  // Rejected: five or seven digits, a letter among digits, three characters after the hyphen, no
  // separator, a doubled hyphen, and a non-ASCII letter even though it fills the last slot, so the
  // check is by character class and not by length.
  for (const char* incomplete :
       {"12345", "1234567", "12345a", "abcd-efg", "abcdefgh", "abcd--efgh", "abcd-efg\u00e9"}) {
    SCOPED_TRACE(incomplete);
    EXPECT_FALSE(is_complete_code(incomplete));
  }
}

}  // namespace texts_test
}  // namespace vantor
