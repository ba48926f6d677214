#include "core/engine/look_again.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/engine/folder_jobs.h"
#include "core/engine/install_jobs.h"
#include "core/engine/session.h"
#include "support/engine_fixture.h"

namespace vantor::test {
namespace look_again_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LookAgainTest : public EngineTest {
 protected:
  void SetUp() override { serve_build("1.0", {{"bin/vantor", "the game 1.0"}, {"data/world.pak", "the world 1.0"}}); }

  // An engine whose player is signed in, pointed at `folder` by the player's CHANGE.
  void start_signed_in(const fs::path& folder) {
    write_file(home_ / "config/settings.json", R"({"install_dir":")" + install_dir_.path().string() + R"("})");
    engine_ = new_engine(make_env(), {.clock = &clock_, .tasks = tasks_});
    service_.answer_json("POST", "/v1/auth/refresh", 200, token_answer(7, "access-two", "refresh-two"));
    store_session(*engine_, *parse_token_answer(token_answer(7, "access-one", "refresh-one")));
    auto chosen = set_install_folder(*engine_, folder);
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
  }

  [[nodiscard]] EngineState state() const { return engine_->state.read(); }
  [[nodiscard]] std::ptrdiff_t download_host_requests() const {
    return std::ranges::count_if(service_.requests(), [](const RecordedRequest& r) {
      return r.path.starts_with("/files/") || r.path.starts_with("/dl/") || r.path == "/v1/beta/download-token";
    });
  }
};

// LOOK AGAIN on the folder of a game whose drive is out: each look keeps when it ended and what it
// found, and whether that is what the page said already (the page then says so, or it would look
// the same before and after); nothing is fetched. The drive back is a finding of its own.
TEST_F(LookAgainTest, ALookKeepsWhenItEndedAndWhetherItFoundWhatThePageSaid) {
  const fs::path drive = install_dir_ / "media";
  const fs::path game = drive / "Vantor";
  fs::create_directories(drive);
  start_signed_in(game);
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready);
  fs::rename(drive, install_dir_ / "media.away");
  refresh_install_status(engine_);
  ASSERT_EQ(state().game_folder, GameFolderFinding::Missing);
  const std::ptrdiff_t fetched = download_host_requests();

  clock_.set_unix_seconds(1'800'000'000);
  look_again_job(engine_, LookAgain::Folder);
  PlayerLook look = state().look;
  EXPECT_FALSE(look.running);
  EXPECT_EQ(look.ended_at, 1'800'000'000);
  EXPECT_TRUE(look.same);
  EXPECT_EQ(look.folder, GameFolderFinding::Missing);
  clock_.advance(7s);
  look_again_job(engine_, LookAgain::Folder);
  EXPECT_EQ(state().look.ended_at, 1'800'000'007) << "a second look that changes nothing is a look too";
  EXPECT_TRUE(state().look.same);
  EXPECT_EQ(download_host_requests(), fetched);
  EXPECT_FALSE(fs::exists(drive));

  fs::create_directories(game);  // the empty mount point
  look_again_job(engine_, LookAgain::Folder);
  EXPECT_FALSE(state().look.same);
  EXPECT_EQ(state().look.folder, GameFolderFinding::Different);

  fs::remove_all(drive);
  fs::rename(install_dir_ / "media.away", drive);
  look_again_job(engine_, LookAgain::Folder);
  EXPECT_FALSE(state().look.same);
  EXPECT_EQ(state().look.folder, GameFolderFinding::Same);
  EXPECT_EQ(state().screen, Screen::Ready);
}

// CHECK AGAIN asks the service again, as TRY NOW does, and keeps what it found of what others can
// change: new the first time, the same the second.
TEST_F(LookAgainTest, CheckAgainAsksTheServiceAndKeepsTheFindingItFound) {
  start_signed_in(install_dir_.path());
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready);
  fs::permissions(install_dir_ / "data", fs::perms::all);  // the player's own folder, open to all
  service_.answer_json("GET", "/v1/launcher", 200, json::Value::object());

  const std::size_t before = requests_to("/v1/launcher");
  look_again_job(engine_, LookAgain::WithService);
  const PlayerLook first = state().look;
  const std::size_t asked = requests_to("/v1/launcher") - before;
  EXPECT_GT(asked, 0u);
  ASSERT_FALSE(state().open_to_others.empty());
  EXPECT_EQ(first.open, state().open_to_others);
  EXPECT_FALSE(first.same);
  look_again_job(engine_, LookAgain::WithService);
  EXPECT_EQ(requests_to("/v1/launcher"), before + 2 * asked);
  EXPECT_TRUE(state().look.same);
}

// While a job runs there is nothing to look at: no look is kept, and CHECK AGAIN only asks the
// job to try again at once, as the retry action does.
TEST_F(LookAgainTest, WhileAJobRunsNoLookIsKept) {
  start_signed_in(install_dir_.path());
  engine_->job_running.store(true);
  look_again_job(engine_, LookAgain::Folder);
  EXPECT_EQ(state().look, PlayerLook{});
  EXPECT_FALSE(engine_->recheck.load());
  look_again_job(engine_, LookAgain::WithService);
  EXPECT_EQ(state().look, PlayerLook{});
  EXPECT_TRUE(engine_->recheck.load());
  engine_->job_running.store(false);
}

}  // namespace look_again_test
}  // namespace vantor::test
