/*
 * Checks the launcher engine through the EngineTest fixture. start_engine builds an engine from
 * files written under home_ and install_dir_ beforehand. snapshot gives the state the window is
 * shown. Each test sets files or engine fields, calls one engine function, then compares the
 * snapshot or the engine's own fields.
 */
#include "core/engine/engine.h"

#include <gtest/gtest.h>

#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace vantor::test {
namespace engine_test {

using namespace std::chrono_literals;

TEST_F(EngineTest, FirstStartWithNoFilesIsEmptyAndStarting) {
  start_engine();
  const EngineState s = snapshot(*engine_);
  EXPECT_EQ(s.screen, Screen::Starting);
  EXPECT_TRUE(s.busy);
  EXPECT_FALSE(s.account);
  EXPECT_FALSE(s.installed);
  EXPECT_TRUE(s.document->channels.empty());
  EXPECT_EQ(s.launcher_version, "1.0.15");
  EXPECT_FALSE(s.unsigned_build);  // the test keys are built in
  // No data/remote.json was written, so the session holds no cached launcher document.
  EXPECT_FALSE(engine_->session.read().document_cache);

  // No trusted key and no development build.
  LauncherEnv env = make_env();
  // With every trusted key removed and no development build, the engine reports the build as
  // unsigned.
  env.trusted_keys.clear();
  EXPECT_TRUE(snapshot(*new_engine(std::move(env), {.clock = &clock_, .tasks = tasks_})).unsigned_build);
}

TEST_F(EngineTest, StartsFromTheSettingsTheCacheAndTheInstallState) {
  write_file(home_ / "config/settings.json",
             R"({"install_dir":")" + install_dir_.path().string() + R"(","speed_limit_kbps":100})");
  write_file(home_ / "data/remote.json",
             R"({"etag":"\"e1\"","fetched_at":5,"body":{"channels":{"beta":{"version":"1.2"}}}})");
  write_install_state("ready", "1.2");
  start_engine();

  const EngineState s = snapshot(*engine_);
  // The settings' 100 kbps becomes a byte rate: 100 × 1024 = 102400.
  EXPECT_EQ(engine_->speed_limit.rate(), 102400u);
  EXPECT_EQ(s.install_dir, install_dir_.path());
  EXPECT_TRUE(s.installed);
  EXPECT_EQ(s.installed_version, "1.2");
  // The channel's version comes from the cached document's body, here beta's "1.2", since no
  // document was fetched.
  EXPECT_EQ(channel_version(*engine_), "1.2");
  const auto cache = engine_->session.read().document_cache;
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->etag, "\"e1\"");
}

TEST_F(EngineTest, InstalledAndInterruptedFollowTheInstallState) {
  struct Case {
    const char* status;
    const char* version;
    bool installed;
    bool interrupted;
  };
  // The game counts as installed only when the status is ready and a version is recorded. An
  // updating status is reported as interrupted instead.
  const Case cases[] = {
      {"ready", "1.2", true, false},
      {"ready", "", false, false},
      {"updating", "1.1", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.version);
    EngineState s;
    InstallState install;
    install.status = std::string(c.status) == "ready" ? InstallStatus::Ready : InstallStatus::Updating;
    install.version = c.version;
    apply_install_state(s, install);
    EXPECT_EQ(s.installed, c.installed);
    EXPECT_EQ(s.interrupted, c.interrupted);
  }
}

TEST_F(EngineTest, SnapshotShowsTheJobPhaseOnlyWhileAJobRuns) {
  start_engine();
  engine_->state.with([](EngineState& s) { s.screen = Screen::Ready; });
  engine_->job.with([](JobProgress& j) {
    j.phase = JobPhase::WaitingToRetry;
    j.retry_in = 7;
  });

  EngineState idle = snapshot(*engine_);
  EXPECT_EQ(idle.screen, Screen::Ready);
  // Without a running job the snapshot shows a default JobProgress, though the engine's job still
  // holds WaitingToRetry.
  EXPECT_EQ(idle.job, JobProgress{});

  engine_->job_running = true;
  EngineState running = snapshot(*engine_);
  // While a job runs, WaitingToRetry shows as the ErrorServer screen, with the retry delay carried
  // through.
  EXPECT_EQ(running.screen, Screen::ErrorServer);
  EXPECT_EQ(running.job.retry_in, 7u);
  // The engine's own state is never changed by a snapshot.
  EXPECT_EQ(engine_->state.read().screen, Screen::Ready);
  engine_->job_running = false;
}

TEST_F(EngineTest, CurrentChannelFallsBackToTheDefaultThenBeta) {
  struct Case {
    const char* name;
    const char* document;
    std::optional<std::string> chosen;
    const char* channel;
  };
  // The chosen channel is used when the document lists it; otherwise the document's default;
  // otherwise "beta", even when no channel is listed at all.
  const Case cases[] = {
      {"chosen", R"({"default_channel":"beta","channels":{"beta":{},"live":{}}})", "live", "live"},
      {"unknown_takes_default", R"({"default_channel":"beta","channels":{"beta":{},"live":{}}})", "ptr", "beta"},
      {"no_channels", "{}", "live", "beta"},
  };
  start_engine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->state.with([&](EngineState& s) {
      s.document = share_document(parse_launcher_document(json::parse_strict(c.document).value()));
      s.settings.channel = c.chosen;
    });
    EXPECT_EQ(current_channel(*engine_), c.channel);
  }
}

TEST_F(EngineTest, ClearUninstallNoticeOnlyClearsAStoppedUninstall) {
  start_engine();
  // A running uninstall must survive the call unchanged.
  engine_->state.with([](EngineState& s) { s.uninstall = uninstall_state::Running{.step = 1}; });
  clear_uninstall_notice(*engine_);
  EXPECT_EQ(engine_->state.read().uninstall, UninstallState(uninstall_state::Running{.step = 1}));

  engine_->state.with([](EngineState& s) { s.uninstall = uninstall_state::Stopped{.text = "no"}; });
  clear_uninstall_notice(*engine_);
  EXPECT_EQ(engine_->state.read().uninstall, UninstallState(uninstall_state::None{}));
}

TEST_F(EngineTest, ClosingStopsTheJobAndWaitsForItAtMostThreeSeconds) {
  start_engine();
  // job_running is left raised, so the close waits the whole three seconds, measured on clock_.
  engine_->job_running = true;  // a job that doesn't stop
  engine_->pause = true;
  const Clock::Instant before = clock_.now();
  on_launcher_closing(*engine_);
  const auto waited = clock_.now() - before;
  EXPECT_GE(waited, 3s);
  EXPECT_LT(waited, 3s + 100ms);
  EXPECT_TRUE(engine_->closing);
  EXPECT_TRUE(engine_->cancel);
  // Closing lowers pause so a held job can see the cancel.
  EXPECT_FALSE(engine_->pause);
  EXPECT_EQ(log_lines_with("launcher closing"), 1);
  engine_->job_running = false;
  // A second close returns without logging again, since closing is already set.
  on_launcher_closing(*engine_);  // the window's own close after a restart into an update
  EXPECT_EQ(log_lines_with("launcher closing"), 1);
}

}  // namespace engine_test
}  // namespace vantor::test
