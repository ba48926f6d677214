/*
 * Tests the startup job and the launcher-document fetch. The fixture answers the document path
 * with an empty object by default. Each test may then store a refresh token, script the refresh
 * answer and start the engine before calling startup_job. The checks cover restoring a session, a
 * required update that stops the start before any refresh, and the screen and message chosen for
 * each refresh answer. They also cover an unreachable service and the document fetch's three
 * requests, ETag handling and latency.
 */
#include "core/engine/startup.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <utility>

#include "support/engine_fixture.h"

namespace vantor::test {
namespace startup_test {

using namespace std::chrono_literals;

// Expected sentence shared by several cases below.
constexpr const char* kNoConnection = "Can't reach the server. Check your connection and try again.";

class StartupTest : public EngineTest {
 protected:
  // Only scripts the document answer; each test starts the engine itself, after storing a token or
  // install state.
  void SetUp() override { service_.answer_json("GET", "/v1/launcher", 200, json::Value::object()); }
};

TEST_F(StartupTest, AStoredTokenRestoresTheSession) {
  store_token("refresh-one");
  // The new refresh token in the answer replaces the stored one (refresh-one becomes refresh-two),
  // and the screen moves to Install.
  service_.answer_json("POST", "/v1/auth/refresh", 200, token_answer(7, "access-one", "refresh-two"));
  start_engine();
  startup_job(engine_);
  join_workers();

  EXPECT_EQ(requests_to("/v1/auth/refresh"), 1u);
  const EngineState s = engine_->state.read();
  ASSERT_TRUE(s.account);
  EXPECT_EQ(s.account->id, 7);
  EXPECT_EQ(s.screen, Screen::Install);
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(stored_token(), "refresh-two");
}

// A launcher that the service no longer accepts, with no usable update: it stops on the
// self-update screen and doesn't restore the session.
TEST_F(StartupTest, ARequiredUpdateThatCantBeUsedStopsTheStart) {
  store_token("refresh-one");
  // A document that sets a minimum launcher version and offers no update.
  service_.answer_json("GET", "/v1/launcher", 200, json::Value{{"launcher", {{"minimum", "2.0.0"}}}});
  start_engine();
  startup_job(engine_);

  const EngineState s = engine_->state.read();
  EXPECT_EQ(s.screen, Screen::SelfUpdate);
  EXPECT_FALSE(s.busy);
  ASSERT_TRUE(std::holds_alternative<launcher_update::Refused>(s.update));
  EXPECT_FALSE(std::get<launcher_update::Refused>(s.update).text.empty());
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 0u);
  EXPECT_EQ(stored_token(), "refresh-one");
}

TEST_F(StartupTest, WithoutAStoredTokenShowsTheSignInScreen) {
  start_engine();
  startup_job(engine_);
  const EngineState s = engine_->state.read();
  EXPECT_EQ(s.screen, Screen::SignIn);
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 0u);
}

// What the answer to the stored refresh token does to the token and the screen.
struct RestoreCase {
  const char* name;
  int status;
  const char* body;
  // When set, an install state marked ready for version 1.2 is written before the engine starts.
  bool installed;
  // Also the expected offline flag: in every case the token is kept exactly when the launcher goes
  // offline.
  bool token_kept;
  Screen screen;
  const char* message;
};

// Test logs name the case rather than dump its bytes.
void PrintTo(const RestoreCase& c, std::ostream* out) {
  *out << c.name;
}

class RestoreAnswer : public StartupTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreAnswer, DecidesTokenAndScreen) {
  const RestoreCase& c = GetParam();
  store_token("refresh-one");
  service_.answer("POST", "/v1/auth/refresh", c.status, c.body);
  if (c.installed) write_install_state("ready", "1.2");
  start_engine();
  startup_job(engine_);
  join_workers();

  const EngineState s = engine_->state.read();
  EXPECT_EQ(stored_token().has_value(), c.token_kept);
  EXPECT_EQ(s.screen, c.screen);
  EXPECT_EQ(s.message, c.message);
  EXPECT_EQ(s.offline, c.token_kept);
  EXPECT_FALSE(s.busy);
  EXPECT_FALSE(s.account);
}

// Answers about the session itself (expired, banned, maintenance) drop the token. The 502, 429 and
// 408 answers keep it and go offline: to Ready when something is installed, otherwise to sign-in
// with the no-connection sentence.
const RestoreCase kRestoreCases[] = {
    {"expired", 401, R"({"error":"session_expired"})", false, false, Screen::SignIn,
     "Your session ended. Sign in again."},
    {"banned", 403, R"({"error":"banned"})", false, false, Screen::SignIn, "This account is banned for good."},
    {"maintenance", 503, R"({"error":"maintenance"})", false, false, Screen::SignIn,
     "Maintenance: sign-in is closed for now. Try again later."},
    {"server_error_installed", 502, "", true, true, Screen::Ready, ""},
    {"server_error_nothing_installed", 502, "", false, true, Screen::SignIn, kNoConnection},
    {"rate_limited_keeps_token", 429, R"({"error":"rate_limited"})", false, true, Screen::SignIn, kNoConnection},
    {"timeout_keeps_token", 408, "", true, true, Screen::Ready, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, RestoreAnswer, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, AServiceThatDoesNotAnswerLeavesTheSignInScreenWithTheSentence) {
  // Both the document fetch and the session restore fail to connect here; each logs one line, and
  // the stored token is kept.
  store_token("refresh-one");
  // Nothing listens at the service's address.
  LauncherEnv env = make_env();
  env.api_base = "https://127.0.0.1:1";
  // The engine is built directly instead of through start_engine, so the changed api_base is the
  // one used.
  engine_ = new_engine(std::move(env), {.clock = &clock_, .tasks = tasks_});
  startup_job(engine_);

  const EngineState s = engine_->state.read();
  EXPECT_EQ(s.screen, Screen::SignIn);
  EXPECT_EQ(s.message, kNoConnection);
  EXPECT_EQ(s.api_status, ApiStatus::Unreachable);
  EXPECT_TRUE(stored_token());
  EXPECT_EQ(log_lines_with("the API didn't answer for the launcher document"), 1);
  EXPECT_EQ(log_lines_with("couldn't restore the session"), 1);
}

TEST_F(EngineTest, DocumentFetchMakesThreeRequestsAndLogsOnlyANewDocument) {
  service_.answer("GET", "/v1/launcher", 200, R"({"channels":{"beta":{"version":"1.2"}}})", "application/json",
                  {{"ETag", "\"e1\""}});
  start_engine();
  // Each fetch_launcher_document call sends three requests, so the count is 3 after one call and 6
  // after two.
  ASSERT_TRUE(fetch_launcher_document(*engine_));
  EXPECT_EQ(requests_to("/v1/launcher"), 3u);
  EXPECT_EQ(log_lines_with("remote document: new (0 notes, 0 issues, 0 notices, 1 channels)"), 1);
  // The last two requests were conditional on the first answer's ETag.
  const auto requests = service_.requests_to("/v1/launcher");
  EXPECT_EQ(requests[2].header("If-None-Match"), "\"e1\"");
  // Every snapshot shares the one copy of the document.
  const SharedDocument first = snapshot(*engine_).document;
  EXPECT_EQ(snapshot(*engine_).document, first);

  service_.answer("GET", "/v1/launcher", 304, "", "application/json", {{"ETag", "\"e1\""}});
  ASSERT_TRUE(fetch_launcher_document(*engine_));
  EXPECT_EQ(requests_to("/v1/launcher"), 6u);
  EXPECT_EQ(log_lines_with("remote document: new"), 1);  // an unchanged document logs nothing
  EXPECT_EQ(snapshot(*engine_).document, first);         // nor replaces the shared copy
  const EngineState s = engine_->state.read();
  EXPECT_EQ(s.api_status, ApiStatus::Online);
  EXPECT_FALSE(s.offline);
  // The document's only channel is beta at 1.2, and that is the version reported.
  EXPECT_EQ(channel_version(*engine_), "1.2");
}

// Each answer takes the time the service moves the clock by; the window shows the quickest of
// the three, at most 99999 ms.
TEST_F(EngineTest, TheQuickestOfTheThreeAnswersIsTheLatency) {
  struct Case {
    const char* name;
    std::array<std::chrono::milliseconds, 3> took;
    std::uint32_t shown;
  };
  // second_quickest: min(300, 120, 200) = 120 ms. capped: the quickest is 120 s = 120000 ms, which
  // is above 99999, so 99999 is shown.
  const Case cases[] = {
      {"second_quickest", {300ms, 120ms, 200ms}, 120},
      {"first_quickest", {80ms, 120ms, 200ms}, 80},
      {"capped", {150s, 120s, 130s}, 99999},
  };
  start_engine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<std::size_t> calls{0};
    // Each request moves the fake clock forward by the next entry of took, so request i appears to
    // take took[i].
    service_.on("GET", "/v1/launcher", [&](const FakeRequest&, httplib::Response& res) {
      // calls is declared inside the loop, so it restarts at 0 for each case and the indices run
      // 0, 1, 2.
      clock_.advance(c.took.at(calls++ % 3));
      res.set_content("{}", "application/json");
    });
    ASSERT_TRUE(fetch_launcher_document(*engine_));
    EXPECT_EQ(engine_->state.read().api_latency_ms, c.shown);
  }
}

}  // namespace startup_test
}  // namespace vantor::test
