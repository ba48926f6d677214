/*
 * Tests the engine's two-factor code step against a scripted fake service. A password sign-in
 * answered with `two_factor_required` puts a challenge into the engine state, and the code,
 * resend, cancel and settings calls then act on that challenge. The `CodeStepTest` fixture starts
 * an engine for each test and scripts the service's answer per path. Its `send_code` runs the job
 * and then joins the worker threads, so each check reads the state the job left. The tests cover
 * wrong codes, lock-outs, refusal sentences, success with a trusted-device token kept in the
 * keychain, backup codes, resend timing, the settings setters and forgetting this PC at the
 * service.
 */
#include "core/engine/two_factor.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "core/engine/session.h"
#include "core/engine/sign_in.h"
#include "core/twofactor/trusted_store.h"
#include "support/engine_fixture.h"
#include "support/freed_blocks.h"

namespace vantor::test {
namespace two_factor_test {

// The code attempts go to this path, and `requests_to(kCodePath)` counts them to show whether an
// attempt reached the service or was refused locally.
constexpr const char* kCodePath = "/v1/auth/two-factor";
constexpr const char* kResendPath = "/v1/auth/two-factor/resend";

class CodeStepTest : public EngineTest {
 protected:
  // Every test gets a running engine before its body, so `engine_` is never null in the helpers
  // below.
  void SetUp() override { start_engine(); }

  // A password sign-in of "player" that the service answers with a code step of `method`.
  void reach_code_step(const char* method = "app", json::Value extra = json::Value::object()) {
    // `extra` is merged over the method and ticket, so a test can add fields such as `email_hint`
    // or `resend_after`, or override either default.
    json::Value request = {{"method", method}, {"ticket", "ticket-abcdef-1"}};
    request.update(extra);
    // A 401 with `two_factor_required` is the answer that moves the sign-in into the code step
    // instead of failing it.
    service_.answer_json("POST", "/v1/auth/login", 401,
                         json::Value{{"error", "two_factor_required"}, {"two_factor", request}});
    // The login is passed with spaces around it, and `TheLoginMovesIntoTheStep` expects the step
    // to hold "player", so the sign-in trims the login.
    sign_in_job(engine_, " player ", "secret-password");
    // A failed ASSERT in a void helper returns only from the helper; the calling test goes on with
    // no step.
    ASSERT_TRUE(step());
  }

  // Reads a copy of the state; an empty optional means no code step is open.
  [[nodiscard]] std::optional<TwoFactorChallenge> step() const { return engine_->state.read().two_factor.code_step; }

  void answer_code(int status, const json::Value& body) { service_.answer_json("POST", kCodePath, status, body); }

  // `join_workers` waits for the job's threads, so the checks after `send_code` see the finished
  // attempt and the `busy` flag it cleared.
  void send_code(const std::string& code, TrustDevice trust = TrustDevice::No) {
    two_factor_code_job(engine_, code, trust);
    join_workers();
  }

  // Signs in account 7; the email in `user` lets the trusted-device token be found by email as
  // well as by login.
  [[nodiscard]] static json::Value signed_in(json::Value extra = json::Value::object()) {
    json::Value answer = token_answer(7, "access-2fa-1", "refresh-2fa-1");
    answer["user"]["email"] = "player@example.test";
    answer.update(extra);
    return answer;
  }
};

TEST_F(CodeStepTest, TheLoginMovesIntoTheStep) {
  // With `resend_after` 40 the resend opens 40 s after the sign-in. The service gives no expiry,
  // so the step expires 600 s (10 minutes) later.
  reach_code_step("email", {{"email_hint", "p***@example.test"}, {"resend_after", 40}});
  const TwoFactorChallenge s = *step();
  EXPECT_EQ(s.login, "player");
  EXPECT_EQ(s.email_hint, "p***@example.test");
  EXPECT_EQ(s.resend_at, clock_.unix_seconds() + 40);
  EXPECT_EQ(s.expires_at, clock_.unix_seconds() + 600);
}

// A refusal that still has tries left keeps the step and counts down. The next ticket refusal then
// ends it.
TEST_F(CodeStepTest, WrongCodesThenTheFifthEndsTheStep) {
  reach_code_step();
  answer_code(401, {{"error", "wrong_code"}, {"tries_left", 1}});
  // The code is sent as typed, and the body below shows that its inner space is kept.
  send_code("111 111");
  ASSERT_TRUE(step());
  EXPECT_EQ(step()->error, "Wrong code. 1 try left.");
  EXPECT_EQ(step()->tries_left, 1u);
  EXPECT_FALSE(engine_->state.read().busy);
  const auto body = json::parse_strict(service_.requests_to(kCodePath).back().body).value();
  // Without a trusted device the body has no `device_name`, and `trust_device` is false (compare
  // the successful attempt further down).
  EXPECT_EQ(body, (json::Value{{"code", "111 111"}, {"ticket", "ticket-abcdef-1"}, {"trust_device", false}}));
  EXPECT_EQ(log_lines_with("WARN sign-in: the code was refused: wrong_code (401)"), 1);

  // The step still holds `tries_left` 1 from the last refusal, so this `ticket_expired` without a
  // count reads as the last try used. It yields the fifth-code message, not the ran-out one that
  // the `ticket_expired_in_time` case shows.
  answer_code(401, {{"error", "ticket_expired"}});
  send_code("222222");
  const EngineState s = engine_->state.read();
  EXPECT_FALSE(s.two_factor.code_step);
  EXPECT_EQ(s.message, "That was the fifth wrong code. Sign in again.");
  EXPECT_EQ(s.screen, Screen::SignIn);
  EXPECT_FALSE(s.busy);
}

TEST_F(CodeStepTest, ALockOutRefusesWithoutARequestUntilItEnds) {
  reach_code_step();
  // `retry_after` 90 on a code lock-out sets `wait_until` to 90 s after the refusal; the stored
  // error keeps its `{clock}` placeholder as is.
  answer_code(429, {{"error", "locked"}, {"limit", "codes"}, {"retry_after", 90}});
  send_code("123456");
  const std::int64_t locked_at = clock_.unix_seconds();
  ASSERT_TRUE(step());
  EXPECT_EQ(step()->wait_until, locked_at + 90);
  EXPECT_EQ(step()->error, "Too many wrong codes. You can try again in {clock}.");

  // At 89 s the wait still runs, so both attempts are refused locally, even the empty one that
  // would normally get its own hint. The request count stays at 1.
  clock_.advance(std::chrono::seconds(89));
  send_code("123456");
  send_code("");  // not even the empty-code line during the wait
  EXPECT_EQ(requests_to(kCodePath), 1u);
  EXPECT_EQ(step()->error, "Too many wrong codes. You can try again in {clock}.");

  // At exactly 90 s the wait is over: the wait ends once now reaches `wait_until`, and the attempt
  // goes out.
  clock_.advance(std::chrono::seconds(1));
  answer_code(401, {{"error", "wrong_code"}, {"tries_left", 3}});
  send_code("123456");
  EXPECT_EQ(requests_to(kCodePath), 2u);
  EXPECT_EQ(step()->error, "Wrong code. 3 tries left.");
}

// Codes made only of whitespace never reach the service. The hint depends on the mode, and
// switching mode clears the previous hint.
TEST_F(CodeStepTest, AnEmptyCodeOrARunningAttemptSendsNothing) {
  reach_code_step();
  send_code("   ");
  EXPECT_EQ(step()->error, "Enter the 6-digit code.");
  set_backup_code_mode(*engine_, true);
  EXPECT_TRUE(step()->error.empty());
  send_code("\t");
  EXPECT_EQ(step()->error, "Enter one of your backup codes.");

  // With `busy` set by hand, a send and a cancel are both ignored, as they would be while an
  // attempt runs.
  engine_->state.with([](EngineState& s) { s.busy = true; });
  send_code("123456");
  cancel_code_step(*engine_);
  EXPECT_TRUE(step());  // a running attempt keeps the step
  EXPECT_EQ(requests_to(kCodePath), 0u);
  engine_->state.with([](EngineState& s) { s.busy = false; });
  cancel_code_step(*engine_);
  EXPECT_FALSE(step());
}

// A refusal that keeps the step (error line) or ends it (sign-in message).
struct RefusalCase {
  const char* name;
  int status;
  const char* body;
  bool backup_mode;
  std::int64_t later;  // seconds between the sign-in and the attempt
  const char* step_error;
  const char* message;  // when the step ends
};

// Lets gtest print the case by its name instead of its raw bytes when an assertion fails.
void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class CodeStepRefusal : public CodeStepTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each case opens a fresh step and then moves the clock, so the expiry cases are timed from the
// sign-in.
TEST_P(CodeStepRefusal, ShowsItsSentence) {
  const RefusalCase& c = GetParam();
  reach_code_step();
  set_backup_code_mode(*engine_, c.backup_mode);
  clock_.advance(std::chrono::seconds(c.later));
  // The raw `answer` passes the body byte for byte, which allows the empty 502 body and the exact
  // JSON strings.
  service_.answer("POST", kCodePath, c.status, c.body);
  send_code("123456");

  const EngineState s = engine_->state.read();
  EXPECT_FALSE(s.busy);
  if (c.message == nullptr) {
    ASSERT_TRUE(s.two_factor.code_step);
    EXPECT_EQ(s.two_factor.code_step->error, c.step_error);
    EXPECT_TRUE(s.message.empty());
  } else {
    EXPECT_FALSE(s.two_factor.code_step);
    EXPECT_EQ(s.message, c.message);
  }
}

// For `ticket_expired`, 599 s gives "ran out" and 600 s gives "longer than 10 minutes", so
// lateness counts from 600 s on. `tries_left` 0 takes precedence over timing. `wrong_code` with
// `tries_left` 0 drops the count from the sentence, and `invalid` is worded by the mode.
const RefusalCase kRefusals[] = {
    {"wrong_code_without_count", 401, R"({"error":"wrong_code","tries_left":0})", false, 0, "Wrong code.", nullptr},
    {"invalid_code", 400, R"({"error":"invalid"})", false, 0, "Enter the 6-digit code.", nullptr},
    {"invalid_backup_code", 400, R"({"error":"invalid"})", true, 0,
     "That isn't a backup code. They look like xxxx-xxxx.", nullptr},
    {"rate_limited", 429, R"({"error":"rate_limited"})", false, 0, "Too many tries. You can try again in {clock}.",
     nullptr},
    {"server_error", 502, "", false, 0, "The server has a problem right now. Try again in a minute.", nullptr},
    {"unknown_code", 409, R"({"error":"odd_state"})", false, 0, "That didn't work (odd_state). Try again.", nullptr},
    {"maintenance", 503, R"({"error":"maintenance","message":"Back at six."})", false, 0,
     "Maintenance: sign-in is closed for now. Back at six.", nullptr},
    {"ticket_expired_in_time", 401, R"({"error":"ticket_expired"})", false, 599, nullptr,
     "The code step ran out. Sign in again."},
    {"ticket_expired_late", 401, R"({"error":"ticket_expired"})", false, 600, nullptr,
     "That took longer than 10 minutes. Sign in again."},
    {"ticket_expired_no_tries_left", 401, R"({"error":"ticket_expired","tries_left":0})", false, 10, nullptr,
     "That was the fifth wrong code. Sign in again."},
    {"banned", 403, R"({"error":"banned","ban":{"reason":"Cheating"}})", false, 0, nullptr,
     "This account is banned for good. Reason: Cheating."},
};

// The case names become test names, so they stay unique and use only letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, CodeStepRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The ban from a code refusal is kept whole, including its `machine` flag, and no account is
// signed in.
TEST_F(CodeStepTest, ABanIsKeptWithTheMessage) {
  reach_code_step();
  answer_code(403, {{"error", "banned"}, {"ban", {{"reason", "Cheating"}, {"machine", true}}}});
  send_code("123456");
  const EngineState s = engine_->state.read();
  ASSERT_TRUE(s.ban);
  EXPECT_TRUE(s.ban->machine);
  EXPECT_FALSE(s.account);
}

TEST_F(CodeStepTest, SuccessStoresTheTrustedDeviceAndSignsIn) {
  reach_code_step();
  answer_code(200, signed_in({{"device_token", "device-token-0042"}}));
  // The code has outer spaces, and the device is trusted.
  send_code(" 123 456 ", TrustDevice::Yes);

  const auto body = json::parse_strict(service_.requests_to(kCodePath).back().body).value();
  // The code is trimmed at both ends but keeps its inner space, and `device_name` is sent only
  // when the device is trusted.
  EXPECT_EQ(body, (json::Value{{"code", "123 456"},
                               {"device_name", "Vantor launcher on Linux"},
                               {"ticket", "ticket-abcdef-1"},
                               {"trust_device", true}}));
  const EngineState s = engine_->state.read();
  EXPECT_FALSE(s.two_factor.code_step);
  ASSERT_TRUE(s.account);
  EXPECT_EQ(s.account->id, 7);
  EXPECT_NE(s.screen, Screen::SignIn);
  EXPECT_FALSE(s.busy);
  // `last_login` is the trimmed login from the sign-in, not an echo of the service's user name.
  EXPECT_EQ(s.settings.last_login, "player");
  EXPECT_EQ(stored_token(), "refresh-2fa-1");
  EXPECT_EQ(s.two_factor.backup_sign_in_left, std::nullopt);
  // The accepted code is kept with its space removed, stamped with the time of the attempt.
  EXPECT_EQ(s.two_factor.last_app_code, "123456");
  EXPECT_EQ(s.two_factor.last_app_code_at, clock_.unix_seconds());

  const KeychainEntry trusted = trusted_device_entry(engine_->env);
  // The stored token is found by the login in another case and by the account's email.
  EXPECT_EQ(device_token_for_login(trusted, "PLAYER"), "device-token-0042");
  EXPECT_EQ(device_token_for_login(trusted, "player@example.test"), "device-token-0042");
  EXPECT_TRUE(trusted_list_has_account(trusted, 7));
  EXPECT_EQ(log_lines_with("INFO the launcher on this PC is a trusted device of the account for 30 days"), 1);
  // The device token itself never appears in the log.
  EXPECT_EQ(log_lines_with("device-token-0042"), 0);

  // The next password sign-in of this login sends the token, and the service lets it through.
  sign_out_job(engine_);
  // Signing in again as "Player", in a different case, still sends the stored token, and the
  // service answers 200 without a code step.
  service_.answer_json("POST", "/v1/auth/login", 200, token_answer(7, "access-2", "refresh-2"));
  sign_in_job(engine_, "Player", "secret-password");
  join_workers();
  const auto login = json::parse_strict(service_.requests_to("/v1/auth/login").back().body).value();
  EXPECT_EQ(login["device_token"], "device-token-0042");
}

// The password and the code go out in bodies that are built, written, sent and let go on the
// job's thread: none of the memory it gives back on the way holds either of them. The code the
// service accepted stays for the settings jobs alone, while it can count as just used; the
// window's copy of the state has none.
TEST_F(CodeStepTest, NoMemoryLetGoHoldsThePasswordOrTheCode) {
  // Under a sanitizer's allocator the freed blocks can't be inspected, so the test skips rather
  // than passes vacuously.
  if (!FreedBlockWatch::available()) GTEST_SKIP() << "a sanitizer's allocator: freed blocks can't be watched";
  const std::string password = "correct horse battery staple";
  const std::string code = "482913";
  service_.answer_json("POST", "/v1/auth/login", 401,
                       json::Value{{"error", "two_factor_required"},
                                   {"two_factor", {{"method", "app"}, {"ticket", "ticket-abcdef-1"}}}});
  answer_code(200, signed_in());
  {
    // The watch looks for both secrets in any block freed while it is alive, across the sign-in
    // and the code job.
    const FreedBlockWatch watch({password, code});
    sign_in_job(engine_, "player", password);
    ASSERT_TRUE(step());
    two_factor_code_job(engine_, code, TrustDevice::No);
    EXPECT_EQ(watch.blocks_holding(password), 0u);
    EXPECT_EQ(watch.blocks_holding(code), 0u);
  }
  join_workers();
  ASSERT_TRUE(engine_->state.read().account);
  // The window's snapshot never carries `last_app_code`, even while the engine state holds it.
  EXPECT_EQ(snapshot(*engine_).two_factor.last_app_code, std::nullopt);
  // Kept while it may still be taken for a reused code, and let go after.
  clock_.advance(std::chrono::seconds(kAppCodeReusedWithin));
  (void)snapshot(*engine_);
  EXPECT_EQ(engine_->state.read().two_factor.last_app_code, code);
  clock_.advance(std::chrono::seconds(1));
  (void)snapshot(*engine_);
  EXPECT_EQ(engine_->state.read().two_factor.last_app_code, std::nullopt);
}

TEST_F(CodeStepTest, ATokenThatNoLongerSparesTheCodeIsForgotten) {
  // A stale token is stored for account 7. Because the service still asks for a code, the sign-in
  // drops the keychain entry after sending the token.
  remember_trusted_device(trusted_device_entry(engine_->env), User{.id = 7, .name = "player"}, "stale-token-1");
  reach_code_step();
  EXPECT_EQ(json::parse_strict(service_.requests_to("/v1/auth/login").back().body).value()["device_token"],
            "stale-token-1");
  EXPECT_EQ(trusted_device_entry(engine_->env).get(), std::nullopt);
}

// A backup-code success records the codes left (0 here, not empty) and clears any earlier app
// code. Because the answer has no `device_token`, nothing goes to the keychain.
TEST_F(CodeStepTest, ABackupCodeSignInNotesTheCodesLeft) {
  reach_code_step();
  set_backup_code_mode(*engine_, true);
  engine_->state.with([](EngineState& s) { s.two_factor.last_app_code = "654321"; });
  answer_code(200, signed_in({{"backup_codes_left", 0}}));
  send_code("abcd-efgh");
  const EngineState s = engine_->state.read();
  EXPECT_EQ(s.two_factor.backup_sign_in_left, 0u);
  EXPECT_EQ(s.two_factor.last_app_code, std::nullopt);
  EXPECT_EQ(trusted_device_entry(engine_->env).get(), std::nullopt);  // no token, nothing stored
  ASSERT_TRUE(s.account);

  // Clearing the result returns `backup_sign_in_left` to empty.
  clear_two_factor_result(*engine_);
  EXPECT_EQ(engine_->state.read().two_factor.backup_sign_in_left, std::nullopt);
}

TEST_F(CodeStepTest, SendAgainWaitsForItsTurn) {
  reach_code_step("email", {{"resend_after", 30}});
  // Before the sign-in's own 30 s wait ends, a resend sends no request.
  resend_code_job(engine_);  // the sign-in's own wait
  EXPECT_EQ(requests_to(kResendPath), 0u);

  clock_.advance(std::chrono::seconds(30));
  const std::int64_t now = clock_.unix_seconds();
  // The first request waits at the service until the test lets it go.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The handler blocks until `release` is set, which keeps the first resend in flight. A
  // `shared_future` is used because the lambda is copied.
  service_.on("POST", kResendPath, [released](const FakeRequest&, httplib::Response& res) {
    released.wait();
    res.status = 200;
    res.set_content(R"({"resend_after":60})", "application/json");
  });
  // The first resend runs on its own thread, because it doesn't return until the service answers.
  std::thread first([this] { resend_code_job(engine_); });
  ASSERT_TRUE(service_.wait_for_requests(1, kResendPath));
  // While the request is out, `resend_at` moves to 5 s ahead, so repeated presses are ignored.
  EXPECT_EQ(step()->resend_at, now + 5);

  clock_.advance(std::chrono::seconds(4));
  resend_code_job(engine_);  // within 5 s: nothing
  EXPECT_EQ(requests_to(kResendPath), 1u);
  release.set_value();
  first.join();

  const TwoFactorChallenge s = *step();
  // `resend_after` 60 counts from `now`, when the request went out, and not from 4 s later when
  // the answer came: the result is now + 60, not now + 64.
  EXPECT_EQ(s.resend_at, now + 60);
  EXPECT_EQ(s.notice, "A new code is on its way.");
  EXPECT_EQ(s.mail, MailOutcome::Sent);
  EXPECT_EQ(json::parse_strict(service_.requests_to(kResendPath).back().body).value(),
            (json::Value{{"ticket", "ticket-abcdef-1"}}));
}

TEST_F(CodeStepTest, SendAgainRefusals) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    std::int64_t resend_in;  // from now
    const char* error;
  };
  const Case cases[] = {
      {"mail failed", 502, R"({"error":"mail_failed"})", 0,
       "A new code couldn't be sent just now. An earlier code still works."},
      {"rate limited", 429, R"({"error":"rate_limited","retry_after":120})", 120, ""},
      {"unavailable", 503, R"({"error":"two_factor_unavailable"})", 0,
       "Two-factor sign-in isn't available right now. Try again later."},
      {"refused", 400, R"({"error":"bad_ticket"})", 0, "The code couldn't be sent again (bad_ticket)."},
      {"maintenance", 503, R"({"error":"maintenance"})", 0, "The code couldn't be sent again (maintenance)."},
      {"server error", 500, "", 0, "The code couldn't be sent again: the server isn't answering."},
  };
  // `resend_after` 0 lets the first case resend at once; each case then advances 200 s so no
  // earlier wait is still running.
  reach_code_step("email", {{"resend_after", 0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_.advance(std::chrono::seconds(200));
    // Each case is seeded with a notice and no error, so the check below shows which refusals
    // clear the notice.
    engine_->state.with([](EngineState& s) {
      s.two_factor.code_step->notice = "A new code is on its way.";
      s.two_factor.code_step->error.clear();
    });
    service_.answer("POST", kResendPath, c.status, c.body);
    resend_code_job(engine_);
    const TwoFactorChallenge s = *step();
    // Only `rate_limited` with `retry_after` 120 pushes `resend_at` forward, and it shows no error
    // line. The others leave the resend open at once.
    EXPECT_EQ(s.resend_at, clock_.unix_seconds() + c.resend_in);
    EXPECT_EQ(s.error, c.error);
    // Only a failed mail takes back the line that a code is on its way.
    EXPECT_EQ(s.notice.empty(), c.status == 502);
  }

  // By now the clock is 1400 s past the sign-in (seven steps of 200 s), beyond the 600 s expiry,
  // hence the 10-minute sentence.
  service_.answer("POST", kResendPath, 401, R"({"error":"ticket_expired"})");
  clock_.advance(std::chrono::seconds(200));
  resend_code_job(engine_);
  EXPECT_FALSE(step());
  EXPECT_EQ(engine_->state.read().message, "That took longer than 10 minutes. Sign in again.");
}

// An app step never sends a resend request, even an hour in.
TEST_F(CodeStepTest, AnAppStepHasNoSendAgain) {
  reach_code_step("app");
  clock_.advance(std::chrono::seconds(3600));
  resend_code_job(engine_);
  EXPECT_EQ(requests_to(kResendPath), 0u);
}

// Each of the three setters repaints once, and together they return the settings block to its
// default.
TEST_F(CodeStepTest, SettersOfTheSettingsPage) {
  engine_->state.with([](EngineState& s) {
    s.two_factor.settings.codes_to_show = std::vector<std::string>{"aaaa-bbbb"};
    s.two_factor.settings.notice = "Two-factor sign-in is off.";
    s.two_factor.settings.setup = pending_setup::Email{.email_hint = "p***@x.test"};
    s.two_factor.settings.mail_again_at = 99;
  });
  const int wakes = wakes_.load();
  clear_codes_to_show(*engine_);
  clear_two_factor_notice(*engine_);
  cancel_two_factor_setup(*engine_);
  EXPECT_EQ(engine_->state.read().two_factor.settings, TwoFactorSettings{});
  EXPECT_EQ(wakes_.load(), wakes + 3);

  // A code from the email method is not kept and causes no repaint. An app code is kept with its
  // dash removed.
  remember_app_code(*engine_, TwoFactorMethod::Email, "123456");
  EXPECT_EQ(wakes_.load(), wakes + 3);  // nothing kept, no repaint
  remember_app_code(*engine_, TwoFactorMethod::App, "123-456");
  EXPECT_EQ(engine_->state.read().two_factor.last_app_code, "123456");

  // The end of the session brings the whole block back to its first value.
  auto answer = parse_token_answer(token_answer(7, "access-1", "refresh-1"));
  store_session(*engine_, std::move(*answer));
  end_session(*engine_, "", std::nullopt);
  EXPECT_EQ(engine_->state.read().two_factor, TwoFactorState{});
}

TEST_F(CodeStepTest, ForgettingThisPcAtTheService) {
  auto answer = parse_token_answer(token_answer(7, "access-1", "refresh-1"));
  store_session(*engine_, std::move(*answer));
  const User account{.id = 7, .name = "player", .email = "player@example.test"};
  const Keychain& game = engine_->env.game_entry.keychain();
  Keychain::entry(engine_->env.game_entry, device_token_entry_name("Player"), std::nullopt).set("game-device-1");

  // When the trusted-device list can't be read, nothing is forgotten and a warning is logged.
  service_.answer("GET", "/v1/me/two-factor", 503, "");
  forget_trusted_devices(*engine_, account);
  EXPECT_EQ(log_lines_with("WARN the trusted devices couldn't be read, so the server wasn't told to forget this PC: "),
            1);
  EXPECT_EQ(requests_to("/v1/me/two-factor/devices/forget"), 0u);

  service_.answer_json(
      "GET", "/v1/me/two-factor", 200,
      {{"method", "app"}, {"trusted_devices", {{{"id", 2}, {"this", false}}, {{"id", 3}, {"this", true}}}}});
  service_.answer_json("POST", "/v1/me/two-factor/devices/forget", 200, json::Value::object());
  // With the list read, the device marked `this` (id 3, not 2) is forgotten by id. The game's
  // device token is then forgotten by token, with the session's bearer token.
  forget_trusted_devices(*engine_, account);
  const auto sent = service_.requests_to("/v1/me/two-factor/devices/forget");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"id":3})");
  EXPECT_EQ(sent[1].body, R"({"device_token":"game-device-1"})");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer access-1");
  // The game's keychain token is only read by the forget call; it stays stored.
  EXPECT_EQ(account_device_tokens(game, account), std::vector<std::string>{"game-device-1"});  // only read here

  // A session the service refuses ends.
  service_.answer_json("POST", "/v1/auth/refresh", 401, {{"error", "session_expired"}});
  service_.answer_json("GET", "/v1/me/two-factor", 401, {{"error", "session_expired"}});
  forget_trusted_devices(*engine_, account);
  EXPECT_FALSE(engine_->state.read().account);
}

}  // namespace two_factor_test
}  // namespace vantor::test
