/*
 * Tests the sign-in and sign-out jobs on an engine that starts on the sign-in screen. Each test
 * scripts the fake service's answer to the login or logout path and calls the job. It then checks
 * the message, screen, busy flag, lock-out time, stored refresh token and log lines. A
 * parameterised suite runs every refusal answer through one test body and checks that a session
 * stored beforehand survives it.
 */
#include "core/engine/sign_in.h"

#include <gtest/gtest.h>

#include "core/engine/session.h"
#include "support/engine_fixture.h"

namespace vantor::test {
namespace sign_in_test {

class SignInTest : public EngineTest {
 protected:
  void SetUp() override {
    start_engine();
    engine_->state.with([](EngineState& s) { s.screen = Screen::SignIn; });
  }
};

TEST_F(SignInTest, EmptyFieldsAskForThemWithoutARequest) {
  // A name of spaces only and an empty password are both caught before any request and end with
  // the same message.
  sign_in_job(engine_, "   ", "secret-password");
  sign_in_job(engine_, "player", "");
  EXPECT_EQ(engine_->state.read().message, "Fill in your name or email and your password.");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(SignInTest, ASuccessfulSignInKeepsTheSessionAndTheLogin) {
  service_.answer_json("POST", "/v1/auth/login", 200, token_answer(7, "access-one", "refresh-one"));
  // The login is stored trimmed: "  player " becomes "player" in the state, in the saved config
  // and in the request body.
  sign_in_job(engine_, "  player ", "secret-password");
  // Waits for any worker tasks the job started before the checks read stored data.
  join_workers();

  const EngineState s = engine_->state.read();
  ASSERT_TRUE(s.account);
  EXPECT_EQ(s.settings.last_login, "player");
  EXPECT_EQ(s.screen, Screen::Install);
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(stored_token(), "refresh-one");
  EXPECT_EQ(load_settings(home_.path() / "config").last_login, "player");
  const auto body = json::parse_strict(service_.requests_to("/v1/auth/login")[0].body).value();
  EXPECT_EQ(body["login"], "player");
}

// A refusal: the sentence, the lock-out end, and nothing else touched.
struct RefusalCase {
  // Used both as the instantiated test's name suffix and by PrintTo.
  const char* name;
  // status and body are given verbatim to the fake service as the login answer.
  int status;
  const char* body;
  const char* message;
  std::int64_t locked_for;  // seconds from now; 0 = no lock-out
};

// Test logs name the case rather than dump its bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class SignInRefusal : public SignInTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SignInRefusal, ShowsWhyAndKeepsTheStoredSignIn) {
  const RefusalCase& c = GetParam();
  // An account signed in before keeps its session and its stored token.
  auto before = parse_token_answer(token_answer(7, "access-one", "refresh-one"));
  store_session(*engine_, std::move(*before));
  service_.answer("POST", "/v1/auth/login", c.status, c.body);

  sign_in_job(engine_, "player", "secret-password");
  const EngineState s = engine_->state.read();
  EXPECT_EQ(s.message, c.message);
  const std::int64_t now = clock_.unix_seconds();
  // locked_until is an absolute Unix time: now plus locked_for, or 0 when the case has no
  // lock-out.
  EXPECT_EQ(s.locked_until, c.locked_for == 0 ? 0u : static_cast<std::uint64_t>(now + c.locked_for));
  EXPECT_EQ(s.screen, Screen::SignIn);
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(stored_token(), "refresh-one");
  ASSERT_TRUE(engine_->session.read().session);
  EXPECT_TRUE(s.account);
}

// The locked cases show the bounds on the wait: no retry_after gives 300 s, 0 is raised to 1 s and
// 100000 is cut to 86400 s. Every lock-out sentence keeps the {clock} placeholder.
const RefusalCase kRefusals[] = {
    {"wrong_with_tries_left", 401, R"({"error":"wrong_credentials","attempts_left":2})",
     "Wrong name or password. 2 tries left before a 5-minute wait.", 0},
    {"locked_default_wait", 403, R"({"error":"locked"})", "Too many tries. You can sign in again in {clock}.", 300},
    {"locked_wait_raised_to_one", 403, R"({"error":"locked","retry_after":0})",
     "Too many tries. You can sign in again in {clock}.", 1},
    {"locked_wait_cut_to_a_day", 403, R"({"error":"locked","retry_after":100000})",
     "Too many tries. You can sign in again in {clock}.", 86400},
    {"rate_limited", 429, R"({"error":"rate_limited","retry_after":60})",
     "Too many tries. You can sign in again in {clock}.", 60},
};

// The fourth argument names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(Cases, SignInRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignInTest, AServerErrorIsNotTakenForNoAnswer) {
  // A 502 is still an answer from the server, so it gets the server-problem sentence and not the
  // no-connection one.
  service_.answer("POST", "/v1/auth/login", 502, "");
  sign_in_job(engine_, "player", "secret-password");
  const EngineState s = engine_->state.read();
  EXPECT_EQ(s.message, "The server has a problem right now. Try again in a minute.");
  // Only the code "network" (or no answer at all) says the service is away.
  EXPECT_EQ(s.api_status, ApiStatus::Untested);
}

TEST_F(SignInTest, ASecondFactorRequestStoresTheCodeStep) {
  // A 401 with two_factor_required stores the ticket and the trimmed login as the code step. It
  // also clears the lock-out (99 becomes 0), sets no message and stays on the sign-in screen.
  service_.answer_json("POST", "/v1/auth/login", 401,
                       json::Value{{"error", "two_factor_required"},
                                   {"two_factor", {{"method", "email"}, {"ticket", "ticket-123456"}}}});
  engine_->state.with([](EngineState& s) { s.locked_until = 99; });
  sign_in_job(engine_, " player ", "secret-password");

  const EngineState s = engine_->state.read();
  ASSERT_TRUE(s.two_factor.code_step);
  EXPECT_EQ(s.two_factor.code_step->ticket, "ticket-123456");
  EXPECT_EQ(s.two_factor.code_step->login, "player");
  EXPECT_EQ(s.locked_until, 0u);
  EXPECT_EQ(s.screen, Screen::SignIn);
  EXPECT_TRUE(s.message.empty());
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(log_lines_with("sign-in: the password was right, a code is asked for (email code)"), 1);
}

TEST_F(SignInTest, SignOutStopsTheJobAndForgetsTheSession) {
  auto answer = parse_token_answer(token_answer(7, "access-one", "refresh-one"));
  store_session(*engine_, std::move(*answer));
  engine_->env.game_entry.set("game-token");
  // job_running and pause are set so the test can see sign-out cancel the job and clear the pause.
  engine_->job_running = true;
  engine_->pause = true;
  service_.answer("POST", "/v1/auth/logout", 500, "");  // the local sign-out goes on anyway

  // The logout request fails with 500, yet the cancel flag, refresh token, game entry, session and
  // account are all cleared, and the failure is logged once.
  sign_out_job(engine_);
  EXPECT_TRUE(engine_->cancel);
  EXPECT_FALSE(engine_->pause);
  EXPECT_EQ(requests_to("/v1/auth/logout"), 1u);
  EXPECT_FALSE(stored_token());
  EXPECT_FALSE(engine_->env.game_entry.get());
  EXPECT_FALSE(engine_->session.read().session);
  const EngineState s = engine_->state.read();
  EXPECT_FALSE(s.account);
  EXPECT_EQ(s.screen, Screen::SignIn);
  EXPECT_TRUE(s.message.empty());
  EXPECT_EQ(log_lines_with("the server didn't confirm the sign-out"), 1);
  engine_->job_running = false;
}

}  // namespace sign_in_test
}  // namespace vantor::test
