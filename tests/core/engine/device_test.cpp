/*
 * Tests register_device against the fake service. A signed-in run reports this machine with the
 * session's token. A machine ban cancels a running job and signs out, while a ban arriving for a
 * session already replaced changes nothing. Other failures are only logged.
 */
#include "core/engine/device.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

#include "core/device/device_info.h"
#include "core/engine/session.h"
#include "support/engine_fixture.h"

namespace vantor::test {
namespace device_test {

class DeviceReportTest : public EngineTest {
 protected:
  void SetUp() override {
    start_engine();
    service_.answer("POST", "/v1/me/seen", 204, "");
  }
  void sign_in(std::int64_t account) { sign_in_as(account, "access-" + std::to_string(account), "refresh-one"); }
  // join_workers waits for the work register_device started, so the checks that follow see its
  // requests, log lines and state.
  void report() {
    register_device(engine_);
    join_workers();
  }
};

// A 403 whose ban marks the machine. The tests expect it to end the session.
const json::Value kMachineBan = {{"error", "banned"}, {"ban", {{"machine", true}, {"reason", "Cheating"}}}};

TEST_F(DeviceReportTest, ARealRunReportsThisComputer) {
  service_.answer("POST", "/v1/me/device", 204, "");
  sign_in(7);
  report();

  const auto sent = service_.requests_to("/v1/me/device");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-7");
  const json::Value body = json::parse_strict(sent[0].body).value();
  EXPECT_EQ(body["source"], "launcher");
  EXPECT_EQ(body["version"], engine_->env.version);
  const json::Value& info = body["info"];
  EXPECT_TRUE(info["os"].is_string());
  EXPECT_TRUE(info["cpu"].is_string());
  EXPECT_GT(info["cores"].get<std::uint32_t>(), 0u);
  EXPECT_GT(info["ram_gb"].get<std::uint32_t>(), 0u);
  std::error_code ec;
  const bool machine_id = std::filesystem::exists("/etc/machine-id", ec);
  // machine_guid is expected only where that file exists, so the test holds on systems without
  // one.
  EXPECT_EQ(body["ids"].contains("machine_guid"), machine_id);
  for (const auto& [name, hash] : body["ids"].items()) {
    SCOPED_TRACE(name);
    if (name == "ram") continue;
    // Each id except ram, which is an array, must be a 64-character hex digest.
    EXPECT_EQ(hash.get<std::string>().size(), 64u);
  }

  EXPECT_EQ(log_lines_with("computer report: ["), 1);
  EXPECT_EQ(log_lines_with(" ms"), 1);
  EXPECT_EQ(log_lines_with("WARN"), 0);
  // The address checks went along, each with the report's token.
  EXPECT_GE(requests_to("/v1/me/seen") + log_lines_with("address check over IPv6: "), 2u);
  EXPECT_TRUE(engine_->state.read().account);
}

TEST_F(DeviceReportTest, ABanStopsTheRunningJobAndEndsTheSession) {
  service_.answer_json("POST", "/v1/me/device", 403, kMachineBan);
  sign_in(7);
  engine_->job_running = true;
  engine_->pause = true;
  // The ban must both set cancel and clear pause on the running job.
  report();

  EXPECT_TRUE(engine_->cancel);
  EXPECT_FALSE(engine_->pause);
  const EngineState s = engine_->state.read();
  EXPECT_FALSE(s.account);
  ASSERT_TRUE(s.ban);
  EXPECT_TRUE(s.ban->machine);
  EXPECT_EQ(s.ban->reason, "Cheating");
  EXPECT_FALSE(s.message.empty());
  EXPECT_FALSE(stored_token());
  EXPECT_EQ(log_lines_with("this computer is banned: signing out"), 1);
  engine_->job_running = false;
}

TEST_F(DeviceReportTest, WithoutAJobNothingIsCancelled) {
  service_.answer_json("POST", "/v1/me/device", 403, kMachineBan);
  sign_in(7);
  report();
  EXPECT_FALSE(engine_->cancel);
  EXPECT_TRUE(engine_->state.read().ban);
}

// The report of an account that has been signed out, or replaced by another sign-in, while it
// was under way doesn't end the session that followed.
TEST_F(DeviceReportTest, ABanForAnAccountNoLongerSignedInEndsNothing) {
  // While the report is under way, account 8 signs in. Its session is stored before the ban is
  // answered, so the ban arrives for account 7 after it was replaced.
  service_.on("POST", "/v1/me/device", [this](const FakeRequest&, httplib::Response& res) {
    auto answer = parse_token_answer(token_answer(8, "access-8", "refresh-eight"));
    store_session(*engine_, std::move(*answer));
    res.status = 403;
    res.set_content(json::dump_compact(kMachineBan), "application/json");
  });
  sign_in(7);
  engine_->job_running = true;
  report();

  EXPECT_FALSE(engine_->cancel);
  const EngineState s = engine_->state.read();
  ASSERT_TRUE(s.account);
  EXPECT_EQ(s.account->id, 8);
  EXPECT_FALSE(s.ban);
  EXPECT_EQ(log_lines_with("this computer is banned"), 0);
  // The outcome is still logged, but without the sign-out line.
  EXPECT_EQ(log_lines_with("computer report: banned (403)"), 1);
  engine_->job_running = false;
}

TEST_F(DeviceReportTest, OtherFailuresAreOnlyLogged) {
  const struct {
    int status;
    std::string body;
    const char* logged;
  } cases[] = {
      {500, "", "computer report: http_500 (500)"},
      {403, R"({"error":"forbidden"})", "computer report: [redacted] (403)"},  // a code the launcher doesn't know
      {401, R"({"error":"session_expired"})", "computer report: session_expired (401)"},
  };
  // An error code the launcher doesn't know is logged as [redacted]. A 500 with no body is logged
  // as http_500.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    service_.answer("POST", "/v1/me/device", c.status, c.body);
    // Signing in again for each row gives each report a token. The account must survive every one
    // of these failures.
    sign_in(7);
    report();
    EXPECT_TRUE(engine_->state.read().account);
    EXPECT_EQ(log_lines_with(c.logged), 1);
  }
}

TEST_F(DeviceReportTest, WithoutATokenNothingIsSentOrLogged) {
  // Without a sign-in there is no report, no address check and no log line.
  report();
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(log_lines_with("computer report"), 0);
}

}  // namespace device_test
}  // namespace vantor::test
