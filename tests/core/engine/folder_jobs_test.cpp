#include "core/engine/folder_jobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/player_texts.h"
#include "core/engine/engine.h"
#include "core/files/install_state.h"
#include "core/install/install_folder.h"
#include "core/launcher/settings.h"
#include "support/engine_fixture.h"
#include "support/installed_game.h"

namespace vantor {
namespace folder_jobs_test {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

const test::GameFiles kGame = {{"game.bin", "the game"}, {"data/a.pak", "aaaa"}};

class FolderJobs : public test::EngineTest {
 protected:
  fs::path target() const { return home_ / "games" / "Vantor"; }
};

TEST_F(FolderJobs, MoveShowsAndSavesTheNewFolderAndLowersTheJobFlag) {
  test::write_installed_game(install_dir_.path(), kGame);
  auto& engine = start_engine();

  auto moved = change_install_folder(*engine, target());
  ASSERT_TRUE(moved.has_value()) << moved.error();
  const EngineState state = snapshot(*engine);
  EXPECT_EQ(state.install_dir, target());
  EXPECT_EQ(state.settings.install_dir, target());
  EXPECT_EQ(state.installed_files, 2u);
  EXPECT_TRUE(state.installed);
  EXPECT_EQ(load_settings(home_ / "config").install_dir, target());
  EXPECT_EQ(read_file(target() / "data/a.pak"), "aaaa");
  EXPECT_FALSE(fs::exists(install_dir_ / "game.bin"));
  EXPECT_FALSE(engine->job_running.load());
  EXPECT_EQ(log_lines_with("install folder: " + target().string()), 1);
}

TEST_F(FolderJobs, MoveWithNothingInstalledOnlyChangesTheFolder) {
  auto& engine = start_engine();
  engine->state.with([](EngineState& s) { s.eac = eac_state::Blocked{.text = "blocked"}; });
  ASSERT_TRUE(change_install_folder(*engine, target()).has_value());
  const EngineState state = snapshot(*engine);
  EXPECT_EQ(state.install_dir, target());
  EXPECT_EQ(state.free_space, std::optional<std::uint64_t>(1ULL << 30));
  EXPECT_TRUE(std::holds_alternative<eac_state::None>(state.eac));
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(FolderJobs, MoveIsRefusedWhileAJobOrTheGameRunsAndLeavesTheirFlags) {
  test::write_installed_game(install_dir_.path(), kGame);
  auto& engine = start_engine();
  const std::string text = "Close the game and wait for downloads to finish first.";

  engine->job_running.store(true);
  auto during_job = change_install_folder(*engine, target());
  ASSERT_FALSE(during_job.has_value());
  EXPECT_EQ(during_job.error(), text);
  EXPECT_TRUE(engine->job_running.load());
  engine->job_running.store(false);

  engine->game_running.store(true);
  auto during_game = change_install_folder(*engine, target());
  ASSERT_FALSE(during_game.has_value());
  EXPECT_EQ(during_game.error(), text);
  EXPECT_FALSE(engine->job_running.load());
  EXPECT_TRUE(engine->game_running.load());

  EXPECT_EQ(snapshot(*engine).install_dir, install_dir_.path());
  EXPECT_TRUE(fs::exists(install_dir_ / "game.bin"));
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(FolderJobs, SetFolderRefusesDuringAJobAndBadFolders) {
  auto& engine = start_engine();
  auto relative = set_install_folder(*engine, "games/Vantor");
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error(), "Pick a full path (like " + example_install_path() + ").");

  engine->job_running.store(true);
  auto during_job = set_install_folder(*engine, target());
  ASSERT_FALSE(during_job.has_value());
  EXPECT_EQ(during_job.error(), "Wait for the download to finish, or cancel it first.");
  EXPECT_EQ(snapshot(*engine).settings.install_dir, install_dir_.path());
}

TEST_F(FolderJobs, ClearCacheFreesTheCacheAndFetchesTheDocumentAgain) {
  service_.answer_json("GET", "/v1/launcher", 200, json::Value::object());
  write_file(home_ / "data" / "remote.json", "{}");
  write_file(home_ / "data" / "tmp" / "launcher-2.0.new", std::string(2048, 'n'));
  auto& engine = start_engine();

  engine->job_running.store(true);
  auto during_job = clear_cache(engine);
  ASSERT_FALSE(during_job.has_value());
  EXPECT_EQ(during_job.error(), "Wait for the download to finish, or cancel it first.");
  EXPECT_TRUE(fs::exists(home_ / "data" / "tmp" / "launcher-2.0.new"));
  engine->job_running.store(false);

  auto cleared = clear_cache(engine);
  ASSERT_TRUE(cleared.has_value()) << cleared.error();
  EXPECT_EQ(*cleared, "Cache cleared \u00b7 2 KB freed");
  EXPECT_FALSE(fs::exists(home_ / "data" / "tmp" / "launcher-2.0.new"));
  EXPECT_EQ(log_lines_with("cache cleared (2048 bytes)"), 1);
  join_workers();
  EXPECT_GE(requests_to("/v1/launcher"), 1u);
}

}  // namespace folder_jobs_test
}  // namespace vantor
