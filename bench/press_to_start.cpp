// PLAY OFFLINE's press-to-start: from the press (the launch job called) to the game's process
// started (the playing screen shown), on a ready install of 100,000 files in 2,000 folders, warm
// cache, round after round, through the engine of the tests and their stand-in game. Beside it,
// where the tree has it, PLAY's walk of the game's folders alone, as the launch makes it before the
// start (beside its reading of the install's records) after a start's judgement of them. Goal: the
// walk a few milliseconds, under 1 % of press-to-start.
//
// Built from an older tree (without the walk), it prints press-to-start alone: the two runs side by
// side show what the walk adds to the launch.
//
//   bench_press_to_start [files, default 100000] [folders, default 2000] [rounds, default 15]

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/launch_job.h"
#include "core/files/install_state.h"
#include "platform/files.h"
#include "support/engine_fixture.h"
#include "support/machine.h"
#if __has_include("core/engine/game_walk.h")
#include "core/engine/game_walk.h"
#include "core/engine/install_jobs.h"
#define VANTOR_BENCH_HAS_WALK 1
#endif

namespace vantor {
namespace press_to_start {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int g_files = 100000;
int g_folders = 2000;
int g_rounds = 15;

double cpu_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};

Spread spread_of(std::vector<double> values) {
  std::ranges::sort(values);
  return {values.front(), values[values.size() / 2], values.back()};
}

class PressToStart : public test::EngineTest {};

TEST_F(PressToStart, OnAReadyInstall) {
  // The game: its folders in two levels below data, the files spread evenly over them, each with
  // its record as an install leaves it.
  std::vector<std::string> folders;
  int top = 1;
  while (top * top < g_folders) ++top;
  for (int t = 0; t < top && static_cast<int>(folders.size()) < g_folders; ++t) {
    folders.push_back("data/pack" + std::to_string(t));
    for (int s = 0; s + 1 < top && static_cast<int>(folders.size()) < g_folders; ++s) {
      folders.push_back("data/pack" + std::to_string(t) + "/s" + std::to_string(s));
    }
  }
  for (const std::string& folder : folders) fs::create_directories(install_dir_ / folder);
  InstallState state;
  state.status = InstallStatus::Ready;
  state.channel = "live";
  state.version = "1.0";
  state.launch = "bin/game";
  state.launch_args = {"exit:0"};
  for (int i = 0; i < g_files; ++i) {
    const std::string path = folders[static_cast<std::size_t>(i) % folders.size()] + "/f" + std::to_string(i) + ".pak";
    std::ofstream(install_dir_ / path) << 'x';
    const auto seen = platform::look_at(install_dir_ / path);
    ASSERT_TRUE(seen.has_value());
    state.files[path] = Installed{.size = 1, .mtime = seen->mtime, .sha256 = std::string(64, 'a')};
  }
  test::write_file(install_dir_ / "bin/game", test::read_file(VANTOR_FAKE_GAME));
  fs::permissions(install_dir_ / "bin/game", fs::perms::owner_all);
  for (const char* folder : {"", "bin", "data"}) fs::permissions(install_dir_ / folder, static_cast<fs::perms>(0755));
  for (const std::string& folder : folders) fs::permissions(install_dir_ / folder, static_cast<fs::perms>(0755));
  ASSERT_TRUE(save_install_state(state, install_dir_.path()));

  // The moment the playing screen is set: right after the game's process started.
  std::mutex mutex;
  std::shared_ptr<Engine> watched;
  std::atomic<bool> started{false};
  Clock::time_point started_at;
  auto& engine = start_engine([&](LauncherEnv& env) {
    env.notifier = [&] {
      std::shared_ptr<Engine> e;
      {
        std::lock_guard lock(mutex);
        e = watched;
      }
      if (!e || started.load() || e->state.read().screen != Screen::Playing) return;
      started_at = Clock::now();
      started.store(true);
    };
  });
  engine->state.with([](EngineState& s) { s.screen = Screen::Ready; });
  join_workers();
#ifdef VANTOR_BENCH_HAS_WALK
  // As a start leaves it: its judgement of the game's folders made, once their times lie behind it
  // as an install's do by the time a player presses PLAY.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  judge_installed_game(*engine);
#endif
  {
    std::lock_guard lock(mutex);
    watched = engine;
  }

  std::vector<double> wall;
  std::vector<double> cpu;
  // One round first, unmeasured: the caches warm up.
  for (int round = 0; round <= g_rounds; ++round) {
    started.store(false);
    const double cpu_before = cpu_ms();
    const Clock::time_point pressed = Clock::now();
    launch_game_job(engine, /*offline=*/true);
    const double cpu_after = cpu_ms();
    ASSERT_TRUE(started.load()) << "the game didn't start";
    ASSERT_EQ(engine->state.read().launch,
              LaunchNotice(launch_notice::Ended{.has_code = true, .code = 0, .failed = false}));
    if (round == 0) continue;
    wall.push_back(std::chrono::duration<double, std::milli>(started_at - pressed).count());
    cpu.push_back(cpu_after - cpu_before);  // the whole job, the game's wait included
  }
  const Spread w = spread_of(wall);
  const Spread c = spread_of(cpu);
  std::printf("\nthe install: %d files in %zu folders; warm cache, %d rounds; load average %s\n", g_files,
              folders.size(), g_rounds, bench::load_average().c_str());
  std::printf("%-44s %7s %7s %7s   (ms)\n", "", "min", "median", "max");
  std::printf("%-44s %7.2f %7.2f %7.2f\n", "PLAY OFFLINE, press to start (wall)", w.min, w.median, w.max);
  std::printf("%-44s %7.2f %7.2f %7.2f\n", "the launch job's own CPU, to the game's end", c.min, c.median, c.max);

#ifdef VANTOR_BENCH_HAS_WALK
  auto held = platform::hold_private_folder(install_dir_.path());
  ASSERT_TRUE(held.has_value());
  std::vector<double> walks;
  for (int round = 0; round <= g_rounds; ++round) {
    // PLAY's walk: with what the start's walk kept, as the launch makes it.
    const Clock::time_point begun = Clock::now();
    const OpenFinding found = walk_game_folders(*engine, *held);
    const Clock::time_point ended = Clock::now();
    ASSERT_TRUE(found.empty()) << found.text;
    if (round > 0) walks.push_back(std::chrono::duration<double, std::milli>(ended - begun).count());
  }
  const Spread k = spread_of(walks);
  std::printf("%-44s %7.2f %7.2f %7.2f\n", "PLAY's walk of the game alone (wall)", k.min, k.median, k.max);
  std::printf(
      "\nthe walk alone takes %.2f %% of press-to-start's time (medians; goal under 1 %%); PLAY makes it beside\n"
      "its reading of the install's records, so what it adds shows beside this benchmark built without it\n",
      100.0 * k.median / w.median);
#else
  std::printf("\n(this tree judges no folder of the game before the start)\n");
#endif
}

}  // namespace press_to_start
}  // namespace vantor

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) vantor::press_to_start::g_files = std::atoi(argv[1]);
  if (argc > 2) vantor::press_to_start::g_folders = std::atoi(argv[2]);
  if (argc > 3) vantor::press_to_start::g_rounds = std::max(1, std::atoi(argv[3]));
  return RUN_ALL_TESTS();
}
#undef VANTOR_BENCH_HAS_WALK
