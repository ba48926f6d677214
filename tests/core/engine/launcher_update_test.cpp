/*
 * Tests the launcher's self-update: download with progress, size, SHA-256 and signature checks,
 * and placing the new program as a `.new` file beside the running one, which is kept as `.old`.
 * They also cover refusals, deferral while a job runs, and the start-up that follows a new
 * launcher that never started. The fixture serves the new program and builds an engine that trusts
 * only its own signer's key. It records the percent on each repaint while the update is
 * `Required`. Tests either put an offer straight into the engine state or serve the document for
 * the start-up to fetch, then check the state, the files on disk, the log and the requests.
 */
#include "core/engine/launcher_update.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine/install_jobs.h"
#include "core/engine/session.h"
#include "core/engine/startup.h"
#include "core/launcher/update_record.h"
#include "support/engine_fixture.h"
#include "support/eventually.h"
#include "support/hashes.h"
#include "support/signing.h"

namespace vantor {
namespace launcher_update_test {

namespace fs = std::filesystem;
using test::sha256_hex;

// The new launcher stands in as a script that records its arguments beside itself.
const std::string kNewProgram = "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n";

// Each test gets a fresh signer, a program file holding "old program" and a served new launcher;
// `start()` must run before the helpers that use `engine_`.
class LauncherUpdateTest : public test::EngineTest {
 protected:
  // The program is written and made owner-executable before any engine exists, so the update has a
  // real file to keep as `.old`; the download path is served here so each test only has to offer
  // it.
  LauncherUpdateTest() {
    test::write_file(program_, "old program");
    fs::permissions(program_, fs::perms::owner_all);
    service_.serve_file("/dl/launcher-1.1.0", kNewProgram);
  }

  // The engine with the signer's key trusted and the test's program as its own file. Every
  // repaint records the download percent, so the test sees each step of the progress.
  std::shared_ptr<Engine>& start() {
    auto env = make_env();
    env.trusted_keys = {signer_.public_key()};
    env.exe_path = program_;
    env.notifier = [this] {
      ++wakes_;
      // Repaints that arrive while `new_engine` is still running come before `engine_` is
      // assigned, so they only count as wakes.
      if (!engine_) return;
      engine_->state.with([&](EngineState& s) {
        // Only the `Required` state carries a percent; repaints in any other update state add
        // nothing to `percents_`.
        if (const auto* r = std::get_if<launcher_update::Required>(&s.update)) percents_.push_back(r->percent);
      });
    };
    // The settings must exist before the engine is built so that it reads this install folder.
    test::write_file(home_ / "config/settings.json", R"({"install_dir":")" + install_dir_.path().string() + R"("})");
    engine_ = new_engine(std::move(env), {.clock = &clock_, .tasks = tasks_});
    return engine_;
  }

  // The document's offer: `body` is what the statement's size and SHA-256 describe.
  LauncherDownload download_for(const std::string& body) const {
    // The signed statement covers the version, the platform, the size and the hash. So a case that
    // changes the size or the hash must re-sign it, or the signature check would fail first and
    // hide the check being tested.
    const std::string sha = sha256_hex(body);
    return LauncherDownload{.url = service_.url("/dl/launcher-1.1.0"),
                            .size = body.size(),
                            .sha256 = sha,
                            .signature = signer_.sign_base64(update_statement("1.1.0", "linux", body.size(), sha))};
  }

  // The service's launcher document offering `download` as `latest`.
  void serve_document(const std::string& latest, const std::string& minimum, const LauncherDownload& download) {
    // Used by the start-up tests, which fetch the document from the service; `offer` skips the
    // service and writes the document into the state directly.
    service_.answer_json("GET", "/v1/launcher", 200,
                         json::Value{{"launcher",
                                      {{"latest", latest},
                                       {"minimum", minimum},
                                       {"downloads",
                                        {{"linux",
                                          {{"url", download.url},
                                           {"size", download.size},
                                           {"sha256", download.sha256},
                                           {"signature", download.signature}}}}}}}});
  }

  // A `minimum` of "1.0.16" is above the running 1.0.15, so the offer is required (the log says
  // "(required)"); an empty `minimum` leaves it optional.
  void offer(LauncherDownload download, const std::string& minimum) {
    engine_->state.with([&](EngineState& s) {
      change_document(s, [&](LauncherDocument& d) { d.latest = "1.1.0"; });
      change_document(s, [&](LauncherDocument& d) { d.minimum = minimum; });
      change_document(s, [&](LauncherDocument& d) { d.downloads = {{"linux", std::move(download)}}; });
    });
  }

  [[nodiscard]] LauncherUpdate update() {
    return engine_->state.with([](EngineState& s) { return s.update; });
  }
  [[nodiscard]] Screen screen() {
    return engine_->state.with([](EngineState& s) { return s.screen; });
  }
  // A missing temp folder counts as empty too: a download must leave no staged file there, whether
  // it succeeds or is refused.
  [[nodiscard]] bool tmp_is_empty() const {
    return !fs::exists(home_ / "data/tmp") || fs::is_empty(home_ / "data/tmp");
  }

  // Only this key is trusted by `start()`, so a signature from any other generated signer is
  // refused.
  test::TestSigner signer_ = test::TestSigner::generate();
  // The `.new` and `.old` files are expected in this same `bin` folder, named after this file.
  fs::path program_ = home_ / "bin/vantor-launcher";
  std::vector<int> percents_;
};

TEST_F(LauncherUpdateTest, DownloadsChecksAndPutsTheNewProgramBesideTheRunningOne) {
  start();
  offer(download_for(kNewProgram), "1.0.16");
  ASSERT_TRUE(update_launcher(engine_));

  EXPECT_EQ(update(), LauncherUpdate(launcher_update::Installed{}));
  // The program stays the one that runs until the new one has started from beside it.
  EXPECT_EQ(test::read_file(program_), "old program");
  EXPECT_EQ(test::read_file(home_ / "bin/vantor-launcher.new"), kNewProgram);
  EXPECT_EQ(test::read_file(home_ / "bin/vantor-launcher.old"), "old program");
  const auto record = load_update_record(engine_->env.dirs.update_record_file());
  ASSERT_TRUE(record.has_value());
  // `Placing` means the new program is in place but has not yet been started to take the program's
  // name.
  EXPECT_EQ(record->phase, UpdateRecord::Phase::Placing);
  EXPECT_EQ(record->version, "1.1.0");
  EXPECT_TRUE(tmp_is_empty());
  ASSERT_FALSE(percents_.empty());
  // Progress starts at 0, ends at 100 and never goes back between those two repaints.
  EXPECT_EQ(percents_.front(), 0);
  EXPECT_EQ(percents_.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents_.begin(), percents_.end()));
  EXPECT_EQ(log_lines_with("launcher update 1.0.15 \u2192 1.1.0 (required)"), 1);
  // Said by the new launcher once it has taken the program's name, not before.
  EXPECT_EQ(log_lines_with("the launcher was replaced by the new version"), 0);
}

TEST_F(LauncherUpdateTest, ProgressGoesThroughEachPiece) {
  start();
  // The callback turns done/total into a percent, for example 400 of 1000 gives 40. It sets
  // `Required` with that version even though nothing was offered.
  const UpdateProgress progress = update_progress_callback(engine_, "1.1.0");
  for (std::uint64_t done : {0, 400, 800, 1000}) progress(done, 1000);
  EXPECT_EQ(percents_, (std::vector<int>{0, 40, 80, 100}));
  EXPECT_EQ(update(), LauncherUpdate(launcher_update::Required{.version = "1.1.0", .percent = 100}));
}

TEST_F(LauncherUpdateTest, RefusesAFaultyDownloadAndChangesNothing) {
  const std::string body = kNewProgram;
  struct Case {
    const char* name;
    std::function<void(LauncherDownload&)> change;
    std::string reason;
  };
  const Case cases[] = {
      {"one byte too many",
       [&](LauncherDownload& d) {
         // The stated size drops by one, so the real body is one byte larger than stated;
         // re-signing leaves the size check as the only one that can fail.
         d.size -= 1;
         d.signature = signer_.sign_base64(update_statement("1.1.0", "linux", d.size, d.sha256));
       },
       "it is larger than the " + std::to_string(body.size() - 1) + " bytes it should be"},
      {"one byte short",
       [&](LauncherDownload& d) {
         // The stated size is one more than the body, so the download ends one byte short.
         d.size += 1;
         d.signature = signer_.sign_base64(update_statement("1.1.0", "linux", d.size, d.sha256));
       },
       "it is " + std::to_string(body.size()) + " bytes instead of " + std::to_string(body.size() + 1)},
      {"wrong hash",
       [&](LauncherDownload& d) {
         // A well-formed 64-character hex hash that the body can't have; it is re-signed, so only
         // the SHA-256 check fails.
         d.sha256 = std::string(64, 'a');
         d.signature = signer_.sign_base64(update_statement("1.1.0", "linux", d.size, d.sha256));
       },
       "its SHA-256 is " + sha256_hex(body) + ", not " + std::string(64, 'a')},
      {"signed by a stranger",
       [&](LauncherDownload& d) {
         // Size and hash are right, but this freshly generated key is not the trusted one.
         d.signature = test::TestSigner::generate().sign_base64(update_statement("1.1.0", "linux", d.size, d.sha256));
       },
       "its signature doesn't match this launcher's key"},
      {"download host refuses", [&](LauncherDownload& d) { d.url = service_.url("/dl/missing"); },
       "the download server answered 404"},
  };
  start();
  for (const auto& c : cases) {
    // Each fault is tried as a required and as an optional offer; the two differ only in the state
    // and screen they leave.
    for (const bool required : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (required ? ", required" : ", optional"));
      LauncherDownload download = download_for(body);
      c.change(download);
      offer(download, required ? "1.0.16" : "");
      // The previous pass left `Refused` or `Failed`, and possibly the `SelfUpdate` screen.
      // Resetting both starts each pass as if from a ready launcher.
      engine_->state.with([](EngineState& s) {
        s.screen = Screen::Ready;
        s.update = launcher_update::None{};
      });
      EXPECT_FALSE(update_launcher(engine_));
      const std::string message = "The launcher update to 1.1.0 was refused: " + c.reason + ". Nothing was changed.";
      // A required refusal blocks the launcher on `SelfUpdate` and adds the website advice; an
      // optional one only reports `Failed` and keeps `Ready`.
      if (required) {
        EXPECT_EQ(update(), LauncherUpdate(launcher_update::Refused{
                                .text = message + " Download the launcher again from the website."}));
        EXPECT_EQ(screen(), Screen::SelfUpdate);
      } else {
        EXPECT_EQ(update(), LauncherUpdate(launcher_update::Failed{.text = message}));
        EXPECT_EQ(screen(), Screen::Ready);
      }
      EXPECT_EQ(test::read_file(program_), "old program");
      EXPECT_FALSE(fs::exists(home_ / "bin/vantor-launcher.new"));
      EXPECT_FALSE(fs::exists(engine_->env.dirs.update_record_file()));
      EXPECT_TRUE(tmp_is_empty());
      // At least one, because the log keeps the line from the required pass when the optional pass
      // runs with the same reason.
      EXPECT_GE(log_lines_with("launcher update 1.1.0 refused: " + c.reason), 1);
    }
  }
}

TEST_F(LauncherUpdateTest, ARefusedRequiredUpdateStopsTheStartUpOnItsScreen) {
  LauncherDownload download = download_for(kNewProgram);
  // Re-signed below, so the signature check passes and the SHA-256 check is the one that refuses.
  download.sha256 = std::string(64, 'b');  // a checksum that can't match: signed, but not this file
  download.signature = signer_.sign_base64(update_statement("1.1.0", "linux", download.size, download.sha256));
  // A minimum equal to the offered version makes the update required at start-up.
  serve_document("1.1.0", "1.1.0", download);
  store_token("stored-refresh-token");
  start();
  startup_job(engine_);
  const LauncherUpdate after = update();
  ASSERT_TRUE(std::holds_alternative<launcher_update::Refused>(after));
  EXPECT_TRUE(std::get<launcher_update::Refused>(after).text.starts_with(
      "The launcher update to 1.1.0 was refused: its SHA-256 is "));
  EXPECT_EQ(screen(), Screen::SelfUpdate);
  EXPECT_FALSE(engine_->state.with([](EngineState& s) { return s.busy; }));
  // The start-up stops at the refused update, before it would refresh the stored session, so the
  // refresh endpoint is never asked.
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 0u);
  EXPECT_EQ(test::read_file(program_), "old program");
}

TEST_F(LauncherUpdateTest, WaitsForARunningInstallAndNeverRunsTwice) {
  start();
  offer(download_for(kNewProgram), "1.0.16");
  // Marks an install job as running; the required update is deferred with a note and the state
  // stays `None`.
  engine_->job_running = true;
  EXPECT_FALSE(update_launcher(engine_));
  EXPECT_EQ(engine_->state.with([](EngineState& s) { return s.note; }), kUpdateAfterDownloadNote);
  EXPECT_EQ(update(), LauncherUpdate(launcher_update::None{}));

  // An optional offer that the player takes up meanwhile waits for the job's end as well.
  engine_->state.with([](EngineState& s) { s.note.clear(); });
  offer(download_for(kNewProgram), "");
  EXPECT_FALSE(update_launcher(engine_));
  EXPECT_EQ(engine_->state.with([](EngineState& s) { return s.note; }), kUpdateAfterDownloadNote);
  // Both flags are cleared so that the next part tests the `update_running` guard on its own.
  engine_->job_running = false;
  engine_->update_after_job = false;

  // Another update job holds the flag: this one does nothing.
  engine_->update_running = true;
  EXPECT_FALSE(update_launcher(engine_));
  EXPECT_EQ(test::read_file(program_), "old program");
  EXPECT_EQ(log_lines_with("launcher update: another update is already running"), 1);
  EXPECT_TRUE(service_.requests_to("/dl/launcher-1.1.0").empty());
}

TEST_F(LauncherUpdateTest, AnOptionalUpdateAskedForDuringADownloadRunsWhenTheDownloadEnds) {
  start();
  // The session lets `install_job` run to its end, where the deferred update is started.
  store_session(*engine_, *parse_token_answer(token_answer(7, "access-one", "refresh-one")));
  offer(download_for(kNewProgram), "");
  engine_->job_running = true;  // as if the player pressed UPDATE THE LAUNCHER during the download
  EXPECT_FALSE(update_launcher(engine_));
  EXPECT_EQ(engine_->state.with([](EngineState& s) { return s.note; }), kUpdateAfterDownloadNote);
  EXPECT_EQ(test::read_file(program_), "old program");
  engine_->job_running = false;

  // When the job ends, the optional update that was asked for earlier runs, and `update_after_job`
  // is cleared after that.
  install_job(engine_, InstallMode::Install);
  EXPECT_EQ(update(), LauncherUpdate(launcher_update::Installed{}));
  EXPECT_EQ(test::read_file(home_ / "bin/vantor-launcher.new"), kNewProgram);
  EXPECT_FALSE(engine_->update_after_job);
}

// The start after a new launcher that never started (it crashed, or exited at once): what it left
// goes, and the player is told, after the document, whose offer would replace it. The same
// version isn't tried again by itself, even when the service requires it: that start would end
// the same way, over and over.
TEST_F(LauncherUpdateTest, AStartAfterANewLauncherThatDidntStartSaysSoAndDoesntTryItAgainByItself) {
  const std::string not_started = "The new launcher 1.1.0 couldn't start, so the launcher stays at version 1.0.15.";
  struct Case {
    const char* name;
    std::string latest;
    std::string minimum;
    LauncherUpdate update;
    Screen screen;
    std::size_t downloads;
  };
  const Case cases[] = {
      {"no longer offered", "1.0.15", "", launcher_update::Failed{.text = not_started}, Screen::SignIn, 0},
      {"offered", "1.1.0", "", launcher_update::Failed{.text = not_started}, Screen::SignIn, 0},
      {"required", "1.1.0", "1.1.0",
       launcher_update::Refused{.text = not_started + " Download the launcher again from the website."},
       Screen::SelfUpdate, 0},
      {"a newer one required", "1.2.0", "1.2.0", launcher_update::Installed{}, Screen::SelfUpdate, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new engine with the files a failed start leaves behind: the old
    // program, `.new`, `.old` and no earlier record file.
    engine_.reset();
    test::write_file(program_, "old program");
    test::write_file(home_ / "bin/vantor-launcher.new", kNewProgram);
    test::write_file(home_ / "bin/vantor-launcher.old", "old program");
    fs::remove_all(home_ / "data/launcher-update.json");
    LauncherDownload download = download_for(kNewProgram);
    // The statement includes the version, so it is re-signed with the case's `latest` to keep the
    // offer valid.
    download.signature = signer_.sign_base64(update_statement(c.latest, "linux", download.size, download.sha256));
    serve_document(c.latest, c.minimum, download);
    start();
    // A `Starting` record says the new launcher was launched but never took over, which is what
    // the start-up must detect.
    ASSERT_TRUE(save_update_record({.phase = UpdateRecord::Phase::Starting,
                                    .program = program_,
                                    .version = "1.1.0",
                                    .sha256 = sha256_hex(kNewProgram),
                                    .size = kNewProgram.size()},
                                   engine_->env.dirs.update_record_file())
                    .has_value());
    const std::size_t before = service_.requests_to("/dl/launcher-1.1.0").size();
    startup_job(engine_);
    EXPECT_EQ(update(), c.update);
    EXPECT_EQ(screen(), c.screen);
    EXPECT_EQ(service_.requests_to("/dl/launcher-1.1.0").size() - before, c.downloads);
    EXPECT_EQ(test::read_file(program_), "old program");
    // When nothing was downloaded, all leftovers and the record are gone; after a download, `.new`
    // is the new copy and stays.
    if (c.downloads == 0) {
      EXPECT_FALSE(fs::exists(home_ / "bin/vantor-launcher.new"));
      EXPECT_FALSE(fs::exists(home_ / "bin/vantor-launcher.old"));
      EXPECT_FALSE(fs::exists(engine_->env.dirs.update_record_file()));
    }
  }
}

// A start-up run again later (the service came back) while an update of this launcher runs
// leaves the update's files alone: they are no leftovers.
TEST_F(LauncherUpdateTest, TheStartsCleanUpLeavesARunningUpdateAlone) {
  start();
  test::write_file(home_ / "bin/vantor-launcher.new", kNewProgram);
  const fs::path record = engine_->env.dirs.update_record_file();
  ASSERT_TRUE(
      save_update_record({.program = program_, .version = "1.1.0", .sha256 = std::string(64, 'a'), .size = 1}, record)
          .has_value());
  // While `update_running` is set, the `.new` file and the record belong to a live update and must
  // survive the clean-up.
  engine_->update_running = true;
  EXPECT_EQ(settle_launcher_update(*engine_).outcome, SettledUpdate::Outcome::None);
  EXPECT_TRUE(fs::exists(home_ / "bin/vantor-launcher.new"));
  EXPECT_TRUE(fs::exists(record));
  engine_->update_running = false;
  // With the flag cleared, the same files count as leftovers and are removed, yet the outcome is
  // still `None`.
  EXPECT_EQ(settle_launcher_update(*engine_).outcome, SettledUpdate::Outcome::None);
  EXPECT_FALSE(fs::exists(home_ / "bin/vantor-launcher.new"));
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(LauncherUpdateTest, NothingNewerChangesNothing) {
  start();
  // `latest` equal to the running 1.0.15 means nothing newer: no state change and no log line.
  engine_->state.with([](EngineState& s) { change_document(s, [](LauncherDocument& d) { d.latest = "1.0.15"; }); });
  EXPECT_FALSE(update_launcher(engine_));
  EXPECT_EQ(update(), LauncherUpdate(launcher_update::None{}));
  EXPECT_EQ(log_lines_with("launcher update"), 0);
}

}  // namespace launcher_update_test
}  // namespace vantor
