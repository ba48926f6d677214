/*
 * Checks, one case at a time, the exact sentence that api_error_message gives a player for a
 * sign-in error. Each MessageCase pairs an error with a launcher document and the expected text.
 * The error is built directly or by passing an answer body and status through api_error_from_body.
 * The test starts the engine, puts the parsed document into engine state, then compares the
 * message. The document changes the result only where the sentence draws on it, for example the
 * maintenance text or the support link.
 */
#include "core/engine/messages.h"

#include <gtest/gtest.h>

#include "support/engine_fixture.h"

namespace vantor::test {
namespace messages_test {

// One table row: name labels the generated test, error is what the call failed with, and text is
// the expected sentence exactly as it comes out, including a {clock} placeholder left as written.
struct MessageCase {
  const char* name;
  ApiError error;
  const char* document;  // the launcher document the engine holds, as JSON
  const char* text;
};

// Test logs name the case rather than dump its bytes.
void PrintTo(const MessageCase& c, std::ostream* out) {
  *out << c.name;
}

// Joins the engine fixture with gtest's parameter interface, so each kCases entry runs as its own
// test against a freshly started engine.
class ApiErrorMessage : public EngineTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ApiErrorMessage, GivesThePlayersSentence) {
  const MessageCase& c = GetParam();
  // The engine has to be running before its state can be written, so it starts before the document
  // is installed.
  start_engine();
  engine_->state.with([&](EngineState& s) {
    // The parsed document replaces whatever document the engine held, inside the state lock, so
    // the message reads this case's document.
    s.document = share_document(parse_launcher_document(json::parse_strict(c.document).value()));
  });
  EXPECT_EQ(api_error_message(*engine_, c.error), c.text);
}

// Builds the error the way the engine does from an HTTP answer: the body and status become a
// status error, and api_error_from_body reads the code and extra fields out of it. A body that
// isn't JSON still yields an error; the 404 case shows its code as http_404.
ApiError answer(const char* body, std::uint16_t status) {
  return api_error_from_body(RequestError::status_error(status, body));
}

// Cases worth noting: the answer's maintenance message wins over the document's; attempts_left of
// 0 or absent drops the count; without lock_minutes the wait reads 5 minutes; error may be a
// string or an object with a code; a ban reason ending in "..." comes out with one period.
const MessageCase kCases[] = {
    {"transport_failure", ApiError::message("Timed out"), "{}",
     "Can't reach the server. Check your connection and try again."},
    {"service_says_network", answer(R"({"error":"network"})", 400), "{}",
     "Can't reach the server. Check your connection and try again."},
    {"locked", answer(R"({"error":"locked"})", 429), "{}", "Too many tries. You can sign in again in {clock}."},
    {"rate_limited", answer(R"({"error":"rate_limited"})", 400), "{}",
     "Too many tries. You can sign in again in {clock}."},
    {"invalid", answer(R"({"error":"invalid"})", 400), "{}", "Fill in your name or email and your password."},
    {"two_factor_unavailable", answer(R"({"error":"two_factor_unavailable"})", 503), "{}",
     "Two-factor sign-in isn't available right now. Try again later."},
    {"wrong_one_try_left", answer(R"({"error":"wrong_credentials","attempts_left":1})", 401), "{}",
     "Wrong name or password. 1 try left before a 5-minute wait."},
    {"wrong_three_tries_left", answer(R"({"error":"wrong_credentials","attempts_left":3,"lock_minutes":15})", 401),
     "{}", "Wrong name or password. 3 tries left before a 15-minute wait."},
    {"wrong_no_tries_left", answer(R"({"error":"wrong_credentials","attempts_left":0})", 401), "{}",
     "Wrong name or password."},
    {"wrong_without_count", answer(R"({"error":"wrong_credentials"})", 401), "{}", "Wrong name or password."},
    {"server_problem", answer("<html>bad gateway</html>", 502), "{}",
     "The server has a problem right now. Try again in a minute."},
    {"unknown_refusal", answer("not found", 404), "{}", "Sign-in didn't work (http_404). Try again."},
    {"empty_code", answer(R"({"error":""})", 400), "{}", "Sign-in didn't work (). Try again."},
    {"maintenance_from_answer", answer(R"({"error":"maintenance","message":"Back at 18:00."})", 503),
     R"({"maintenance":{"on":true,"message":"From the document."}})",
     "Maintenance: sign-in is closed for now. Back at 18:00."},
    {"maintenance_from_document", answer(R"({"error":"maintenance"})", 503),
     R"({"maintenance":{"on":true,"message":"Until noon."}})", "Maintenance: sign-in is closed for now. Until noon."},
    {"maintenance_without_text", answer(R"({"error":"maintenance"})", 503), "{}",
     "Maintenance: sign-in is closed for now. Try again later."},
    {"ban_account_until_date_no_link", answer(R"({"error":"banned","ban":{"until":1741132800}})", 403), "{}",
     "This account is banned until 5 Mar 2025."},
    {"ban_machine_for_good_appeal_pending",
     answer(R"({"error":"banned","ban":{"machine":true,"reason":"Cheating...","appeal":"pending"}})", 403), "{}",
     "This computer is banned for good. Reason: Cheating. Your appeal is being looked at."},
    {"ban_appeal_denied", answer(R"({"error":{"code":"banned"},"ban":{"appeal":"denied"}})", 403), "{}",
     "This account is banned for good. Your appeal was denied."},
    {"ban_with_appeal_link", answer(R"({"error":"banned"})", 403),
     R"({"links":{"support":"https://vantor.example/support#top"}})",
     "This account is banned for good. You can appeal once, on the support page."},
};

// Test names come from each case's name, so every name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ApiErrorMessage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace messages_test
}  // namespace vantor::test
