/*
 * Tests the session layer: cached access tokens, renewal through the refresh endpoint, a sign-out
 * racing a renewal, ending the session on refused answers, and the periodic refresh of the
 * launcher document. The tests drive a fake clock and a fake service, and run engine calls on
 * extra threads to force overlaps. Results are read from the requests the service saw, the stored
 * refresh token, engine_->session and engine_->state. PeriodicRefresh tests count the tasks the
 * engine started; join_workers is used where a task has to finish first.
 */
#include "core/engine/session.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "core/engine/messages.h"
#include "core/engine/sign_in.h"
#include "core/engine/startup.h"
#include "support/engine_fixture.h"

namespace vantor::test {
namespace session_test {

using namespace std::chrono_literals;

class SessionTest : public EngineTest {
 protected:
  // A session for account 7 whose access token "a1" lasts `expires_in` seconds from now.
  void sign_in(std::int64_t expires_in = 900) { sign_in_as(7, "access-one", "refresh-one", expires_in); }
  // All later renewals answer for the given account, with refresh token refresh-two.
  void answer_refresh_with(std::int64_t user_id, const std::string& access) {
    service_.answer_json("POST", "/v1/auth/refresh", 200, token_answer(user_id, access, "refresh-two"));
  }
  // Scripts POST `path` to answer `body` only once a request reached `other`, or after 300 ms:
  // long enough for a launcher that lets the two calls overlap to send the other one, short
  // for a launcher that rightly holds it back until this one has ended.
  void answer_after(const std::string& path, const std::string& other, const json::Value& body) {
    // The result of the wait is ignored, so the answer goes out after 300 ms even when the other
    // request never comes. The body is serialized once, when the handler is set up.
    service_.on("POST", path, [this, other, text = body.dump()](const FakeRequest&, httplib::Response& res) {
      (void)service_.wait_for_requests(1, other, 300ms);
      res.set_content(text, "application/json");
    });
  }
  // The refresh token that the sign-out's logout request carried.
  [[nodiscard]] std::string revoked_token() const {
    const auto logouts = service_.requests_to("/v1/auth/logout");
    // A wrong number of logouts returns a text naming the count, so the failed expectation shows
    // what happened.
    if (logouts.size() != 1) return "(" + std::to_string(logouts.size()) + " logout requests)";
    auto body = json::parse_strict(logouts[0].body);
    // A body that isn't JSON, or one without a refresh field, gives an empty string.
    return body ? body->value("refresh", "") : "";
  }
};

// With expires_in 10 counting as 30 s, renewal is due 20 s before the end. At 9 s, 21 s are left
// and the cached token is used. At 10 s, 20 s are left and the token is renewed, and the stored
// refresh token becomes refresh-two.
TEST_F(SessionTest, ACachedTokenIsUsedUntilTwentySecondsBeforeItsEnd) {
  start_engine();
  answer_refresh_with(7, "access-two");
  sign_in(10);  // counts as 30 s
  clock_.advance(9s);
  EXPECT_EQ(access_token(*engine_, Renew::WhenDue).value(), "access-one");
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 0u);
  clock_.advance(1s);
  EXPECT_EQ(access_token(*engine_, Renew::WhenDue).value(), "access-two");
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 1u);
  EXPECT_EQ(stored_token(), "refresh-two");
}

// Both threads find the token expired, yet only one refresh request goes out: the second caller
// gets the token that the first caller's renewal produced.
TEST_F(SessionTest, TwoThreadsWithAnExpiredTokenSendOneRenewal) {
  start_engine();
  service_.on("POST", "/v1/auth/refresh", [](const FakeRequest&, httplib::Response& res) {
    std::this_thread::sleep_for(50ms);  // keeps the renewal open while the second caller arrives
    res.set_content(EngineTest::token_answer(7, "access-two", "refresh-two").dump(), "application/json");
  });
  sign_in(30);
  clock_.advance(60s);

  std::expected<std::string, ApiError> first, second;
  std::thread a([&] { first = access_token(*engine_, Renew::WhenDue); });
  std::thread b([&] { second = access_token(*engine_, Renew::WhenDue); });
  a.join();
  b.join();
  EXPECT_EQ(first.value(), "access-two");
  EXPECT_EQ(second.value(), "access-two");
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 1u);
}

TEST_F(SessionTest, ASignOutDuringARenewalRevokesTheNewTokenAndLeavesNoneStored) {
  start_engine();
  // The refresh answer waits for the logout or 300 ms. The expected result is that logout revokes
  // refresh-two, the token the renewal produced, so no live token is left stored or unrevoked.
  answer_after("/v1/auth/refresh", "/v1/auth/logout", token_answer(7, "access-two", "refresh-two"));
  service_.answer("POST", "/v1/auth/logout", 200, "{}");
  sign_in(30);
  clock_.advance(60s);

  std::expected<std::string, ApiError> renewed;
  std::thread renewal([&] { renewed = access_token(*engine_, Renew::WhenDue); });
  // Makes sure the renewal is in flight before the sign-out begins.
  ASSERT_TRUE(service_.wait_for_requests(1, "/v1/auth/refresh"));
  sign_out_job(engine_);
  renewal.join();

  EXPECT_EQ(revoked_token(), "refresh-two");
  EXPECT_EQ(stored_token(), std::nullopt);
  EXPECT_FALSE(engine_->session.read().session);
  EXPECT_FALSE(engine_->state.read().account);
}

TEST_F(SessionTest, ARenewalAskedForDuringASignOutFindsTheSessionGone) {
  start_engine();
  // The logout answer is held back, so the token request arrives during the sign-out. It must send
  // no refresh and fail with session_expired, and the logout revokes the original refresh-one.
  answer_after("/v1/auth/logout", "/v1/auth/refresh", json::Value::object());
  answer_refresh_with(7, "access-two");
  sign_in();

  std::thread sign_out([&] { sign_out_job(engine_); });
  ASSERT_TRUE(service_.wait_for_requests(1, "/v1/auth/logout"));
  // Renew::Always asks for a new token even though the cached one is still valid.
  auto renewed = access_token(*engine_, Renew::Always);
  sign_out.join();

  ASSERT_FALSE(renewed);
  EXPECT_EQ(error_code_for_texts(renewed.error()), "session_expired");
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 0u) << "the service issued no token that stays unrevoked";
  EXPECT_EQ(revoked_token(), "refresh-one");
  EXPECT_EQ(stored_token(), std::nullopt);
  EXPECT_FALSE(engine_->session.read().session);
}

// With no stored token and no session the call fails at once with session_expired and status 401,
// without contacting the service.
TEST_F(SessionTest, NoTokenAndNoSessionIsSessionExpiredWithoutARequest) {
  start_engine();
  auto token = access_token(*engine_, Renew::WhenDue);
  ASSERT_FALSE(token);
  EXPECT_EQ(error_code_for_texts(token.error()), "session_expired");
  EXPECT_EQ(token.error().status, 401);
  EXPECT_TRUE(service_.requests().empty());
}

// A renewal that answers for account 8 while account 7 is shown must not overwrite the shown
// account's fields; deletion_at keeps its value of 100.
TEST_F(SessionTest, ARenewalForAnotherAccountLeavesTheShownAccountAlone) {
  start_engine();
  sign_in();
  engine_->state.with([](EngineState& s) { s.account->deletion_at = 100; });
  service_.answer_json("POST", "/v1/auth/refresh", 200,
                       json::Value{{"access", "x-access"}, {"refresh", "x-refresh"}, {"user", {{"id", 8}}}});
  ASSERT_TRUE(access_token(*engine_, Renew::Always));
  EXPECT_EQ(engine_->state.read().account->deletion_at, 100);
}

// Re-reading the account: a 401 is retried once with a renewed token; a second 401 ends the
// session.
TEST_F(SessionTest, AccountReadRetriesOnceThenEndsTheSession) {
  // Both /v1/me reads get 401. The read is retried once with a renewed token, then the session
  // ends: the account and stored token are cleared and the sign-in screen shows the ended-session
  // text.
  start_engine();
  answer_refresh_with(7, "access-two");
  service_.answer_json("GET", "/v1/me", 401, json::Value{{"error", "session_expired"}});
  sign_in();
  engine_->state.with([](EngineState& s) {
    // A scheduled deletion is what makes refresh_account read the account again; the next test
    // shows that without one no request is made.
    s.account->deletion_at = 2'000'000'000;
    s.screen = Screen::Ready;
  });

  refresh_account(engine_);
  EXPECT_EQ(requests_to("/v1/me"), 2u);
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 1u);
  const EngineState s = engine_->state.read();
  EXPECT_FALSE(s.account);
  EXPECT_EQ(s.screen, Screen::SignIn);
  EXPECT_EQ(s.message, "Your session ended. Sign in again.");
  EXPECT_FALSE(stored_token());
  EXPECT_FALSE(engine_->session.read().session);
}

TEST_F(SessionTest, AccountWithoutScheduledDeletionIsNotReadAgain) {
  start_engine();
  sign_in();
  refresh_account(engine_);
  EXPECT_EQ(requests_to("/v1/me"), 0u);
}

// Ending the session while the game runs clears the account and the stored token but keeps the
// Playing screen.
TEST_F(SessionTest, EndingTheSessionWhileTheGameRunsKeepsThePlayingScreen) {
  start_engine();
  sign_in();
  engine_->state.with([](EngineState& s) { s.screen = Screen::Playing; });
  end_session(*engine_, "Your session ended. Sign in again.", std::nullopt);
  const EngineState s = engine_->state.read();
  EXPECT_EQ(s.screen, Screen::Playing);
  EXPECT_FALSE(s.account);
  EXPECT_FALSE(stored_token());
}

// The session ends only for a 401 or for a 403 with code banned; a 401 with banned also ends it.
// The message is the ban's sentence whenever a ban ends the session, and the ban is kept in state
// only then.
TEST_F(SessionTest, OnlyARefusedTokenOrABanEndsTheSession) {
  start_engine();
  const json::Value ban = {{"error", "banned"}, {"ban", {{"machine", true}}}};
  const struct {
    const char* name;
    ApiError error;
    bool ends;
    std::string message;
  } cases[] = {
      {"401", ApiError::answer("session_expired", {{"error", "session_expired"}}, 401), true,
       "Your session ended. Sign in again."},
      {"403 banned", ApiError::answer("banned", ban, 403), true, "This computer is banned for good."},
      {"401 banned gives the ban's sentence too", ApiError::answer("banned", ban, 401), true,
       "This computer is banned for good."},
      {"403 for another reason", ApiError::answer("forbidden", {{"error", "forbidden"}}, 403), false, ""},
      {"banned with another status", ApiError::answer("banned", ban, 500), false, ""},
      {"no answer", ApiError::message("connection refused"), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case signs in again and clears the message and the ban, so no case sees state left by
    // the one before.
    sign_in();
    engine_->state.with([](EngineState& s) {
      s.message.clear();
      s.ban.reset();
    });
    end_session_if_refused(*engine_, c.error);
    const EngineState s = engine_->state.read();
    EXPECT_EQ(!s.account, c.ends);
    EXPECT_EQ(s.message, c.message);
    EXPECT_EQ(s.ban.has_value(), c.ends && c.error.code == "banned");
  }
  // With no account shown there is nothing to end and nothing to say.
  engine_->state.with([](EngineState& s) {
    s.account.reset();
    s.message.clear();
  });
  // Without an account a 401 ends nothing and sets no message.
  end_session_if_refused(*engine_, ApiError::answer("session_expired", {}, 401));
  EXPECT_EQ(engine_->state.read().message, "");
}

class PeriodicRefresh : public SessionTest {
 protected:
  // Each refresh test starts on the sign-in screen, where a refresh is allowed.
  void SetUp() override {
    start_engine();
    engine_->state.with([](EngineState& s) { s.screen = Screen::SignIn; });
  }
};

// A refresh is due 300 s after the last document fetch, even a failed one: at 299 s nothing
// starts, at 300 s one starts, and starting it resets the count.
TEST_F(PeriodicRefresh, ComesThreeHundredSecondsAfterAnyDocumentFetch) {
  service_.answer("GET", "/v1/launcher", 503, "");  // a failed fetch counts too
  EXPECT_FALSE(fetch_launcher_document(*engine_));
  clock_.advance(299s);
  periodic_refresh_if_due(engine_);
  EXPECT_EQ(tasks_->started(), 0u);
  clock_.advance(1s);
  periodic_refresh_if_due(engine_);
  EXPECT_EQ(tasks_->started(), 1u);
  periodic_refresh_if_due(engine_);  // counted from the refresh just started
  EXPECT_EQ(tasks_->started(), 1u);
}

TEST_F(PeriodicRefresh, NeverWhileStartingOrAfterAFinishedUninstall) {
  // The unary plus turns both lambdas into plain function pointers, so the initializer list has a
  // single element type.
  for (auto set : {+[](EngineState& s) { s.screen = Screen::Starting; },
                   +[](EngineState& s) { s.uninstall = uninstall_state::Done{}; }}) {
    engine_->state.with(set);
    periodic_refresh_if_due(engine_);
    EXPECT_EQ(tasks_->started(), 0u);
  }
}

TEST_F(PeriodicRefresh, NeverWaitsForARenewalInProgress) {
  std::promise<void> held;
  std::promise<void> release;
  std::future<void> released = release.get_future();
  std::future<void> is_held = held.get_future();
  std::thread renewal([&] {
    // Holds the session lock on another thread. periodic_refresh_if_due must return without
    // blocking and start nothing; once the lock is free it starts one task.
    auto session = engine_->session.lock();  // as `access_token` holds it across a request
    held.set_value();
    (void)released.wait_for(10s);
  });
  ASSERT_EQ(is_held.wait_for(10s), std::future_status::ready);
  periodic_refresh_if_due(engine_);  // returns at once instead of waiting for the lock
  release.set_value();
  renewal.join();
  EXPECT_EQ(tasks_->started(), 0u);
  periodic_refresh_if_due(engine_);
  EXPECT_EQ(tasks_->started(), 1u);
}

TEST_F(PeriodicRefresh, RetryDuringAJobOnlyAsksTheJobToRetry) {
  // While a job runs, a retry only sets recheck and starts no task. job_running is set back
  // afterwards.
  engine_->job_running = true;
  retry_connection(engine_);
  EXPECT_TRUE(engine_->recheck);
  EXPECT_EQ(tasks_->started(), 0u);
  engine_->job_running = false;
}

// A launcher that started without the service and signed out: once the service answers again,
// the periodic refresh restores the stored sign-in.
TEST_F(PeriodicRefresh, RestoresTheSessionOnceTheServiceIsBack) {
  // Ready but offline, with a stored token: once the document fetch succeeds, the refresh renews
  // the session, shows the account again and clears offline.
  store_token("refresh-one");
  engine_->state.with([](EngineState& s) {
    s.screen = Screen::Ready;
    s.offline = true;
  });
  service_.answer_json("GET", "/v1/launcher", 200, json::Value::object());
  answer_refresh_with(7, "access-two");

  periodic_refresh_if_due(engine_);
  join_workers();
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 1u);
  const EngineState s = engine_->state.read();
  ASSERT_TRUE(s.account);
  EXPECT_FALSE(s.offline);
}

TEST_F(PeriodicRefresh, RetryWhileSignedOutRunsTheStartUpAgain) {
  // While signed out, a retry starts one task, which runs the start-up again and ends on the
  // sign-in screen, no longer busy.
  service_.answer_json("GET", "/v1/launcher", 200, json::Value::object());
  retry_connection(engine_);
  join_workers();
  EXPECT_EQ(tasks_->started(), 1u);
  // The retry's own fetch, then the start-up's.
  EXPECT_EQ(requests_to("/v1/launcher"), 6u);
  EXPECT_EQ(engine_->state.read().screen, Screen::SignIn);
  EXPECT_FALSE(engine_->state.read().busy);
}

}  // namespace session_test
}  // namespace vantor::test
