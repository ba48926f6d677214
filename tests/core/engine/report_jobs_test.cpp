/*
 * Tests the jobs that send bug reports and damaged-file reports, and the failure texts each one
 * shows. The fixture signs in as account 7 through a stored refresh token, so each access token
 * comes from a scripted renewal whose number counts renewals. Each test scripts the fake service,
 * runs a job to its end, then checks the notice the job left in engine state and the JSON bodies
 * the service received. One test runs install_job twice so that the damaged files and build
 * numbers come from a real failed update.
 */
#include "core/engine/report_jobs.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/log.h"
#include "core/engine/install_jobs.h"
#include "core/engine/reports.h"
#include "core/engine/session.h"
#include "platform/system.h"
#include "support/engine_fixture.h"

namespace vantor {
namespace report_jobs_test {

// An error for a service answer with this status and code but no body.
ApiError answer(std::uint16_t status, std::string code) {
  return ApiError::answer(std::move(code), nullptr, status);
}
// An error with no HTTP answer at all, as a connection failure gives.
ApiError no_answer() {
  return ApiError::message("Connection refused");
}

// The same error can read differently for the two kinds of report. A 502 reads like no answer. A
// 401 and reports_off have their own sentences only for bug reports. The other cases fall back to
// showing the code in parentheses.
TEST(ReportFailureTexts, FollowTheFirstMatchingRow) {
  struct Case {
    const char* name;
    ApiError error;
    std::string bug;
    std::string damaged;
  };
  const Case cases[] = {
      {"no answer", no_answer(), "The server isn't answering. Your text is still here; try again.",
       "The report couldn't be sent: the server isn't answering. Try again."},
      {"429", answer(429, "rate_limited"), "Too many reports in a short time. Try again in a few minutes.",
       "Too many reports for now. This one is already known; try again later."},
      {"502", answer(502, "http_502"), "The server isn't answering. Your text is still here; try again.",
       "The report couldn't be sent: the server isn't answering. Try again."},
      {"maintenance", answer(503, "maintenance"), "The report couldn't be sent (maintenance).",
       "The report couldn't be sent (maintenance)."},
      {"401", answer(401, "session_expired"), "Sign in to send a report.",
       "The report couldn't be sent (session_expired)."},
      {"reports off", answer(403, "reports_off"), "Bug reports are closed for now.",
       "The report couldn't be sent (reports_off)."},
      {"413 twice", answer(413, "http_413"), "The report couldn't be sent (http_413).",
       "The report couldn't be sent (http_413)."},
  };
  for (const auto& c : cases) {
    // The loop runs inside one test, so the trace names the failing case.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bug_report_failure_text(c.error), c.bug);
    EXPECT_EQ(damaged_report_failure_text(c.error), c.damaged);
  }
}

// Puts the engine into a signed-in state: account 7, build 1.2 installed, Ready screen.
class ReportJobTest : public test::EngineTest {
 protected:
  ReportJobTest() {
    // Every access token comes from renewing the stored refresh token.
    service_.on("POST", "/v1/auth/refresh", [this](const test::FakeRequest&, httplib::Response& res) {
      ++renewals_;
      res.set_content(json::dump_compact(token_answer(7, "access-" + std::to_string(renewals_.load()), "refresh-x")),
                      "application/json");
    });
    // The refresh token is stored before the engine starts, and the account is then set directly,
    // so the first token request of any job is a renewal.
    store_token("stored-refresh-token");
    start_engine();
    engine_->state.with([](EngineState& s) {
      s.account = User{.id = 7, .name = "player"};
      s.installed_version = "1.2";
      s.screen = Screen::Ready;
    });
  }

  // Copies the notice out under the state lock.
  [[nodiscard]] ReportNotice bug_notice() {
    return engine_->state.with([](EngineState& s) { return s.bug_report; });
  }
  [[nodiscard]] ReportNotice damaged_notice() {
    return engine_->state.with([](EngineState& s) { return s.damaged_report; });
  }
  // Parses every recorded body for the path in arrival order; dereferencing assumes each body is
  // valid JSON.
  [[nodiscard]] std::vector<json::Value> bodies(const std::string& path) const {
    std::vector<json::Value> out;
    for (const auto& r : service_.requests_to(path)) out.push_back(*json::parse_strict(r.body));
    return out;
  }

  // Atomic because the handler may run on a thread other than the test's.
  std::atomic<int> renewals_{0};
};

TEST_F(ReportJobTest, SendsTheReportWithBothLogs) {
  log_info("bug report marker 91ab");
  test::write_file(home_ / "data/logs/game.log", "the game's last words\n");
  service_.answer_json("POST", "/v1/launcher/bug-report", 200, {{"id", 42}});
  // The tab is removed from the title, giving "Crashat start", and the 5000-character text is cut
  // to its first 4000 characters. The log joins the launcher log, which holds the marker line,
  // with the game.log section at its end. The request uses the first renewal's token.
  bug_report_job(engine_, "Crash\tat start", std::string(5000, 'x'));

  EXPECT_EQ(bug_notice(), ReportNotice(report_notice::Sent{.id = 42}));
  const auto sent = bodies("/v1/launcher/bug-report");
  ASSERT_EQ(sent.size(), 1u);
  const json::Value& body = sent[0];
  EXPECT_EQ(body["title"], "Crashat start");
  EXPECT_EQ(body["text"], std::string(4000, 'x'));
  EXPECT_EQ(body["launcher_version"], "1.0.15");
  EXPECT_EQ(body["game_version"], "1.2");
  EXPECT_EQ(body["os"], "linux " + platform::machine_architecture());
  const std::string log = body["log"];
  EXPECT_LE(log.size(), 262144u);
  EXPECT_NE(log.find("bug report marker 91ab"), std::string::npos);
  EXPECT_TRUE(log.ends_with("\n===== game.log: the game's output, newest run =====\nthe game's last words\n"));
  EXPECT_EQ(service_.requests_to("/v1/launcher/bug-report")[0].header("Authorization"), "Bearer access-1");
}

TEST_F(ReportJobTest, ResendsOnceWithAShorterLogWhenTooLarge) {
  // 400 lines of over 200 bytes each make the launcher log large enough that the first send
  // exceeds kReportRetryLogBytes.
  for (int i = 0; i < 400; ++i) log_info("filler line " + std::to_string(i) + " " + std::string(200, 'f'));
  // Every send gets 413: the job resends once with a log cut to kReportRetryLogBytes, then stops
  // with the http_413 text instead of trying a third time.
  service_.answer_json("POST", "/v1/launcher/bug-report", 413, nullptr);
  bug_report_job(engine_, "title", "text");
  const auto sent = bodies("/v1/launcher/bug-report");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_GT(sent[0]["log"].get<std::string>().size(), kReportRetryLogBytes);
  EXPECT_LE(sent[1]["log"].get<std::string>().size(), kReportRetryLogBytes);
  EXPECT_EQ(sent[1]["title"], sent[0]["title"]);
  EXPECT_EQ(bug_notice(), ReportNotice(report_notice::Failed{.text = "The report couldn't be sent (http_413)."}));
}

TEST_F(ReportJobTest, RetriesOnceWithARenewedTokenThenEndsTheSession) {
  // Both sends get 401. The second one carries access-2 from a fresh renewal; after that the job
  // ends the session, clearing the account and showing the sign-in screen with kSessionEndedText.
  service_.answer_json("POST", "/v1/launcher/bug-report", 401, {{"error", "session_expired"}});
  bug_report_job(engine_, "title", "text");
  const auto requests = service_.requests_to("/v1/launcher/bug-report");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer access-2");
  EXPECT_EQ(bug_notice(), ReportNotice(report_notice::Failed{.text = "Sign in to send a report."}));
  engine_->state.with([](EngineState& s) {
    EXPECT_FALSE(s.account.has_value());
    EXPECT_EQ(s.screen, Screen::SignIn);
    EXPECT_EQ(s.message, kSessionEndedText);
  });
}

TEST_F(ReportJobTest, ReportsEachDamagedFileUntilTheFirstFailure) {
  const std::vector<DamagedFile> damaged = {
      {.path = "bin/a.pak", .expected = {.size = 10, .md5 = "m1", .sha256 = "s1"}, .got = {.size = 9}, .attempts = 3},
      {.path = "bin/b.pak", .expected = {.size = 20}, .got = {.size = 20, .sha256 = "x"}, .attempts = 3},
      {.path = "bin/c.pak", .expected = {.size = 30}, .got = {}, .attempts = 3}};
  engine_->state.with([&](EngineState& s) { s.damaged_files = damaged; });
  int seen = 0;
  service_.on("POST", "/v1/launcher/damaged-report", [&](const test::FakeRequest&, httplib::Response& res) {
    // seen counts requests, so only the second report is answered 429.
    res.status = ++seen == 2 ? 429 : 200;
    res.set_content("{}", "application/json");
  });
  damaged_report_job(engine_);

  const auto sent = bodies("/v1/launcher/damaged-report");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["path"], "bin/a.pak");
  EXPECT_EQ(sent[0]["expected"], (json::Value{{"md5", "m1"}, {"sha256", "s1"}, {"size", 10}}));
  EXPECT_EQ(sent[0]["got"], (json::Value{{"md5", ""}, {"sha256", ""}, {"size", 9}}));
  EXPECT_EQ(sent[0]["attempts"], 3);
  EXPECT_EQ(sent[1]["path"], "bin/b.pak");
  EXPECT_EQ(sent[1]["log"], sent[0]["log"]);
  EXPECT_EQ(damaged_notice(), ReportNotice(report_notice::Failed{
                                  .text = "Too many reports for now. This one is already known; try again later."}));
}

// An update that ends with files the download host keeps sending damaged: each report names the
// build that run worked on, as the job left it, while a bug report names the build still installed.
TEST_F(ReportJobTest, DamagedReportsNameTheBuildOfTheRunThatEnded) {
  // The first install of 1.2 succeeds. Build 1.3 then serves two files whose content differs from
  // the build's list, so the second install ends in ErrorDamaged with two damaged files while 1.2
  // stays installed.
  serve_build("1.2", {{"bin/vantor", "the game 1.2"}, {"data/world.pak", "the world 1.2"}});
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(engine_->state.read().screen, Screen::Ready);
  serve_build("1.3", {{"bin/vantor", "the game 1.3"}, {"data/world.pak", "the world 1.3"}, {"data/sky.pak", "sky"}});
  service_.serve_file("/files/1.3/data/world.pak", "the world, damaged on the server");
  service_.serve_file("/files/1.3/data/sky.pak", "ksy");
  install_job(engine_, InstallMode::Install);
  const EngineState ended = engine_->state.read();
  ASSERT_EQ(ended.screen, Screen::ErrorDamaged);
  ASSERT_EQ(ended.damaged_files.size(), 2u);
  ASSERT_EQ(ended.installed_version, "1.2");

  service_.answer_json("POST", "/v1/launcher/damaged-report", 200, json::Value::object());
  service_.answer_json("POST", "/v1/launcher/bug-report", 200, {{"id", 5}});
  damaged_report_job(engine_);
  bug_report_job(engine_, "title", "text");

  // The damaged-report answer carries no id, so the Sent notice holds 0.
  EXPECT_EQ(damaged_notice(), ReportNotice(report_notice::Sent{.id = 0}));
  const auto sent = bodies("/v1/launcher/damaged-report");
  ASSERT_EQ(sent.size(), 2u);
  // Each damaged report names 1.3, the build the failed run worked on, while the bug report below
  // names 1.2, which is still installed.
  for (const auto& body : sent) EXPECT_EQ(body["version"], "1.3") << body["path"];
  EXPECT_EQ(bodies("/v1/launcher/bug-report").at(0)["game_version"], "1.2");
}

// With no damaged files the job sends nothing and leaves the notice at None.
TEST_F(ReportJobTest, DamagedReportWithNothingDamagedDoesNothing) {
  damaged_report_job(engine_);
  EXPECT_EQ(damaged_notice(), ReportNotice(report_notice::None{}));
  EXPECT_TRUE(service_.requests().empty());
}

}  // namespace report_jobs_test
}  // namespace vantor
