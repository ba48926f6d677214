// The launcher's memory while the game runs: the engine of the tests starts the stand-in game
// from a ready install of many files, and the process's resident memory is printed before PLAY
// and while the game runs (it may run for hours, with the launcher in the tray).
//
// Goal: while the game runs, within 10 MiB of the memory before PLAY, whatever the install's size.
//
//   bench_launch_memory [files, default 100000]

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/engine/engine.h"
#include "core/engine/launch_job.h"
#include "core/files/install_state.h"
#include "platform/memory.h"
#include "support/engine_fixture.h"
#include "support/eventually.h"

namespace vantor {
namespace launch_memory {

int g_files = 100000;

double resident_mib() {
  return static_cast<double>(platform::resident_memory_bytes().value_or(0)) / (1024.0 * 1024.0);
}

class LaunchMemory : public test::EngineTest {};

TEST_F(LaunchMemory, WhileTheGameRuns) {
  const auto started = install_dir_ / "started";
  const auto go = install_dir_ / "go";
  test::write_file(install_dir_ / "bin/game", test::read_file(VANTOR_FAKE_GAME));
  std::filesystem::permissions(install_dir_ / "bin/game", std::filesystem::perms::owner_all);
  {
    InstallState state;
    state.status = InstallStatus::Ready;
    state.channel = "live";
    state.version = "1.0";
    state.launch = "bin/game";
    state.launch_args = {"touch:" + started.string(), "wait:" + go.string()};
    for (int i = 0; i < g_files; ++i) {
      state.files["data/folder" + std::to_string(i % 100) + "/file-" + std::to_string(i) + ".pak"] =
          Installed{.size = 123456, .sha256 = std::string(64, 'a')};
    }
    ASSERT_TRUE(save_install_state(state, install_dir_.path()));
  }
  platform::release_free_memory();  // what writing the install left behind is not the launcher's
  auto& engine = start_engine([](LauncherEnv&) {});
  engine->state.with([](EngineState& s) { s.screen = Screen::Ready; });
  join_workers();                   // the start's own jobs have ended
  platform::release_free_memory();  // as the window does once its first frames are drawn
  const double before = resident_mib();

  std::thread job([&] { launch_game_job(engine, /*offline=*/true); });
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(started); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double during = resident_mib();
  test::write_file(go, "");
  job.join();

  std::printf("%d files: resident %.1f MiB before PLAY, %.1f MiB while the game runs (%+.1f; goal within 10)\n",
              g_files, before, during, during - before);
}

}  // namespace launch_memory
}  // namespace vantor

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) vantor::launch_memory::g_files = std::atoi(argv[1]);
  return RUN_ALL_TESTS();
}
