/*
 * Tests the two-factor settings jobs against a fake service. Each test starts signed in as account
 * 7, scripts answers per method and path, calls a job and then reads the two-factor settings from
 * the engine state. The checks cover the status read and its error texts, the busy guard that
 * drops a second start and the lock-out window that blocks guarded jobs. They also cover renewal
 * after a 401, the sentence for a reused app code, and answers that arrive after another account
 * signed in. The fixture's clock, log and per-path request counts let each test check deadlines,
 * log lines and how many requests were sent.
 */
#include "core/engine/settings_jobs.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "core/engine/session.h"
#include "core/engine/two_factor.h"
#include "core/twofactor/texts.h"
#include "core/twofactor/trusted_store.h"
#include "support/engine_fixture.h"
#include "support/eventually.h"

namespace vantor::test {
namespace settings_jobs_test {

constexpr const char* kStatusPath = "/v1/me/two-factor";
constexpr const char* kDisablePath = "/v1/me/two-factor/disable";
constexpr const char* kCodesPath = "/v1/me/two-factor/backup-codes";

class SettingsJobsTest : public EngineTest {
 protected:
  // Signs in account 7 with access-1 and refresh-1, so the first authorised request carries Bearer
  // access-1. The default status answer (app method, 8 codes left) holds until a test scripts
  // another one.
  void SetUp() override {
    start_engine();
    store_session(*engine_, std::move(*parse_token_answer(token_answer(7, "access-1", "refresh-1"))));
    service_.answer_json("GET", kStatusPath, 200, {{"method", "app"}, {"backup_codes_left", 8}});
  }

  // Returns a copy read from the shared state, so each call shows the settings as they are at that
  // moment.
  [[nodiscard]] TwoFactorSettings settings() const { return engine_->state.read().two_factor.settings; }
};

TEST_F(SettingsJobsTest, StatusIsReadAndAFailedReadKeepsTheLastOne) {
  two_factor_status_job(engine_);
  ASSERT_TRUE(settings().status);
  EXPECT_EQ(settings().status->backup_codes_left, 8);

  // A failed read keeps the last good status and only sets status_error and clears status_loading.
  // A 503 with no body gets the no-answer sentence, while a 404 with an error code quotes that
  // code in parentheses.
  service_.answer("GET", kStatusPath, 503, "");
  two_factor_status_job(engine_);
  EXPECT_EQ(settings().status->backup_codes_left, 8);
  EXPECT_EQ(settings().status_error, "The server isn't answering. Try again.");
  EXPECT_FALSE(settings().status_loading);

  service_.answer_json("GET", kStatusPath, 404, {{"error", "not_found"}});
  two_factor_status_job(engine_);
  EXPECT_EQ(settings().status_error, "Your two-factor settings couldn't be read (not_found).");
}

TEST_F(SettingsJobsTest, ADoubleStartSendsOneRequest) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The handler blocks until release is set, which holds the first job inside its request so the
  // second call finds busy still set.
  service_.on("POST", kDisablePath, [released](const FakeRequest&, httplib::Response& res) {
    released.wait();
    res.status = 200;
    res.set_content("{}", "application/json");
  });
  std::thread first([&] { two_factor_off_job(engine_, "secret-password", "123456"); });
  ASSERT_TRUE(eventually([&] { return requests_to(kDisablePath) == 1; }));
  EXPECT_TRUE(settings().busy);
  two_factor_off_job(engine_, "secret-password", "123456");  // does nothing while the first runs
  release.set_value();
  first.join();
  EXPECT_EQ(requests_to(kDisablePath), 1u);
  EXPECT_FALSE(settings().busy);
  EXPECT_EQ(settings().notice, "Two-factor sign-in is off.");
  // The one successful disable raises generation from 0 to 1.
  EXPECT_EQ(settings().generation, 1u);
  EXPECT_EQ(log_lines_with("INFO two-factor sign-in is off"), 1);
}

TEST_F(SettingsJobsTest, ALockOutBlocksEveryGuardedJobUntilItEnds) {
  // A 429 with retry_after 120 sets wait_until to now + 120. The error keeps a {clock} placeholder
  // instead of a fixed time, and until the deadline both guarded jobs return without a request.
  service_.answer_json("POST", kDisablePath, 429, {{"error", "locked"}, {"retry_after", 120}});
  two_factor_off_job(engine_, "secret-password", "123456");
  EXPECT_EQ(settings().wait_until, clock_.unix_seconds() + 120);
  EXPECT_NE(settings().error.find("{clock}"), std::string::npos);
  EXPECT_EQ(log_lines_with("WARN two-factor sign-in: "), 1);

  new_backup_codes_job(engine_, "secret-password", "123456");
  two_factor_off_job(engine_, "secret-password", "123456");
  EXPECT_EQ(requests_to(kDisablePath), 1u);
  EXPECT_EQ(requests_to(kCodesPath), 0u);

  // Advancing exactly 120 s reaches wait_until, which lets the next job through; its success
  // clears the error.
  clock_.advance(std::chrono::seconds(120));
  service_.answer_json("POST", kDisablePath, 200, json::Value::object());
  two_factor_off_job(engine_, "secret-password", "123456");
  EXPECT_EQ(requests_to(kDisablePath), 2u);
  EXPECT_EQ(settings().error, "");
}

TEST_F(SettingsJobsTest, A401RenewsOnceThenEndsTheSession) {
  // The first 401 causes one refresh and a retry with access-2. The second 401 ends the session,
  // clearing the account and resetting the two-factor settings to their default.
  service_.answer_json("POST", "/v1/auth/refresh", 200, token_answer(7, "access-2", "refresh-2"));
  service_.answer_json("POST", kDisablePath, 401, {{"error", "session_expired"}});
  two_factor_off_job(engine_, "secret-password", "123456");
  const auto sent = service_.requests_to(kDisablePath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer access-2");
  const EngineState state = engine_->state.read();
  EXPECT_FALSE(state.account);
  EXPECT_EQ(state.message, "Your session ended. Sign in again.");
  EXPECT_EQ(state.two_factor.settings, TwoFactorSettings{});
}

TEST_F(SettingsJobsTest, AnAppCodeUsedWithin90SecondsHasItsOwnSentence) {
  // The code is remembered at the fake clock's current time. At 89 s it still counts as reused,
  // even written with spaces (" 123 456 " matches "123456"); at 90 s it no longer does.
  remember_app_code(*engine_, TwoFactorMethod::App, "123456");
  service_.answer_json("POST", kDisablePath, 400, {{"error", "wrong_code"}});
  // Both expected texts are built from the same wrong_code error, so only the ReusedCode flag
  // differs between them.
  const ApiError wrong = ApiError::answer("wrong_code", {{"error", "wrong_code"}}, 400);

  clock_.advance(std::chrono::seconds(89));
  two_factor_off_job(engine_, "secret-password", " 123 456 ");
  EXPECT_EQ(settings().error, two_factor_error_text(wrong, TwoFactorMethod::App, ReusedCode::Yes));

  clock_.advance(std::chrono::seconds(1));
  two_factor_off_job(engine_, "secret-password", "123456");
  EXPECT_EQ(settings().error, two_factor_error_text(wrong, TwoFactorMethod::App, ReusedCode::No));
}

TEST_F(SettingsJobsTest, NewCodesThatArriveAfterAnotherAccountSignedInAreDropped) {
  const KeychainEntry trusted = trusted_device_entry(engine_->env);
  remember_trusted_device(trusted, User{.id = 8, .name = "other"}, "device-token-8");
  // While the request runs, the handler switches the account to 8 and resets the two-factor state.
  // The job must then drop the codes, skip its status read and leave account 8's trusted-device
  // entry in place.
  service_.on("POST", kCodesPath, [this](const FakeRequest&, httplib::Response& res) {
    // Another account signs in while the request runs.
    engine_->state.with([](EngineState& s) {
      s.account = User{.id = 8, .name = "other"};
      s.two_factor = TwoFactorState{};
    });
    res.status = 200;
    res.set_content(R"({"backup_codes":["aaaa-bbbb","cccc-dddd"]})", "application/json");
  });
  new_backup_codes_job(engine_, "secret-password", "123456");
  const TwoFactorSettings after = settings();
  EXPECT_FALSE(after.codes_to_show);
  EXPECT_EQ(after.notice, "");
  EXPECT_EQ(after.generation, 0u);
  EXPECT_FALSE(after.busy);
  EXPECT_EQ(engine_->state.read().account->id, 8);
  EXPECT_TRUE(trusted_list_has_account(trusted, 8));
  EXPECT_EQ(requests_to(kStatusPath), 0u);
}

TEST_F(SettingsJobsTest, ARefusalForTheOldAccountLeavesTheNewSessionAlone) {
  // The 401 and the renewal arrive after account 8 is signed in, so the job must neither end that
  // session nor set an error on the settings.
  service_.on("POST", kDisablePath, [this](const FakeRequest&, httplib::Response& res) {
    engine_->state.with([](EngineState& s) { s.account = User{.id = 8, .name = "other"}; });
    res.status = 401;
    res.set_content(R"({"error":"session_expired"})", "application/json");
  });
  service_.answer_json("POST", "/v1/auth/refresh", 200, token_answer(8, "access-8", "refresh-8"));
  two_factor_off_job(engine_, "secret-password", "123456");
  ASSERT_TRUE(engine_->state.read().account);
  EXPECT_EQ(engine_->state.read().account->id, 8);
  EXPECT_EQ(settings().error, "");
}

TEST_F(SettingsJobsTest, EnableWithoutAMethodAfterAnEmailSetup) {
  // The email setup records mail_again_at from resend_after. Enabling then passes only a code and
  // reports the email method from that setup, and it clears setup and shows the two backup codes.
  service_.answer_json("POST", "/v1/me/two-factor/setup", 200,
                       {{"method", "email"}, {"email_hint", "p***@example.test"}, {"resend_after", 30}});
  two_factor_setup_job(engine_, TwoFactorMethod::Email, "secret-password", std::nullopt);
  ASSERT_TRUE(settings().setup);
  EXPECT_EQ(settings().mail_again_at, clock_.unix_seconds() + 30);

  // Account 7's trusted-device entry is stored first, so the last check shows that enabling
  // removes it.
  remember_trusted_device(trusted_device_entry(engine_->env), User{.id = 7, .name = "player"}, "device-token-7");
  service_.answer_json("POST", "/v1/me/two-factor/enable", 200, {{"backup_codes", {"aaaa-bbbb", "cccc-dddd"}}});
  two_factor_enable_job(engine_, "654321");
  EXPECT_EQ(log_lines_with("INFO two-factor sign-in is on (email code)"), 1);
  const TwoFactorSettings after = settings();
  EXPECT_FALSE(after.setup);
  EXPECT_EQ(after.codes_to_show, (std::vector<std::string>{"aaaa-bbbb", "cccc-dddd"}));
  EXPECT_EQ(after.notice, "Two-factor sign-in is on: email code.");
  EXPECT_FALSE(trusted_list_has_account(trusted_device_entry(engine_->env), 7));
}

}  // namespace settings_jobs_test
}  // namespace vantor::test
