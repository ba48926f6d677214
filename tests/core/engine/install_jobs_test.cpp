#include "core/engine/install_jobs.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "core/engine/folder_jobs.h"
#include "core/engine/kept_finding.h"
#include "core/engine/launch_job.h"
#include "core/engine/look_again.h"
#include "core/engine/session.h"
#include "core/engine/startup.h"
#include "core/engine/uninstall.h"
#include "core/files/install_state.h"
#include "core/files/signed.h"
#include "core/install/download.h"
#include "core/launcher/settings.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "support/access_list.h"
#include "support/engine_fixture.h"
#include "support/eventually.h"
#include "support/exfat_drive.h"
#include "support/fixed_modes_drive.h"
#include "support/plain_child.h"
#include "support/scoped_home.h"
#include "support/scoped_umask.h"
#include "support/signing.h"
#include "support/stranger.h"
#include "support/temp_dir.h"

namespace vantor::test {
namespace install_jobs_test {

namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::string>> kBuild10{{"bin/vantor", "the game 1.0"},
                                                                {"data/world.pak", "the world 1.0"}};
const std::vector<std::pair<std::string, std::string>> kBuild11{{"bin/vantor", "the game 1.1"},
                                                                {"data/world.pak", "the world 1.0"}};

class InstallJobTest : public EngineTest {
 public:
  // For the cases' set-up steps.
  using EngineTest::install_dir_;
  using EngineTest::serve_build;
  using EngineTest::service_;
  using EngineTest::write_install_state;

 protected:
  void SetUp() override { serve_build("1.0", kBuild10); }

  // An engine whose player is signed in; `exe` names the launcher's own program (shortcuts);
  // `default_dir`, when given, is the launcher's default install folder (the test's own otherwise).
  void start_signed_in(const fs::path& exe = {}, const fs::path& default_dir = {}) {
    if (!fs::exists(home_ / "config/settings.json")) {
      write_file(home_ / "config/settings.json", R"({"install_dir":")" + install_dir_.path().string() + R"("})");
    }
    LauncherEnv env = make_env();
    env.exe_path = exe;
    if (!default_dir.empty()) env.default_install_dir = default_dir;
    engine_ = new_engine(std::move(env), {.clock = &clock_, .tasks = tasks_});
    service_.answer_json("POST", "/v1/auth/refresh", 200, token_answer(7, "access-two", "refresh-two"));
    store_session(*engine_, *parse_token_answer(token_answer(7, "access-one", "refresh-one")));
    engine_->state.with([](EngineState& s) { s.screen = Screen::Install; });
  }

  // The player's CHANGE to `folder`: his choice from then on, made at once.
  void choose(const fs::path& folder) {
    auto chosen = set_install_folder(*engine_, folder);
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
  }

  [[nodiscard]] EngineState state() const { return engine_->state.read(); }
  [[nodiscard]] std::size_t token_requests() const { return requests_to("/v1/beta/download-token"); }
  void leave_a_strangers_link(const fs::path& link);
};

TEST_F(InstallJobTest, AFirstInstallIsReadyWithShortcutsAndAnUpdateLeavesThemAlone) {
  ScopedHome home;
  write_file(home_ / "bin/vantor-launcher", "the launcher");
  start_signed_in(home_ / "bin/vantor-launcher");
  install_job(engine_, InstallMode::Install);

  EngineState s = state();
  EXPECT_EQ(s.screen, Screen::Ready);
  EXPECT_TRUE(s.installed);
  EXPECT_EQ(s.installed_version, "1.0");
  EXPECT_EQ(s.job.files_done, 2u) << "the last progress stays visible";
  EXPECT_FALSE(engine_->job_running.load());
  EXPECT_EQ(read_file(install_dir_ / "data/world.pak"), "the world 1.0");
  const fs::path desktop = home.home() / "Desktop/Vantor.desktop";
  const fs::path menu = home.data() / "applications/Vantor.desktop";
  EXPECT_TRUE(fs::exists(desktop));
  EXPECT_TRUE(fs::exists(menu));
  EXPECT_FALSE(fs::exists(home.config() / "autostart/Vantor.desktop")) << "start with the system is off";

  // The player deletes a shortcut; an update of the ready game doesn't bring it back.
  fs::remove(desktop);
  serve_build("1.1", kBuild11);
  install_job(engine_, InstallMode::Install);
  s = state();
  EXPECT_EQ(s.screen, Screen::Ready);
  EXPECT_EQ(s.installed_version, "1.1");
  EXPECT_EQ(read_file(install_dir_ / "bin/vantor"), "the game 1.1");
  EXPECT_FALSE(fs::exists(desktop));
}

// The job's progress stays on screen, its rows only on the screen that lists them; the job's own
// record is emptied, as nothing reads it until the next job.
TEST_F(InstallJobTest, AfterAJobOnlyTheDamagedScreenKeepsTheRowsOfItsFiles) {
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready);

  // A repair that ends well.
  write_file(install_dir_ / "data/world.pak", "the world, damaged");
  install_job(engine_, InstallMode::Verify);
  EngineState s = state();
  EXPECT_EQ(s.screen, Screen::Ready);
  EXPECT_EQ(s.job.files_done, 2u) << "the last progress stays visible";
  EXPECT_TRUE(s.job.files.empty());
  EXPECT_EQ(engine_->job.read(), JobProgress{});

  // A repair that gives up: the screen lists the file.
  write_file(install_dir_ / "data/world.pak", "the world, damaged");
  service_.serve_file("/files/1.0/data/world.pak", "the world, damaged on the server too");
  install_job(engine_, InstallMode::Verify);
  s = state();
  EXPECT_EQ(s.screen, Screen::ErrorDamaged);
  ASSERT_EQ(s.job.files.size(), 1u);
  EXPECT_EQ(s.job.files[0].path, "data/world.pak");
  EXPECT_EQ(s.job.files[0].state, RowState(row_state::Failed{3}));
  EXPECT_EQ(engine_->job.read(), JobProgress{});
}

TEST_F(InstallJobTest, OneJobAtATimeAndNoneWhileTheGameRuns) {
  start_signed_in();
  engine_->game_running = true;
  install_job(engine_, InstallMode::Install);
  EXPECT_FALSE(engine_->job_running.load());
  EXPECT_EQ(token_requests(), 0u);
  engine_->game_running = false;

  // The first job holds its download until the second start has returned.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  service_.on("GET", "/files/1.0/data/world.pak", [gate](const FakeRequest&, httplib::Response& res) {
    std::unique_lock lock(gate->mutex);
    gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
    res.set_content("the world 1.0", "application/octet-stream");
  });
  std::thread first([this] { install_job(engine_, InstallMode::Install); });
  ASSERT_TRUE(service_.wait_for_requests(1, "/files/1.0/data/world.pak"));
  EXPECT_TRUE(engine_->job_running.load());
  install_job(engine_, InstallMode::Verify);  // returns at once
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
  first.join();
  EXPECT_EQ(token_requests(), 1u);
  EXPECT_EQ(log_lines_with("job ended: "), 1);
  EXPECT_EQ(state().screen, Screen::Ready);
}

TEST_F(InstallJobTest, TheRefreshPicksTheScreenFromTheListAndTheInstall) {
  struct Case {
    const char* name;
    std::function<void(InstallJobTest&)> setup;  // after a ready install of 1.0
    Screen screen;
    bool offline = false;
    ApiStatus api = ApiStatus::Online;
    std::uint64_t fetch_files = 0;  // of the list's check, when it was reached
    std::uint64_t check_files = 0;
  } cases[] = {
      {.name = "same build, files intact", .setup = [](InstallJobTest&) {}, .screen = Screen::Ready},
      {.name = "newer build",
       .setup = [](InstallJobTest& t) { t.serve_build("1.1", kBuild11); },
       .screen = Screen::Update,
       .fetch_files = 1},
      {.name = "same build, a file changed",
       .setup = [](InstallJobTest& t) { write_file(t.install_dir_ / "data/world.pak", "the world 9.9"); },
       .screen = Screen::Update,
       .check_files = 1},
      {.name = "same build, a file shorter",
       .setup = [](InstallJobTest& t) { write_file(t.install_dir_ / "data/world.pak", "the world"); },
       .screen = Screen::Update,
       .fetch_files = 1},
      {.name = "same build, every file's time changed",
       .setup =
           [](InstallJobTest& t) {
             for (const char* path : {"bin/vantor", "data/world.pak"}) {
               fs::last_write_time(t.install_dir_ / path,
                                   fs::last_write_time(t.install_dir_ / path) + std::chrono::hours(1));
             }
           },
       .screen = Screen::Update,
       .check_files = 2},
      {.name = "server away, ready build",
       .setup = [](InstallJobTest& t) { t.service_.answer("POST", "/v1/beta/download-token", 503, "{}"); },
       .screen = Screen::Ready,
       .offline = true,
       .api = ApiStatus::Unreachable},
      {.name = "server away, nothing installed",
       .setup =
           [](InstallJobTest& t) {
             fs::remove(install_state_path(t.install_dir_.path()));
             t.service_.answer("POST", "/v1/beta/download-token", 503, "{}");
           },
       .screen = Screen::ErrorServer,
       .api = ApiStatus::Unreachable},
      {.name = "nothing installed",
       .setup = [](InstallJobTest& t) { fs::remove(install_state_path(t.install_dir_.path())); },
       .screen = Screen::Install,
       .check_files = 2},
      {.name = "an interrupted install",
       .setup = [](InstallJobTest& t) { t.write_install_state("updating", "1.0"); },
       .screen = Screen::Update,
       .check_files = 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // A fresh install in a folder the launcher doesn't know yet.
    fs::remove_all(install_dir_.path() / ".vantor", ec);
    fs::remove(home_ / "data/game-folder.json", ec);
    serve_build("1.0", kBuild10);
    start_signed_in();
    install_job(engine_, InstallMode::Install);
    ASSERT_EQ(state().screen, Screen::Ready);
    c.setup(*this);

    refresh_install_status(engine_);
    const EngineState s = state();
    EXPECT_EQ(s.screen, c.screen);
    EXPECT_EQ(s.offline, c.offline);
    EXPECT_EQ(s.api_status, c.api);
    EXPECT_FALSE(s.busy);
    if (s.remote_build && c.api == ApiStatus::Online) {
      EXPECT_EQ(s.remote_build->fetch_files, c.fetch_files);
      EXPECT_EQ(s.remote_build->check_files, c.check_files);
    }
    if (c.api == ApiStatus::Unreachable) {
      EXPECT_EQ(s.job.retry_error, "The API has a problem right now");
    }
  }
}

// Requests to the download host (the list, a file, a token): none may be made while the game's
// folder is lost.
std::ptrdiff_t download_host_requests(const FakeService& service) {
  return std::ranges::count_if(service.requests(), [](const RecordedRequest& r) {
    return r.path.starts_with("/files/") || r.path.starts_with("/dl/") || r.path == "/v1/beta/download-token";
  });
}

// An earlier launcher's game in a folder the player chose, met by a launcher with no memory of it:
// the folder is remembered as the game's, and no line calls it lost.
TEST_F(InstallJobTest, AChosenFolderMetForTheFirstTimeIsRememberedWithoutCallingItLost) {
  const fs::path game = install_dir_ / "chosen" / "Vantor";
  fs::create_directories(game);
  start_signed_in();
  choose(game);
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready);
  fs::remove(make_env().dirs.game_folder_file());

  refresh_install_status(engine_);
  EXPECT_EQ(state().game_folder, GameFolderFinding::Same);
  EXPECT_EQ(state().screen, Screen::Ready);
  EXPECT_TRUE(fs::exists(make_env().dirs.game_folder_file()));
  EXPECT_EQ(log_lines_with("until the player chooses"), 0);
}

// A game on a drive that isn't connected at a start: the launcher remembers that its folder held
// the game, so nothing it offers or does fetches a file, not even the list, until the player asks
// for a fresh install there; the drive plugged back is the game again.
TEST_F(InstallJobTest, AGameOnADriveThatIsOutAtAStartIsNeverFetchedUnasked) {
  const fs::path drive = install_dir_ / "media";
  const fs::path game = drive / "Vantor";
  fs::create_directories(drive);
  start_signed_in();
  choose(game);
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready);
  ASSERT_TRUE(fs::exists(game / ".vantor/game-mark"));
  const std::string mark = read_file(game / ".vantor/game-mark");

  const auto nothing_fetched = [&](const char* step) {
    SCOPED_TRACE(step);
    const std::ptrdiff_t before = download_host_requests(service_);
    install_job(engine_, InstallMode::Install);
    install_job(engine_, InstallMode::Verify);
    refresh_install_status(engine_);
    EXPECT_EQ(download_host_requests(service_), before);
    EXPECT_TRUE(game_folder_lost(state().game_folder));
    EXPECT_EQ(state().screen, Screen::Install);
    EXPECT_FALSE(engine_->job_running.load());
  };

  // The drive is out at the next start.
  fs::rename(drive, install_dir_ / "media.away");
  store_token("refresh-one");
  service_.answer_json("GET", "/v1/launcher", 200, json::Value::object());
  const std::ptrdiff_t before_start = download_host_requests(service_);
  start_engine();
  startup_job(engine_);
  join_workers();
  EXPECT_EQ(download_host_requests(service_), before_start);
  ASSERT_TRUE(state().account);
  EXPECT_EQ(state().game_folder, GameFolderFinding::Missing);
  EXPECT_TRUE(state().game_folder_above_missing);
  EXPECT_TRUE(state().game_folder_remembered) << "the page offers to install it again";
  nothing_fetched("missing");
  install_job(engine_, InstallMode::Install, LostGameFolder::InstallAfresh);
  EXPECT_EQ(state().screen, Screen::Problem) << "no folder is made above a folder the player chose";
  EXPECT_FALSE(fs::exists(drive)) << "no folder made above the game's";

  // Its mount point, empty: another folder at the game's name.
  fs::create_directories(game);
  refresh_install_status(engine_);
  EXPECT_EQ(state().game_folder, GameFolderFinding::Different);
  EXPECT_FALSE(state().game_folder_above_missing);
  EXPECT_TRUE(state().game_folder_empty) << "the page says its install fetches the whole game";
  nothing_fetched("different");
  EXPECT_TRUE(fs::is_empty(game));

  // The drive is back: the game as it was.
  fs::remove_all(drive);
  fs::rename(install_dir_ / "media.away", drive);
  refresh_install_status(engine_);
  EXPECT_EQ(state().game_folder, GameFolderFinding::Same);
  EXPECT_EQ(state().screen, Screen::Ready);

  // Out again, and the player asks for a fresh install in the empty mount point.
  fs::rename(drive, install_dir_ / "media.away");
  fs::create_directories(game);
  refresh_install_status(engine_);
  ASSERT_EQ(state().game_folder, GameFolderFinding::Different);
  install_job(engine_, InstallMode::Install, LostGameFolder::InstallAfresh);
  EXPECT_EQ(state().screen, Screen::Ready);
  EXPECT_EQ(read_file(game / "data/world.pak"), "the world 1.0");
  EXPECT_NE(read_file(game / ".vantor/game-mark"), mark);
  EXPECT_EQ(find_known_game_folder(home_ / "data/game-folder.json", game), GameFolderFinding::Same);
}

// An earlier launcher kept no memory of where it put the game: its folder, chosen by the player
// on a drive that is out at this launcher's first start, is missing, not "not installed". The
// main button and every install leave the empty mount point as it is and ask nothing of the
// download host; the drive plugged back is the game, known from then on.
TEST_F(InstallJobTest, AnEarlierLaunchersGameOnADriveThatIsOutIsMissingNotUninstalled) {
  const fs::path drive = install_dir_ / "drive";
  const fs::path game = drive / "p" / "Vantor";
  fs::create_directories(game);
  start_signed_in();
  choose(game);
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready);
  // What an earlier launcher leaves: the install and its records, no memory and no mark.
  fs::remove(home_ / "data/game-folder.json");
  fs::remove(game / ".vantor/game-mark");

  // The drive is out at the first start; its mount point stays, empty.
  fs::rename(drive, install_dir_ / "drive.away");
  fs::create_directories(drive);
  store_token("refresh-one");
  service_.answer_json("GET", "/v1/launcher", 200, json::Value::object());
  const std::ptrdiff_t before = download_host_requests(service_);
  start_engine();
  startup_job(engine_);
  join_workers();
  ASSERT_TRUE(state().account);
  EXPECT_EQ(state().game_folder, GameFolderFinding::Missing);
  EXPECT_TRUE(state().game_folder_above_missing);
  EXPECT_FALSE(state().game_folder_remembered) << "nothing tells the game was ever there";
  EXPECT_EQ(state().screen, Screen::Install);
  // The main button (LOOK AGAIN), twice; an install asked for meanwhile; the install afresh.
  refresh_install_status(engine_);
  refresh_install_status(engine_);
  EXPECT_EQ(state().game_folder, GameFolderFinding::Missing);
  install_job(engine_, InstallMode::Install, LostGameFolder::InstallAfresh);
  EXPECT_EQ(download_host_requests(service_), before);
  EXPECT_TRUE(fs::is_empty(drive)) << "nothing is made beneath the mount point";

  // The drive is back: its folder holds the game by its own records, and is remembered.
  fs::remove(drive);
  fs::rename(install_dir_ / "drive.away", drive);
  const std::size_t files_before = service_.requests_to("/files/1.0/data/world.pak").size();
  refresh_install_status(engine_);
  EXPECT_FALSE(game_folder_lost(state().game_folder));
  EXPECT_EQ(state().screen, Screen::Ready);
  EXPECT_EQ(service_.requests_to("/files/1.0/data/world.pak").size(), files_before);
  EXPECT_EQ(find_known_game_folder(home_ / "data/game-folder.json", game), GameFolderFinding::Same);

  // The default folder, which the player never chose, is installed as ever: its missing folders
  // made.
  const fs::path fallback = install_dir_ / "share" / "Programs" / "Vantor";
  write_file(home_ / "config/settings.json", R"({"install_dir":")" + fallback.string() + R"("})");
  fs::remove(home_ / "data/game-folder.json");
  start_engine([&](LauncherEnv& env) { env.default_install_dir = fallback; });
  store_session(*engine_, *parse_token_answer(token_answer(7, "access-one", "refresh-one")));
  refresh_install_status(engine_);
  EXPECT_EQ(state().game_folder, GameFolderFinding::NotKnown);
  EXPECT_EQ(state().screen, Screen::Install);
  install_job(engine_, InstallMode::Install);
  EXPECT_EQ(state().screen, Screen::Ready);
  EXPECT_EQ(read_file(fallback / "data/world.pak"), "the world 1.0");
}

// The game's files fetched from the download host so far.
std::size_t game_files_fetched(const FakeService& service) {
  return service.requests_to("/files/1.0/bin/vantor").size() + service.requests_to("/files/1.0/data/world.pak").size();
}

// An earlier launcher's game at a drive's root, the drive out at this launcher's first start: the
// mount point is there, empty (or holding none of the game's files), and the launcher remembers
// nothing of it. That is no first install: the page says so and what an install there downloads
// (the list is read for that), and the main button and an install asked for fetch nothing and make
// nothing there; the drive back is the game, nothing fetched. Only the player's choice installs
// there: INSTALL HERE, or the folder chosen anew during the run, which is a first install again.
TEST_F(InstallJobTest, AnEarlierLaunchersGameAtADrivesRootWithTheDriveOutIsNoFirstInstall) {
  const fs::path usb = install_dir_ / "usb";
  const fs::path away = install_dir_ / "usb.away";
  const struct {
    const char* name;
    std::function<void()> at_mount_point;
    bool empty;
  } cases[] = {
      {"an empty mount point", [] {}, true},
      {"the player's file at the mount point", [&] { write_file(usb / "notes.txt", "mine"); }, false},
      {"the records of an install that never fetched a file",
       [&] { ASSERT_TRUE(save_install_state(InstallState{.status = InstallStatus::Updating}, usb)); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(usb, ec);
    fs::remove_all(away, ec);
    fs::remove(home_ / "data/game-folder.json", ec);
    fs::create_directories(usb);
    start_signed_in();
    choose(usb);
    install_job(engine_, InstallMode::Install);
    ASSERT_EQ(state().screen, Screen::Ready);
    // What an earlier launcher leaves: the install and its records, no memory and no mark.
    fs::remove(home_ / "data/game-folder.json");
    fs::remove(usb / ".vantor/game-mark");
    fs::rename(usb, away);
    fs::create_directory(usb);
    c.at_mount_point();

    const std::size_t fetched = game_files_fetched(service_);
    if (c.empty) {
      // An install asked for before any check has looked (no page offers it then) is refused too.
      start_engine();
      store_session(*engine_, *parse_token_answer(token_answer(7, "access-one", "refresh-one")));
      install_job(engine_, InstallMode::Install);
      EXPECT_EQ(state().game_folder, GameFolderFinding::CantTell);
      EXPECT_EQ(game_files_fetched(service_), fetched);
    }
    store_token("refresh-one");
    service_.answer_json("GET", "/v1/launcher", 200, json::Value::object());
    start_engine();
    startup_job(engine_);
    join_workers();
    ASSERT_TRUE(state().account);
    EXPECT_EQ(state().game_folder, GameFolderFinding::CantTell);
    EXPECT_EQ(state().game_folder_empty, c.empty);
    EXPECT_EQ(state().screen, Screen::Install);
    ASSERT_TRUE(state().remote_build) << "the page says what an install there downloads";
    EXPECT_EQ(state().remote_build->total_size, 12u + 13u);
    // The main button (LOOK AGAIN) twice, and an install asked for meanwhile.
    look_again_job(engine_, LookAgain::Folder);
    look_again_job(engine_, LookAgain::Folder);
    EXPECT_TRUE(state().look.same);
    install_job(engine_, InstallMode::Install);
    EXPECT_EQ(state().game_folder, GameFolderFinding::CantTell);
    EXPECT_EQ(game_files_fetched(service_), fetched);
    EXPECT_FALSE(fs::exists(usb / "bin")) << "nothing is made beneath the mount point";
    EXPECT_GE(log_lines_with("nothing is fetched there until the player chooses"), 1);

    // The drive is back: the game as it was, remembered from then on.
    fs::remove_all(usb);
    fs::rename(away, usb);
    refresh_install_status(engine_);
    EXPECT_EQ(state().game_folder, GameFolderFinding::Same);
    EXPECT_EQ(state().screen, Screen::Ready);
    EXPECT_EQ(game_files_fetched(service_), fetched);
  }

  // INSTALL HERE on the empty mount point: the player asked for the whole game there.
  fs::remove(home_ / "data/game-folder.json");
  fs::rename(usb, away);
  fs::create_directory(usb);
  start_engine();
  store_session(*engine_, *parse_token_answer(token_answer(7, "access-one", "refresh-one")));
  refresh_install_status(engine_);
  ASSERT_EQ(state().game_folder, GameFolderFinding::CantTell);
  install_job(engine_, InstallMode::Install, LostGameFolder::InstallAfresh);
  EXPECT_EQ(state().screen, Screen::Ready);
  EXPECT_EQ(read_file(usb / "data/world.pak"), "the world 1.0");
  EXPECT_EQ(find_known_game_folder(home_ / "data/game-folder.json", usb), GameFolderFinding::Same);

  // An empty folder the player chooses now is his first install's, as ever.
  const fs::path fresh = install_dir_ / "fresh";
  fs::create_directory(fresh);
  choose(fresh);
  refresh_install_status(engine_);
  EXPECT_EQ(state().game_folder, GameFolderFinding::NotKnown);
  EXPECT_EQ(state().screen, Screen::Install);
  install_job(engine_, InstallMode::Install);
  EXPECT_EQ(state().screen, Screen::Ready);
  EXPECT_EQ(read_file(fresh / "data/world.pak"), "the world 1.0");
}

// The system closes the launcher (a logout: SIGTERM) right as an install ends. The close waits
// for the job's flag, and the job remembers and marks the folder before it lets the flag go: the
// next start knows the folder even with its drive out, and no mark is left half-written. A mark's
// write that a kill did cut (its temporary file, of a process gone) is removed at the next start.
TEST_F(InstallJobTest, AnInstallRemembersItsFolderBeforeAClosingLauncherMayEnd) {
  const fs::path usb = install_dir_ / "usb";
  fs::create_directories(usb);
  start_signed_in();
  choose(usb);
  std::thread job([this] { install_job(engine_, InstallMode::Install); });
  ASSERT_TRUE(eventually([&] { return log_lines_with("job ended: ready") == 1; }));
  // The close's wait, on the test's clock, lasts until the flag is down (or 10 s of real time).
  clock_.on_sleep([this](ManualClock&) {
    (void)eventually([&] { return !engine_->job_running.load(); }, std::chrono::seconds(10));
  });
  on_launcher_closing(*engine_);
  EXPECT_EQ(find_known_game_folder(home_ / "data/game-folder.json", usb), GameFolderFinding::Same);
  for (const auto& entry : fs::directory_iterator(usb / ".vantor")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("game-mark.tmp")) << entry.path();
  }
  job.join();

  // The drive out at the next start: its empty mount point is no first install.
  const std::size_t fetched = game_files_fetched(service_);
  const fs::path away = install_dir_ / "usb.away";
  fs::rename(usb, away);
  fs::create_directory(usb);
  clock_.on_sleep({});
  store_token("refresh-one");
  service_.answer_json("GET", "/v1/launcher", 200, json::Value::object());
  start_engine();
  startup_job(engine_);
  join_workers();
  EXPECT_EQ(state().game_folder, GameFolderFinding::Different);
  EXPECT_TRUE(state().game_folder_empty);
  install_job(engine_, InstallMode::Install);
  EXPECT_EQ(game_files_fetched(service_), fetched);
  EXPECT_TRUE(fs::is_empty(usb));

  // Back, with what a killed launcher's write of the mark left beside it, and what this one's would.
  fs::remove(usb);
  fs::rename(away, usb);
  const std::string own = ".tmp" + std::to_string(platform::current_process_id());
  for (const char* name : {"game-mark.tmp2147483647", "move-mark.tmp2147483647", "install.json.tmp2147483647"}) {
    write_file(usb / ".vantor" / name, "cut short");
  }
  write_file(usb / ".vantor" / ("game-mark" + own), "being written");
  start_engine();
  startup_job(engine_);
  join_workers();
  EXPECT_FALSE(fs::exists(usb / ".vantor/game-mark.tmp2147483647"));
  EXPECT_FALSE(fs::exists(usb / ".vantor/move-mark.tmp2147483647"));
  EXPECT_TRUE(fs::exists(usb / ".vantor/install.json.tmp2147483647")) << "a run's own to sweep";
  EXPECT_TRUE(fs::exists(usb / ".vantor" / ("game-mark" + own))) << "a write that may be under way";
  EXPECT_EQ(state().screen, Screen::Ready);
}

// A folder at the remembered place whose own records name the game, without the launcher's mark
// (a cleaning tool took it, a drive came back after another folder was marked in its place): it is
// the game's folder again, with a new mark, and nothing is fetched for it. Without records too
// (`.vantor` deleted), the player chooses, and the files there are read, not fetched.
TEST_F(InstallJobTest, TheGamesOwnFolderWithoutItsMarkIsTakenBackWithoutADownload) {
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready);
  const fs::path game = install_dir_.path();
  const std::string mark = read_file(game / ".vantor/game-mark");
  const std::size_t fetched_before = requests_to("/files/1.0/bin/vantor") + requests_to("/files/1.0/data/world.pak");
  const auto fetched = [&] {
    return requests_to("/files/1.0/bin/vantor") + requests_to("/files/1.0/data/world.pak") - fetched_before;
  };

  fs::remove(game / ".vantor/game-mark");
  refresh_install_status(engine_);
  EXPECT_EQ(state().game_folder, GameFolderFinding::Same);
  EXPECT_EQ(state().screen, Screen::Ready);
  const std::string new_mark = read_file(game / ".vantor/game-mark");
  EXPECT_NE(new_mark, mark);
  EXPECT_EQ(log_lines_with("didn't hold the mark the launcher remembers, but its records name the game"), 1);

  // Another mark: the folder the launcher marked meanwhile is elsewhere.
  write_file(game / ".vantor/game-mark", std::string(32, 'a'));
  install_job(engine_, InstallMode::Install);
  EXPECT_EQ(state().game_folder, GameFolderFinding::NotKnown);
  EXPECT_EQ(state().screen, Screen::Ready);
  EXPECT_EQ(find_known_game_folder(home_ / "data/game-folder.json", game), GameFolderFinding::Same);

  // No records either: not the game's folder until the player says so; then its files are read.
  fs::remove_all(game / ".vantor");
  refresh_install_status(engine_);
  EXPECT_EQ(state().game_folder, GameFolderFinding::Different);
  EXPECT_FALSE(state().game_folder_empty) << "its files may be the game's: USE THIS FOLDER reads them";
  const int read_before = log_lines_with("read before fetching: 2 of 2 proved right, 0 to fetch");
  install_job(engine_, InstallMode::Install, LostGameFolder::InstallAfresh);
  EXPECT_EQ(state().screen, Screen::Ready);
  EXPECT_EQ(fetched(), 0u);
  EXPECT_EQ(log_lines_with("read before fetching: 2 of 2 proved right, 0 to fetch"), read_before + 1);
}

// The mark that proves the game's folder, and the launcher's memory of it, are written only into an
// install folder that nobody else can change: one they can change could be emptied and refilled, or
// have the mark copied elsewhere, and then pass for the game's.
TEST_F(InstallJobTest, TheGameFoldersMarkGoesOnlyIntoAFolderNobodyElseCanChange) {
  struct Case {
    const char* name;
    bool stranger;
    std::function<void(const fs::path& game)> open;
    bool marked;
  } cases[] = {
      {"the player's own folder, closed", false, [](const fs::path&) {}, true},
      {"the folder open to everyone", false, [](const fs::path& game) { ASSERT_EQ(::chmod(game.c_str(), 0777), 0); },
       false},
      {"the folder of another user's", true, [](const fs::path& game) { give_to_stranger(game); }, false},
      {"the folder it lies in open to everyone", false,
       [](const fs::path& game) { ASSERT_EQ(::chmod(game.parent_path().c_str(), 0777), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stranger && !can_play_stranger()) continue;
    TempDir above;
    ASSERT_EQ(::chmod(above.path().c_str(), 0755), 0);
    const fs::path game = above / "Vantor";
    fs::create_directory(game);
    ASSERT_EQ(::chmod(game.c_str(), 0755), 0);
    InstallState install;
    install.status = InstallStatus::Ready;
    install.version = "1.0";
    ASSERT_TRUE(save_install_state(install, game));
    c.open(game);
    fs::remove(home_ / "data/game-folder.json");
    start_engine();

    remember_game_in(*engine_, game, install);
    EXPECT_EQ(fs::exists(game / ".vantor/game-mark"), c.marked);
    EXPECT_EQ(find_known_game_folder(home_ / "data/game-folder.json", game),
              c.marked ? GameFolderFinding::Same : GameFolderFinding::NotKnown);
  }
}

TEST_F(InstallJobTest, TheSizeStillToComeLeavesOutWhatPartialDownloadsHold) {
  const std::string world(10'000, 'w');
  serve_build("1.0", {{"bin/vantor", "the game 1.0"}, {"data/world.pak", world}});
  start_signed_in();
  refresh_install_status(engine_);
  ASSERT_TRUE(state().remote_build);
  EXPECT_EQ(state().remote_build->fetch_bytes, 12u + 10'000u);

  // A stopped download left the first 4,000 bytes of the world.
  FileHasher hasher;
  file_hasher_update(hasher, std::as_bytes(std::span(world.data(), world.size())));
  const FileDigests d = file_hasher_finish(hasher);
  const fs::path world_path = install_dir_.path() / "data/world.pak";
  write_file(part_path(world_path), world.substr(0, 4'000));
  write_file(part_meta_path(world_path), encode_part_meta(new_part_meta("", world.size(), d.md5, d.sha256)));

  refresh_install_status(engine_);
  EXPECT_EQ(state().remote_build->fetch_bytes, 12u + 6'000u);
  EXPECT_EQ(state().remote_build->fetch_files, 2u);
}

TEST_F(InstallJobTest, ARefreshWithoutASessionAsksNothingAndEndsNotBusy) {
  start_engine();
  engine_->state.with([](EngineState& s) { s.screen = Screen::SignIn; });
  refresh_install_status(engine_);
  EXPECT_FALSE(state().busy);
  EXPECT_EQ(state().screen, Screen::SignIn);
  EXPECT_EQ(token_requests(), 0u);
}

TEST_F(InstallJobTest, EachOutcomeShowsItsScreen) {
  start_signed_in();
  struct Case {
    const char* name;
    InstallOutcome outcome;
    Screen screen;
    std::string problem;
  } cases[] = {
      {"damaged", outcome::Damaged{.files = {DamagedFile{.path = "data/world.pak"}}}, Screen::ErrorDamaged, ""},
      {"no space", outcome::NoSpace{.need = 100, .free = 10}, Screen::ErrorDisk, ""},
      {"refused", outcome::Refused{.text = "Nope."}, Screen::Problem, "Nope."},
      {"disk error", outcome::DiskError{.text = "A file couldn't be written (x)."}, Screen::Problem,
       "A file couldn't be written (x)."},
      {"game running", outcome::GameRunning{}, Screen::Problem,
       "Vantor is running, so its files can't be changed. Close the game, then try again."},
      {"ready", outcome::Ready{}, Screen::Ready, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->state.with([](EngineState& s) { s.problem.clear(); });
    apply_install_outcome(engine_, c.outcome);
    const EngineState s = state();
    EXPECT_EQ(s.screen, c.screen);
    EXPECT_FALSE(s.busy);
    if (!c.problem.empty()) {
      EXPECT_EQ(s.problem, c.problem);
    }
    if (std::holds_alternative<outcome::NoSpace>(c.outcome)) {
      EXPECT_EQ(s.space_shortage, (SpaceShortage{.needed = 100, .free = 10}));
    }
    if (std::holds_alternative<outcome::Damaged>(c.outcome)) {
      ASSERT_EQ(s.damaged_files.size(), 1u);
    }
  }

  // A cancel picks its screen through a fresh refresh, which also clears the shortage; not
  // while the launcher closes.
  engine_->closing = true;
  apply_install_outcome(engine_, outcome::Cancelled{});
  EXPECT_EQ(token_requests(), 0u);
  engine_->closing = false;
  apply_install_outcome(engine_, outcome::NoSpace{.need = 100, .free = 10});
  apply_install_outcome(engine_, outcome::Cancelled{});
  EXPECT_EQ(token_requests(), 1u);
  EXPECT_EQ(state().screen, Screen::Install);
  EXPECT_FALSE(state().space_shortage);

  apply_install_outcome(engine_, outcome::SignedOut{});
  EXPECT_EQ(state().screen, Screen::SignIn);
  EXPECT_EQ(state().message, "Your session ended. Sign in again.");
  EXPECT_FALSE(state().account);
}

TEST_F(InstallJobTest, TheDownloadTokenRenewalMapsEveryRefusal) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    RenewalError::Kind kind;
    std::string text;
    bool session_ends = false;
  } cases[] = {
      {"refused twice", 401, R"({"error":"unauthorized"})", RenewalError::Kind::SignedOut, "", true},
      {"banned", 403, R"({"error":"banned","reason":"cheating"})", RenewalError::Kind::SignedOut, "", true},
      {"no build", 404, R"({"error":"no_build"})", RenewalError::Kind::Refused,
       "There is no build to download on this channel yet. Try again later."},
      {"downloads off", 403, R"({"error":"downloads_off"})", RenewalError::Kind::Refused,
       "Downloads are switched off on the server for now. Try again later."},
      {"other refusal", 400, R"({"error":"bad_channel"})", RenewalError::Kind::Refused,
       "The API refused the download ([redacted])."},  // the refusal goes on into the log
      {"maintenance", 503, R"({"error":"maintenance"})", RenewalError::Kind::Refused,
       "The API refused the download (maintenance)."},
      {"server trouble", 502, "{}", RenewalError::Kind::Retry, "The API has a problem right now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_signed_in();
    service_.answer("POST", "/v1/beta/download-token", c.status, c.body);
    const std::size_t before = token_requests();
    const auto got = download_token_job(*engine_);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, c.kind);
    EXPECT_EQ(got.error().text, c.text);
    EXPECT_EQ(token_requests() - before, c.status == 401 ? 2u : 1u) << "one more try with a renewed token after 401";
    EXPECT_EQ(!state().account.has_value(), c.session_ends);
    if (c.session_ends) {
      EXPECT_EQ(state().screen, Screen::SignIn);
    }
  }
  serve_build("1.0", kBuild10);
  start_signed_in();
  const auto token = download_token_job(*engine_);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->token, "download-token-1.0");
}

TEST_F(InstallJobTest, TheInstalledFileListPrefersTheKeptCopyOfTheInstalledBuild) {
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  const std::size_t before = token_requests();
  auto list = installed_file_list(*engine_, install_dir_.path(), "1.0");
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(list->version, "1.0");
  EXPECT_EQ(token_requests(), before) << "the kept copy needs no request";

  // No kept copy: the server's list is fetched and kept while it is still the installed build.
  fs::remove(install_dir_ / ".vantor/manifest.json");
  list = installed_file_list(*engine_, install_dir_.path(), "1.0");
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_TRUE(fs::exists(install_dir_ / ".vantor/manifest.json"));

  fs::remove(install_dir_ / ".vantor/manifest.json");
  serve_build("1.1", kBuild11);
  list = installed_file_list(*engine_, install_dir_.path(), "1.0");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(),
            "Easy Anti-Cheat's files couldn't be checked: this PC has build 1.0 and the server's file list is for 1.1. "
            "Use VERIFY FILES, then PLAY again.");
}

// The start-up check judges every folder of the game before anything is trusted, keeps what it
// found as a run's finding is kept (a restart shows it, PLAY honours it), and clears it once the
// folder is the player's alone again.
TEST_F(InstallJobTest, TheStartUpCheckKeepsWhatOthersCanChangeUntilItIsGone) {
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready);
  ASSERT_EQ(::chmod((install_dir_ / "data").c_str(), 0777), 0);

  refresh_install_status(engine_);
  const OpenFinding found = state().open_to_others;
  EXPECT_EQ(found.kind, OpenFinding::Kind::OwnFolder);
  EXPECT_EQ(found.place, "data");
  EXPECT_EQ(load_install_state(install_dir_.path()).open_to_others, found);

  start_signed_in();
  EXPECT_EQ(state().open_to_others, found) << "a restart shows it before any check";
  launch_game_job(engine_, /*offline=*/true);
  EXPECT_EQ(state().launch, LaunchNotice(launch_notice::Failed{found.text}));

  ASSERT_EQ(::chmod((install_dir_ / "data").c_str(), 0755), 0);
  refresh_install_status(engine_);
  EXPECT_EQ(state().open_to_others, OpenFinding{});
  EXPECT_EQ(load_install_state(install_dir_.path()).open_to_others, OpenFinding{});
  EXPECT_EQ(state().screen, Screen::Ready);
}

// A drive that keeps no file permissions (exFAT mounted fmask=000): what VERIFY FILES found stays
// found across a restart, PLAY names the cure that helps (not VERIFY FILES, which can't mend a
// drive), and the drive mounted again with permissions clears it.
TEST_F(InstallJobTest, ADriveThatKeepsNoPermissionsStaysFoundAcrossARestart) {
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready);
  const auto show_files = [&](unsigned mode) {
    for (const char* file : {"bin/vantor", "data/world.pak"}) {
      ASSERT_EQ(::chmod((install_dir_ / file).c_str(), mode), 0) << file;
    }
  };
  show_files(0777);
  const FixedModesDrive drive(0777, 0755, FixedModesDrive::Refusal::Ignored, install_dir_.path());
  install_job(engine_, InstallMode::Verify);
  ASSERT_EQ(state().screen, Screen::Problem);
  const OpenFinding found = state().open_to_others;
  EXPECT_EQ(found.kind, OpenFinding::Kind::Drive);
  EXPECT_EQ(found.text, state().problem);
  EXPECT_TRUE(found.text.starts_with("The drive ")) << found.text;
  // The drive would leave the install's own records open too: the launcher's home keeps it.
  EXPECT_EQ(load_install_state(install_dir_.path()).open_to_others, OpenFinding{});

  start_signed_in();
  EXPECT_EQ(state().open_to_others, found) << "a restart shows it before any check";
  refresh_install_status(engine_);
  EXPECT_EQ(state().open_to_others, found);
  launch_game_job(engine_, /*offline=*/true);
  const EngineState after = state();
  const auto* refused = std::get_if<launch_notice::Failed>(&after.launch);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->text, found.text);
  EXPECT_NE(refused->text.find("MOVE"), std::string::npos);
  EXPECT_EQ(refused->text.find("VERIFY FILES"), std::string::npos);

  // Mounted again with permissions of its own (the files show the modes a check gave them).
  show_files(0644);
  refresh_install_status(engine_);
  EXPECT_EQ(state().open_to_others, OpenFinding{});
  start_signed_in();
  EXPECT_EQ(state().open_to_others, OpenFinding{});
}

// A group-mate sharing data's group puts a folder of copies of their own where data/small was:
// from the first start to a game that runs, the window's buttons alone lead out. REPAIR closes
// data and names the group-mate's folder (it was the player's data, so the page may say the
// launcher closed it); SET IT ASIDE moves it out of the game's folders into the launcher's own,
// nothing in it touched, says where it went, and fetches the game's files in its place; PLAY then
// starts the game, which reads everything under data/ and sees none of it, and no later check
// trips over it.
TEST_F(InstallJobTest, AGroupMatesFolderOfCopiesIsSetAsideAndTheGameRuns) {
  if (!can_play_stranger()) GTEST_SKIP() << kNoStranger;
  const fs::path seen = home_ / "seen-under-data.txt";
  serve_build("1.0",
              {{"bin/game", read_file(VANTOR_FAKE_GAME)}, {"data/small/a.pak", "map a"}, {"data/small/b.pak", "map b"}},
              StartFile::Runnable, {"tree:data=" + seen.string()});
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready);
  const fs::path data = install_dir_ / "data";
  ASSERT_EQ(::chown(data.c_str(), static_cast<uid_t>(-1), kStrangerId), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0775), 0);
  fs::remove_all(data / "small");
  for (const char* name : {"a.pak", "b.pak"}) {
    write_file(data / "small" / name, std::string("map ") + name[0]);
    ASSERT_EQ(::chmod((data / "small" / name).c_str(), 0666), 0);
    give_to_stranger(data / "small" / name);
  }
  ASSERT_EQ(::chmod((data / "small").c_str(), 0777), 0);
  give_to_stranger(data / "small");

  start_signed_in();
  refresh_install_status(engine_);
  EXPECT_EQ(state().open_to_others.kind, OpenFinding::Kind::OwnFolder) << "data, before anything closed it";
  EXPECT_EQ(state().screen, Screen::Update) << "the copies are changed files";

  install_job(engine_, InstallMode::Install);
  EngineState s = state();
  ASSERT_EQ(s.screen, Screen::Problem);
  EXPECT_EQ(s.open_to_others.kind, OpenFinding::Kind::TheirFolder);
  EXPECT_EQ(s.open_to_others.place, "data/small");
  EXPECT_EQ(s.open_to_others.owner, "nobody");
  EXPECT_TRUE(s.open_to_others.can_set_aside);
  EXPECT_EQ(s.problem_changes, "The launcher closed data to other users; nothing else was changed.");
  EXPECT_EQ(mode_of(data), 0755u);

  set_aside_job(engine_);
  s = state();
  ASSERT_EQ(s.screen, Screen::Ready) << s.problem;
  EXPECT_EQ(s.open_to_others, OpenFinding{});
  const fs::path aside = install_dir_ / ".vantor/set-aside/small (nobody's, set aside by Vantor)";
  EXPECT_EQ(read_file(aside / "a.pak"), "map a") << "nothing in it was touched";
  EXPECT_EQ(mode_of(aside), 0777u);
  EXPECT_TRUE(platform::look_at(aside).value().others_own);
  EXPECT_FALSE(platform::look_at(data / "small").value().others_own);
  EXPECT_EQ(load_install_state(install_dir_.path()).set_aside,
            std::vector<std::string>{".vantor/set-aside/small (nobody's, set aside by Vantor)"});
  EXPECT_EQ(s.set_aside, std::vector<std::string>{"small (nobody's, set aside by Vantor)"});
  EXPECT_EQ(s.folder_note, "The launcher set aside nobody's folder " + (data / "small").string() + ": it is " +
                               aside.string() +
                               " now, where the game never reads it, and nothing in it was changed. SETTINGS lists "
                               "what was set aside.");

  launch_game_job(engine_, /*offline=*/true);
  EXPECT_EQ(state().launch, LaunchNotice(launch_notice::Ended{.has_code = true, .code = 0, .failed = false}));
  EXPECT_EQ(read_file(seen), "small\nsmall/a.pak\nsmall/b.pak\n") << "the game's own copies, and nothing else";
  refresh_install_status(engine_);
  EXPECT_EQ(state().open_to_others, OpenFinding{});
  install_job(engine_, InstallMode::Verify);
  EXPECT_EQ(state().screen, Screen::Ready);
  join_workers();
}

// A stranger's file left in data while it was open (the game's own save, renamed in place later,
// would be theirs): VERIFY FILES closes data, names the file and its owner instead of ending
// ready, and SET IT ASIDE takes it out of the game's way.
TEST_F(InstallJobTest, AStrangersFileLeftInAnOpenFolderIsNamedAndSetAside) {
  if (!can_play_stranger()) GTEST_SKIP() << kNoStranger;
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  const fs::path data = install_dir_ / "data";
  ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
  write_file(data / "turns.dat.new", "theirs");
  give_to_stranger(data / "turns.dat.new");

  install_job(engine_, InstallMode::Verify);
  EngineState s = state();
  ASSERT_EQ(s.screen, Screen::Problem);
  EXPECT_EQ(s.open_to_others.kind, OpenFinding::Kind::TheirFile);
  EXPECT_EQ(s.open_to_others.place, "data/turns.dat.new");
  EXPECT_TRUE(s.open_to_others.can_set_aside);
  EXPECT_EQ(s.problem, s.open_to_others.text);
  EXPECT_EQ(s.problem_changes, "The launcher closed data to other users; nothing else was changed.");

  set_aside_job(engine_);
  EXPECT_EQ(state().screen, Screen::Ready) << state().problem;
  EXPECT_EQ(read_file(install_dir_ / ".vantor/set-aside/turns.dat.new (nobody's, set aside by Vantor)"), "theirs");
  EXPECT_FALSE(fs::exists(data / "turns.dat.new"));
  install_job(engine_, InstallMode::Verify);
  EXPECT_EQ(state().screen, Screen::Ready) << state().problem;
}

// An installed game whose data folder was left open, and the stranger's link at `link` in it to a
// folder outside the game.
void InstallJobTest::leave_a_strangers_link(const fs::path& link) {
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(::chmod(link.parent_path().c_str(), 0777), 0);
  write_file(home_ / "elsewhere/x.pak", "not the game's");
  fs::create_directory_symlink(home_ / "elsewhere", link);
  give_to_stranger(link);
}

// A stranger's link left in data while it was open is called a link, never a file, and goes as the
// link itself: what it leads to is never touched.
TEST_F(InstallJobTest, AStrangersLinkIsCalledALinkAndSetAsideAsTheLink) {
  if (!can_play_stranger()) GTEST_SKIP() << kNoStranger;
  const fs::path data = install_dir_ / "data";
  ASSERT_NO_FATAL_FAILURE(leave_a_strangers_link(data / "maps"));

  install_job(engine_, InstallMode::Verify);
  const EngineState s = state();
  ASSERT_EQ(s.screen, Screen::Problem);
  EXPECT_EQ(s.open_to_others.kind, OpenFinding::Kind::TheirLink);
  EXPECT_TRUE(s.open_to_others.text.starts_with("The link " + (data / "maps").string() + " belongs to nobody"))
      << s.open_to_others.text;
  EXPECT_TRUE(s.open_to_others.can_set_aside);

  set_aside_job(engine_);
  EXPECT_EQ(state().screen, Screen::Ready) << state().problem;
  EXPECT_TRUE(fs::is_symlink(install_dir_ / ".vantor/set-aside/maps (nobody's, set aside by Vantor)"));
  EXPECT_EQ(read_file(home_ / "elsewhere/x.pak"), "not the game's");
  EXPECT_TRUE(state().folder_note.starts_with("The launcher set aside nobody's link ")) << state().folder_note;
}

// Two of a stranger's entries in data, a link and a file: SET IT ASIDE moves the one the page named,
// and the page of the other that its run stops on says the press set one aside (never "nothing
// was changed"); the note on a link says where it leads was left alone, as a link holds nothing.
TEST_F(InstallJobTest, ThePageAfterASetAsideSaysWhatWasSetAside) {
  if (!can_play_stranger()) GTEST_SKIP() << kNoStranger;
  const fs::path data = install_dir_ / "data";
  ASSERT_NO_FATAL_FAILURE(leave_a_strangers_link(data / "maps"));
  write_file(data / "extra.pak", "theirs");
  give_to_stranger(data / "extra.pak");

  install_job(engine_, InstallMode::Verify);
  const OpenFinding first = state().open_to_others;
  ASSERT_TRUE(first.theirs() && first.can_set_aside) << first.text;
  const bool link_first = first.kind == OpenFinding::Kind::TheirLink;

  set_aside_job(engine_);
  EngineState s = state();
  ASSERT_EQ(s.screen, Screen::Problem);
  EXPECT_EQ(s.open_to_others.place, link_first ? "data/extra.pak" : "data/maps");
  EXPECT_EQ(s.problem_changes, "The launcher set aside nobody's " + std::string(link_first ? "link" : "file") + " " +
                                   first.place + "; nothing else was changed.");
  const std::string first_note = s.folder_note;

  set_aside_job(engine_);
  s = state();
  EXPECT_EQ(s.screen, Screen::Ready) << s.problem;
  const std::string& link_note = link_first ? first_note : s.folder_note;
  EXPECT_TRUE(
      link_note.ends_with("where the game never reads it, and what it leads to was left as it is. SETTINGS "
                          "lists what was set aside."))
      << link_note;
  EXPECT_EQ(read_file(home_ / "elsewhere/x.pak"), "not the game's");
}

// The player moved the launcher's records elsewhere and left a link at `.vantor`: a run never
// writes through it (nor trusts what it leads to), it removes the link alone, reads every file
// again and keeps the records in the install folder itself.
TEST_F(InstallJobTest, TheRecordsAreNeverWrittenThroughALinkAtTheirFolder) {
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  const fs::path elsewhere = home_ / "records-elsewhere";
  fs::rename(install_dir_ / ".vantor", elsewhere);
  fs::create_directory_symlink(elsewhere, install_dir_ / ".vantor");
  const std::string kept = read_file(elsewhere / "install.json");

  install_job(engine_, InstallMode::Install);
  EXPECT_EQ(state().screen, Screen::Ready) << state().problem;
  EXPECT_EQ(platform::look_at(install_dir_ / ".vantor").value().kind, platform::EntryKind::Folder);
  EXPECT_EQ(read_file(elsewhere / "install.json"), kept);
  EXPECT_EQ(log_lines_with(".vantor: removed the link that stood in the place of the launcher's records"), 1);
  EXPECT_NE(load_install_state(install_dir_.path()).last_full_check, 0) << "every file was read again";
  EXPECT_EQ(requests_to("/files/1.0/data/world.pak"), 1u) << "nothing intact was fetched again";
}

// Under the umask of the scheme where every account has a group of its own (002), and under the
// private one (077), the folders the launcher makes get their own modes, and the game it
// installed there starts.
TEST_F(InstallJobTest, InstallsAndPlaysUnderTheGroupAndThePrivateUmask) {
  serve_build("1.0", {{"bin/game", read_file(VANTOR_FAKE_GAME)}, {"data/world.pak", "the world 1.0"}},
              StartFile::Runnable);
  for (const mode_t mask : {002, 077}) {
    SCOPED_TRACE(mask);
    const ScopedUmask umask(mask);
    const fs::path folder = install_dir_ / ("Vantor-" + std::to_string(mask));
    write_file(home_ / "config/settings.json", R"({"install_dir":")" + folder.string() + R"("})");
    start_signed_in({}, folder);  // the default folder: the first install makes it

    install_job(engine_, InstallMode::Install);
    ASSERT_EQ(state().screen, Screen::Ready) << state().message;
    for (const char* made : {"", "bin", "data"}) EXPECT_EQ(mode_of(folder / made), 0755u) << made;

    engine_->state.with([](EngineState& s) { s.screen = Screen::Ready; });
    launch_game_job(engine_, /*offline=*/true);
    EXPECT_EQ(state().launch, LaunchNotice(launch_notice::Ended{.has_code = true, .code = 0, .failed = false}))
        << read_log_tail(4096);
    join_workers();
  }
}

// What an install, an update and a repair write, and the launcher's settings, get their own modes
// whatever the umask: the game's folders and files everyone may read (its programs run), only the
// player may change; the launcher's own folder and records in it are the player's alone.
TEST_F(InstallJobTest, EveryFileAndFolderAJobWritesHasItsOwnModeUnderEveryUmask) {
  const std::vector<std::pair<std::string, std::string>> build10{{"bin/game", read_file(VANTOR_FAKE_GAME)},
                                                                 {"data/world.pak", "the world 1.0"}};
  const std::vector<std::pair<std::string, std::string>> build11{{"bin/game", read_file(VANTOR_FAKE_GAME) + "\n"},
                                                                 {"data/world.pak", "the world 1.0"},
                                                                 {"data/maps/arena.pak", "the arena 1.1"}};
  // By path below the install folder; every other entry of `.vantor` is the launcher's record.
  const std::map<std::string, unsigned> expected{{"", 0755},
                                                 {"bin", 0755},
                                                 {"bin/game", 0755},
                                                 {"data", 0755},
                                                 {"data/world.pak", 0644},
                                                 {"data/maps", 0755},
                                                 {"data/maps/arena.pak", 0644},
                                                 {".vantor", 0700}};
  const auto modes_below = [](const fs::path& folder) {
    std::map<std::string, unsigned> modes{{"", mode_of(folder)}};
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      modes[entry.path().lexically_relative(folder).generic_string()] = mode_of(entry.path());
    }
    return modes;
  };
  const auto mode_text = [](unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    return std::string(text);
  };

  std::string measured;
  for (const mode_t mask : {022, 002, 077, 000}) {
    const ScopedUmask umask(mask);
    const fs::path folder = install_dir_ / ("Vantor-" + mode_text(mask));
    write_file(home_ / "config/settings.json", R"({"install_dir":")" + folder.string() + R"("})");
    start_signed_in({}, folder);  // the default folder: the first install makes it
    struct Step {
      const char* name;
      std::function<void()> act;
    } steps[] = {
        {"install",
         [&] {
           serve_build("1.0", build10, StartFile::Runnable);
           install_job(engine_, InstallMode::Install);
         }},
        {"update",
         [&] {
           serve_build("1.1", build11, StartFile::Runnable);
           install_job(engine_, InstallMode::Install);
         }},
        {"repair",
         [&] {
           fs::remove(folder / "bin/game");
           write_file(folder / "data/world.pak", "the world, damaged");
           install_job(engine_, InstallMode::Verify);
         }},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE("umask " + mode_text(mask) + ", " + step.name);
      step.act();
      ASSERT_EQ(state().screen, Screen::Ready) << state().message;
      const std::map<std::string, unsigned> modes = modes_below(folder);
      measured += "umask " + mode_text(mask) + " " + step.name + ":";
      for (const auto& [path, mode] : modes) {
        measured += " " + (path.empty() ? std::string(".") : path) + "=" + mode_text(mode);
        const bool record = path.starts_with(".vantor/");
        if (record) {
          EXPECT_EQ(mode_text(mode), mode_text(0600)) << path;
        } else if (expected.contains(path)) {
          EXPECT_EQ(mode_text(mode), mode_text(expected.at(path))) << path;
        } else {
          ADD_FAILURE() << "an entry no step wrote: " << path;
        }
      }
      measured += "\n";
    }
    // The launcher's settings, saved as a change of the player's saves them.
    save_settings(engine_->state.read().settings, home_ / "config");
    EXPECT_EQ(mode_text(mode_of(home_ / "config/settings.json")), mode_text(0600));
    join_workers();
  }
  std::cout << measured;
}

// A tmpfs mounted with the mount `flags` at `at` for the life of the object; `mounted()` is false where
// this process may not mount (not root, or no such file system).
class ScopedMount {
 public:
  ScopedMount(const fs::path& at, unsigned long flags) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", flags, "mode=0755") == 0;
  }
  ~ScopedMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  [[nodiscard]] bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// The player's own folder chosen for the game holds their notes, their music and their own
// readme.txt at the name of the game's (on a drive that ignores case, as README.TXT): INSTALL sets
// their readme aside, says where it went, and fetches the game's; UNINSTALL later removes the game's
// files only, and says whose the files it left are and where the launcher set theirs aside.
TEST_F(InstallJobTest, AnInstallIntoThePlayersFolderSetsTheirFileAsideAndUninstallLeavesIt) {
  ScopedHome home;
  const std::string player = platform::account_name(::geteuid());
  for (const bool exfat_drive : {false, true}) {
    SCOPED_TRACE(exfat_drive ? "a real exFAT drive, README.TXT" : "the player's own disk, readme.txt");
    const fs::path mounted_at = install_dir_ / "drive";
    std::optional<ScopedExfat> exfat;
    if (exfat_drive) {
      exfat.emplace(mounted_at, "umask=022");
      if (!exfat->mounted()) {
        std::cout << "skipped the exFAT case: " << kNoExfat << "\n";
        continue;
      }
    }
    const fs::path folder = (exfat_drive ? mounted_at : install_dir_.path()) / "VantorStuff";
    const std::string readme = exfat_drive ? "README.TXT" : "readme.txt";
    write_file(folder / "notes.txt", "my notes");
    write_file(folder / "music/song.mp3", "la la la");
    write_file(folder / readme, "my own readme");
    write_file(home_ / "config/settings.json", R"({"install_dir":")" + folder.string() + R"("})");
    serve_build("1.0", {{"bin/vantor", "the game 1.0"}, {"readme.txt", "the game's readme"}});
    start_signed_in();
    install_job(engine_, InstallMode::Install);
    ASSERT_EQ(state().screen, Screen::Ready) << state().problem;
    const std::string aside = std::string(kSetAsideFolder) + "/" + readme + " (" + player + "'s, set aside by Vantor)";
    EXPECT_EQ(read_file(folder / aside), "my own readme");
    EXPECT_EQ(read_file(folder / "readme.txt"), "the game's readme");
    EXPECT_EQ(state().folder_note, "The launcher set aside your file " + (folder / readme).string() +
                                       ": it stood where the game's file of that name goes, and it isn't the game's. "
                                       "It is " +
                                       (folder / aside).string() +
                                       " now; nothing in it was changed, and an uninstall leaves it there. SETTINGS "
                                       "lists what was set aside.");
    EXPECT_EQ(state().set_aside, std::vector<std::string>{aside.substr(kSetAsideFolder.size() + 1)});

    uninstall_job(engine_, {});
    const EngineState after = state();
    const auto* done = std::get_if<uninstall_state::Done>(&after.uninstall);
    ASSERT_NE(done, nullptr);
    const std::vector<std::string> left{
        "2 files of yours in " + folder.string() + " that the launcher didn't put there",
        "1 file of yours that the launcher set aside in " + (folder / kSetAsideFolder).string()};
    for (const std::string& line : left) {
      EXPECT_NE(std::ranges::find(done->kept, line), done->kept.end()) << line;
    }
    EXPECT_EQ(read_file(folder / aside), "my own readme");
    EXPECT_EQ(read_file(folder / "notes.txt"), "my notes");
    EXPECT_EQ(read_file(folder / "music/song.mp3"), "la la la");
    EXPECT_FALSE(fs::exists(folder / "bin"));
    join_workers();
  }
}

// Build 1.0 is installed and the player keeps their own readme.txt in the game's folder; 1.1 adds
// the game's readme.txt. UPDATE sets theirs aside and the Ready page says where it went, also when
// the run that set it aside was killed and a later one finishes (from what the records say), once;
// UNINSTALL then removes the game's readme and leaves theirs where it was set aside.
TEST_F(InstallJobTest, AnUpdateSetsAsideThePlayersFileAtANameItAddsAndTheReadyPageSaysSoAfterAKillToo) {
  const std::string player = platform::account_name(::geteuid());
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the run that set it aside killed, a later one finishing" : "one update");
    ScopedHome home;
    const fs::path folder = install_dir_.path() / (killed ? "killed" : "whole");
    write_file(folder / "music/song.mp3", "la la la");  // a folder of the player's, chosen for the game
    write_file(home_ / "config/settings.json", R"({"install_dir":")" + folder.string() + R"("})");
    serve_build("1.0", kBuild10);
    start_signed_in();
    install_job(engine_, InstallMode::Install);
    ASSERT_EQ(state().screen, Screen::Ready) << state().problem;
    write_file(folder / "readme.txt", "my own readme");
    serve_build("1.1", {kBuild10[0], kBuild10[1], {"readme.txt", "the game's readme"}});
    const std::string aside = std::string(kSetAsideFolder) + "/readme.txt (" + player + "'s, set aside by Vantor)";
    if (killed) {
      // As a run killed right after its move leaves the records: the move named, the build 1.0's.
      InstallState cut = load_install_state(folder);
      cut.set_aside = {aside};
      cut.set_aside_to_tell = {{.from = "readme.txt", .to = aside}};
      ASSERT_TRUE(save_install_state(cut, folder));
      fs::create_directories(set_aside_folder(folder));
      fs::rename(folder / "readme.txt", folder / aside);
    }
    install_job(engine_, InstallMode::Install);
    ASSERT_EQ(state().screen, Screen::Ready) << state().problem;
    EXPECT_EQ(read_file(folder / aside), "my own readme");
    EXPECT_EQ(read_file(folder / "readme.txt"), "the game's readme");
    EXPECT_EQ(state().folder_note, "The launcher set aside your file " + (folder / "readme.txt").string() +
                                       ": it stood where the game's file of that name goes, and it isn't the game's. "
                                       "It is " +
                                       (folder / aside).string() +
                                       " now; nothing in it was changed, and an uninstall leaves it there. SETTINGS "
                                       "lists what was set aside.");
    EXPECT_TRUE(load_install_state(folder).set_aside_to_tell.empty()) << "said once";

    uninstall_job(engine_, {});
    const EngineState after = state();
    const auto* done = std::get_if<uninstall_state::Done>(&after.uninstall);
    ASSERT_NE(done, nullptr);
    const std::string left = "1 file of yours that the launcher set aside in " + (folder / kSetAsideFolder).string();
    EXPECT_NE(std::ranges::find(done->kept, left), done->kept.end()) << left;
    EXPECT_EQ(read_file(folder / aside), "my own readme");
    EXPECT_FALSE(fs::exists(folder / "readme.txt"));
    join_workers();
  }
}

// Where a player's disk or history differs from a fresh install: the modes an older launcher left
// under the umask of the scheme where every account has a group of its own, a drive that keeps
// modes of its own (the exFAT and FAT drivers), one mounted noexec, a start file that lost its
// run bit. Each row is what the player does, in order, and what the player is told; "" is a
// ready install, or a game started that ended well. {folder} stands for the install folder,
// {drive} for its drive's mount point.
TEST_F(InstallJobTest, OlderInstallsAndDrivesThatKeepTheirOwnModes) {
  const std::vector<std::pair<std::string, std::string>> build10{{"bin/game", read_file(VANTOR_FAKE_GAME)},
                                                                 {"data/world.pak", "the world 1.0"}};
  const std::vector<std::pair<std::string, std::string>> build11{{"bin/game", read_file(VANTOR_FAKE_GAME) + "\n"},
                                                                 {"data/world.pak", "the world 1.0"},
                                                                 {"data/maps/arena.pak", "the arena 1.1"}};
  using Modes = std::map<std::string, unsigned>;
  const Modes fresh10{{"bin", 0755}, {"bin/game", 0755}, {"data", 0755}, {"data/world.pak", 0644}};
  const Modes fresh11{{"bin", 0755},       {"bin/game", 0755},           {"data", 0755}, {"data/world.pak", 0644},
                      {"data/maps", 0755}, {"data/maps/arena.pak", 0644}};
  // A drive of fixed modes shows the launcher's own records as it shows the game's files.
  const Modes all0755{{"bin", 0755},     {"bin/game", 0755},
                      {"data", 0755},    {"data/world.pak", 0755},
                      {".vantor", 0755}, {".vantor/install.json", 0755}};
  const Modes older{{"bin", 0775}, {"bin/game", 0775}, {"data", 0775}, {"data/world.pak", 0664}};
  using Refusal = FixedModesDrive::Refusal;
  enum class Act { Install, Update, Verify, Play, SetAside };
  enum class Drive {
    UnixModes,
    Exfat0755,
    FuseExfat0755,
    FatShowexec,
    OpenToAll,
    FilesOpenToAll,
    Noexec,
    RealExfat022,
    RealExfat000,
    RealExfatFiles000
  };
  struct Step {
    Act act;
    std::string words;
    Modes modes = {};                      // after the step, for the paths it names
    std::vector<std::string> logged = {};  // lines the step logs
  };
  struct Case {
    const char* name;
    Drive drive = Drive::UnixModes;
    Modes before = {};          // an install of 1.0 made first, then given these modes
    bool others_group = false;  // that install's group is one another account shares
    bool others_bin = false;    // its bin belongs to another user
    std::function<void(const fs::path&)> arrange = {};
    std::vector<Step> steps;
  };
  const std::string drive_left_open =
      "The drive {drive} keeps no file permissions of its own and lets other users of this computer change the game's "
      "files on it. Use MOVE VANTOR to take the game to another drive, or have this one mounted so that only you "
      "can write to it.";
  // Before the game is installed there is nothing to move: another folder helps.
  const std::string drive_left_open_first =
      "The drive {drive} keeps no file permissions of its own and would let other users of this computer change the "
      "game's files on it. Pick a folder on another drive, or have this one mounted so that only you can write to it.";
  const std::string others_change_bin =
      "Other users of this computer can change what the folder {folder}/bin holds, so the launcher won't start the "
      "game from it. VERIFY FILES closes it to them and checks every file again.";
  const std::string theirs_bin =
      "The folder {folder}/bin belongs to nobody, another user of this computer, who can change what it holds, so the "
      "launcher won't start the game with it there. SET IT ASIDE moves it out of the game's folders into "
      "{folder}/.vantor/set-aside, where the game never reads it (nothing in it is changed or deleted), then the "
      "launcher checks the game again and fetches what is missing.";
  const std::vector<std::string> mended10{"data/world.pak: its access was set back to the game's files' (rw-r--r--)",
                                          "bin: its access was set back to the game's folders' (rwxr-xr-x)",
                                          "data: its access was set back to the game's folders' (rwxr-xr-x)",
                                          "bin/game: its access was set back to the game's programs' (rwxr-xr-x)"};
  // Files a group another account shares may write in: that account may hold one open for writing,
  // so each is replaced by a new copy of its bytes rather than given the game's access where it is.
  const std::vector<std::string> replaced10{
      "data/world.pak: a new copy of its proven bytes, which only the player may change, took its place", mended10[1],
      mended10[2], "bin/game: a new copy of its proven bytes, which only the player may change, took its place"};
  const Case cases[] = {
      {.name = "an older install (0664 files, 0775 folders) meets PLAY, then VERIFY FILES",
       .before = older,
       .others_group = true,
       .steps = {{Act::Play, others_change_bin, older}, {Act::Verify, "", fresh10, replaced10}, {Act::Play, ""}}},
      // Its group is the player's own: nobody else may write in its folders, which stay as they are.
      {.name = "an older install updated",
       .before = older,
       .steps = {{Act::Update,
                  "",
                  {{"bin", 0775}, {"data", 0775}, {"data/world.pak", 0644}, {"data/maps", 0755}},
                  {mended10[0]}},
                 {Act::Play, ""}}},
      // What the check found stays with the install: PLAY reads it from the disk, as after a restart.
      {.name = "an older install whose bin another user owns",
       .before = {{"bin", 0775}},
       .others_bin = true,
       .steps = {{Act::Verify, theirs_bin, {{"bin", 0775}}},
                 {Act::Play, theirs_bin},
                 {Act::SetAside,
                  "",
                  {{"bin", 0755}, {".vantor/set-aside/bin (nobody's, set aside by Vantor)", 0775}},
                  {"bin: nobody's folder was moved out of the game's folders to \".vantor/set-aside/bin (nobody's, "
                   "set aside by Vantor)\" (nothing in it was changed)"}},
                 {Act::Play, ""}}},
      {.name = "an install folder of the player's own, open to a group-mate",
       .before = {{"", 0775}},
       .others_group = true,
       .steps = {{Act::Play,
                  "Other users of this computer can change what the folder {folder} holds, so the launcher won't "
                  "start the game from it. VERIFY FILES closes the folder to them and checks every file again; or "
                  "pick a folder of your own."},
                 {Act::Verify, "", {{"", 0755}}},
                 {Act::Play, ""}}},
      {.name = "a start file that lost its run bit, and another file of its size and time linked in its place",
       .before = {{"bin/game", 0644}},
       .arrange =
           [](const fs::path& folder) {
             const fs::path evil = folder.parent_path() / "evil.sh";
             write_file(evil, std::string(fs::file_size(folder / "bin/game"), '#'));
             fs::last_write_time(evil, fs::last_write_time(folder / "bin/game"));
             fs::remove(folder / "bin/game");
             fs::create_hard_link(evil, folder / "bin/game");
             ASSERT_EQ(::chmod(evil.c_str(), 0644), 0);
           },
       .steps = {{Act::Play, "bin/game has lost its run permission. Use VERIFY FILES.", {{"bin/game", 0644}}},
                 {Act::Verify, "", {{"bin/game", 0755}}},
                 {Act::Play, ""}}},
      {.name = "a start file that lost its run bit",
       .before = {{"bin/game", 0644}},
       .steps = {{Act::Play, "", {{"bin/game", 0755}}, {"bin/game: its run permission was given back"}}}},
      {.name = "a start file that lost its run bit and changed since its check",
       .before = {{"bin/game", 0644}},
       .arrange =
           [](const fs::path& folder) { fs::last_write_time(folder / "bin/game", fs::file_time_type::clock::now()); },
       .steps = {{Act::Play, "bin/game has lost its run permission. Use VERIFY FILES.", {{"bin/game", 0644}}},
                 {Act::Verify, "", {{"bin/game", 0755}}},
                 {Act::Play, ""}}},
      {.name = "exFAT as the desktop mounts it (everything 0755, EPERM on a change)",
       .drive = Drive::Exfat0755,
       .steps = {{Act::Install, "", all0755}, {Act::Update, ""}, {Act::Verify, ""}, {Act::Play, ""}}},
      {.name = "FUSE exFAT (everything 0755, a change taken and not kept)",
       .drive = Drive::FuseExfat0755,
       .steps = {{Act::Install, "", all0755}, {Act::Update, ""}, {Act::Verify, ""}, {Act::Play, ""}}},
      {.name = "FAT with showexec: no run bit on the start file",
       .drive = Drive::FatShowexec,
       .steps = {{Act::Install, "", {{"bin/game", 0644}, {"bin", 0755}}},
                 {Act::Verify, ""},
                 {Act::Play,
                  "The drive {drive} doesn't keep the run permission of bin/game, so Vantor can't start from it. Use "
                  "MOVE VANTOR to take the game to another drive, or have this one mounted so that its programs may "
                  "run."}}},
      {.name = "a drive mounted umask=000 (everything 0777)",
       .drive = Drive::OpenToAll,
       .steps = {{Act::Install, drive_left_open_first}}},
      {.name = "FUSE exFAT mounted fmask=000 (files 0777, folders 0755, a change taken and not kept)",
       .drive = Drive::FilesOpenToAll,
       .steps = {{Act::Install, drive_left_open_first}}},
      {.name = "an install whose drive is then mounted fmask=000",
       .drive = Drive::FilesOpenToAll,
       .before = {{"bin/game", 0777}, {"data/world.pak", 0777}},
       .steps = {{Act::Verify,
                  drive_left_open,
                  {},
                  {"WARN 2 of the game's files can't be closed to other users: the drive "}},
                 {Act::Install, drive_left_open, {}, {"WARN 2 of the game's files can't be closed to other users"}}}},
      {.name = "a link at the start file's name",
       .before = {{"bin/game", 0755}},
       .arrange =
           [](const fs::path& folder) {
             fs::rename(folder / "bin/game", folder.parent_path() / (folder.filename().string() + "-game"));
             fs::create_symlink(folder.parent_path() / (folder.filename().string() + "-game"), folder / "bin/game");
           },
       // The walk of the game's folders finds it before the start file's own check.
       .steps = {{Act::Play,
                  "Your link {folder}/bin/game is among the game's folders, so the launcher won't start the game with "
                  "it there: a link can lead anywhere, even to what other users of this computer can change. SET "
                  "IT ASIDE moves the link itself out of the game's folders into {folder}/.vantor/set-aside (nothing "
                  "it leads to is changed or deleted). REPAIR also removes it, and fetches the game's files into their "
                  "own folder."},
                 {Act::Verify,
                  "",
                  {{"bin/game", 0755}},
                  {"bin/game: removed the link that stood in the place of the game's file"}},
                 {Act::Play, ""}}},
      {.name = "a link at the start file's folder",
       .before = {{"bin", 0755}},
       .arrange =
           [](const fs::path& folder) {
             const fs::path moved = folder.parent_path() / (folder.filename().string() + "-bin");
             fs::rename(folder / "bin", moved);
             fs::create_directory_symlink(moved, folder / "bin");
           },
       .steps =
           {{Act::Play,
             "Your link {folder}/bin is among the game's folders, so the launcher won't start the game with it "
             "there: a link can lead anywhere, even to what other users of this computer can change. SET IT "
             "ASIDE moves the link itself out of the game's folders into {folder}/.vantor/set-aside (nothing it "
             "leads to is changed or deleted). REPAIR also removes it, and fetches the game's files into their own "
             "folder."},
            {Act::Verify, "", {{"bin", 0755}}, {"bin: removed the link that stood in the place of the game's folder"}},
            {Act::Play, ""}}},
      {.name = "a real FUSE exFAT drive mounted for the player with umask=022",
       .drive = Drive::RealExfat022,
       .steps = {{Act::Install, "", all0755}, {Act::Update, ""}, {Act::Verify, ""}, {Act::Play, ""}}},
      {.name = "a real FUSE exFAT drive mounted with umask=000",
       .drive = Drive::RealExfat000,
       // The walk to the install folder meets the drive's own folder open to all first.
       .steps = {{Act::Install,
                  "Other users of this computer can change what the folder {drive} holds, so the launcher won't use "
                  "it for the game. Pick a folder of your own."}}},
      {.name = "a real FUSE exFAT drive mounted with fmask=000",
       .drive = Drive::RealExfatFiles000,
       .steps = {{Act::Install, drive_left_open_first}}},
      {.name = "a drive mounted noexec",
       .drive = Drive::Noexec,
       .steps = {{Act::Install, "", fresh10},
                 {Act::Play,
                  "The drive {drive} doesn't let programs run (it is mounted noexec), so Vantor can't start from it. "
                  "Use MOVE VANTOR to take the game to another drive, or have this one mounted without noexec."}}},
  };

  // Many players' accounts have a group of their own and a umask that leaves the group's write
  // bit (002): every row starts from that, the harder case for folders meant to stay private.
  const ScopedUmask umask(002);
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool needs_stranger = c.others_group || c.others_bin;
    if (needs_stranger && !can_play_stranger()) {
      std::cout << "skipped \"" << c.name << "\": " << kNoStranger << "\n";
      continue;
    }
    fs::path folder = install_dir_ / ("Vantor-" + std::to_string(++row));
    const fs::path mounted_at = install_dir_ / ("drive-" + std::to_string(row));
    std::optional<ScopedMount> mount;
    std::optional<ScopedExfat> exfat;
    if (c.drive == Drive::Noexec) {
      mount.emplace(mounted_at, MS_NOEXEC);
      if (!mount->mounted()) {
        std::cout << "skipped \"" << c.name << "\": a tmpfs can't be mounted here (" << std::strerror(errno) << ")\n";
        continue;
      }
      folder = mounted_at / "Vantor";
    }
    if (c.drive == Drive::RealExfat022 || c.drive == Drive::RealExfat000 || c.drive == Drive::RealExfatFiles000) {
      exfat.emplace(mounted_at, c.drive == Drive::RealExfat022   ? "umask=022"
                                : c.drive == Drive::RealExfat000 ? "umask=000"
                                                                 : "dmask=022,fmask=000");
      if (!exfat->mounted()) {
        std::cout << "skipped \"" << c.name << "\": " << kNoExfat << "\n";
        continue;
      }
      folder = mounted_at / "Vantor";
    }
    write_file(home_ / "config/settings.json", R"({"install_dir":")" + folder.string() + R"("})");
    start_signed_in({}, folder);  // the default folder: the first install makes it
    serve_build("1.0", build10, StartFile::Runnable);
    if (!c.before.empty()) {
      install_job(engine_, InstallMode::Install);
      ASSERT_EQ(state().screen, Screen::Ready) << state().message;
      for (const auto& [path, mode] : c.before) ASSERT_EQ(::chmod((folder / path).c_str(), mode), 0) << path;
      if (c.others_group) {
        for (const auto& [path, mode] : c.before) {
          ASSERT_EQ(::chown((folder / path).c_str(), static_cast<uid_t>(-1), kStrangerId), 0) << path;
        }
      }
      if (c.others_bin) give_to_stranger(folder / "bin");
    }
    if (c.arrange) c.arrange(folder);

    std::optional<FixedModesDrive> drive;
    switch (c.drive) {
      case Drive::Exfat0755:
        drive.emplace(0755, 0755, Refusal::Eperm);
        break;
      case Drive::FuseExfat0755:
        drive.emplace(0755, 0755, Refusal::Ignored);
        break;
      case Drive::FatShowexec:
        drive.emplace(0644, 0755, Refusal::Eperm);
        break;
      case Drive::OpenToAll:
        drive.emplace(0777, 0777, Refusal::Eperm);
        break;
      case Drive::FilesOpenToAll:
        drive.emplace(0777, 0755, Refusal::Ignored);
        break;
      case Drive::UnixModes:
      case Drive::Noexec:
      case Drive::RealExfat022:
      case Drive::RealExfat000:
      case Drive::RealExfatFiles000:
        break;
    }
    const std::string drive_place = platform::drive_of(folder).string();
    const auto placed = [&](std::string text) {
      for (const auto& [mark, value] : {std::pair<std::string_view, std::string>{"{folder}", folder.string()},
                                        std::pair<std::string_view, std::string>{"{drive}", drive_place}}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
          text.replace(at, mark.size(), value);
      }
      return text;
    };

    for (const Step& step : c.steps) {
      const char* act_name[] = {"install", "update", "VERIFY FILES", "PLAY", "SET IT ASIDE"};
      SCOPED_TRACE(act_name[static_cast<int>(step.act)]);
      std::vector<int> logged_before;
      for (const std::string& line : step.logged) logged_before.push_back(log_lines_with(line));
      std::string words;
      switch (step.act) {
        case Act::Install:
          serve_build("1.0", build10, StartFile::Runnable);
          install_job(engine_, InstallMode::Install);
          break;
        case Act::Update:
          serve_build("1.1", build11, StartFile::Runnable);
          install_job(engine_, InstallMode::Install);
          break;
        case Act::Verify:
          install_job(engine_, InstallMode::Verify);
          break;
        case Act::SetAside:
          set_aside_job(engine_);
          break;
        case Act::Play:
          engine_->state.with([](EngineState& s) { s.screen = Screen::Ready; });
          launch_game_job(engine_, /*offline=*/true);
          join_workers();
          break;
      }
      const EngineState s = state();
      if (step.act == Act::Play) {
        if (const auto* failed = std::get_if<launch_notice::Failed>(&s.launch)) {
          words = failed->text;
        } else {
          EXPECT_EQ(s.launch, LaunchNotice(launch_notice::Ended{.has_code = true, .code = 0, .failed = false}));
        }
      } else if (s.screen == Screen::Problem) {
        words = s.problem;
      } else {
        EXPECT_EQ(s.screen, Screen::Ready) << s.message;
      }
      EXPECT_EQ(words, placed(step.words));
      for (const auto& [path, mode] : step.modes) EXPECT_EQ(mode_of(folder / path), mode) << path;
      // What the player met, and the modes the drive shows afterwards.
      std::cout << c.name << " | " << act_name[static_cast<int>(step.act)] << " | "
                << (words.empty() ? std::string("(ready, or the game ran and ended well)") : words) << " |";
      for (const char* path : {"bin", "bin/game", "data", "data/world.pak", ".vantor"}) {
        std::error_code missing;
        if (!fs::exists(folder / path, missing)) continue;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", mode_of(folder / path));
        std::cout << " " << path << "=" << mode;
      }
      std::cout << "\n";
      for (std::size_t i = 0; i < step.logged.size(); ++i) {
        EXPECT_EQ(log_lines_with(step.logged[i]), logged_before[i] + 1) << step.logged[i];
      }
    }
    join_workers();
  }
}

// What another user can change, or a link that leads out of the game's folders, found by the start
// and kept with the install: PLAY and PLAY OFFLINE are refused with the finding's sentence (whose
// entry it is, what helps), the next start still has it, and the cure the sentence names clears it
// and lets the game run.
enum class Cure { SetAside, Repair, Verify };

struct EntryCase {
  const char* name;
  bool stranger;  // the set-up plays another user
  std::function<void(const fs::path& game, const fs::path& home)> arrange;
  Screen screen;  // the page the start ends on
  OpenFinding::Kind kind;
  const char* place;
  const char* says;  // whose it is, in the sentence
  Cure cure;
  bool offline = false;  // the download server is away for the start and the refusals
};

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class UntrustedEntry : public InstallJobTest, public testing::WithParamInterface<EntryCase> {};

TEST_P(UntrustedEntry, RefusesPlayAndPlayOfflineUntilTheCureThenTheGameRuns) {
  const EntryCase& c = GetParam();
  if (c.stranger && !can_play_stranger()) GTEST_SKIP() << kNoStranger;
  const fs::path seen = home_ / "seen-under-data.txt";
  const auto serve = [&] {
    serve_build(
        "1.0",
        {{"bin/game", read_file(VANTOR_FAKE_GAME)}, {"data/world.pak", "the world"}, {"data/small/a.pak", "map a"}},
        StartFile::Runnable, {"tree:data=" + seen.string()});
  };
  serve();
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready) << state().problem;
  c.arrange(install_dir_.path(), home_.path());
  if (c.offline) service_.answer("POST", "/v1/beta/download-token", 503, "{}");

  // A start: its own judgement, then the refresh's, with the quick check of every listed file.
  start_signed_in();
  judge_installed_game(*engine_);
  refresh_install_status(engine_);
  const EngineState s = state();
  EXPECT_EQ(s.screen, c.screen);
  EXPECT_EQ(s.offline, c.offline);
  ASSERT_EQ(s.open_to_others.kind, c.kind) << s.open_to_others.text;
  EXPECT_EQ(s.open_to_others.place, c.place);
  EXPECT_NE(s.open_to_others.text.find(c.says), std::string::npos) << s.open_to_others.text;
  // A link is a repair's to remove only on the way to a listed file, as its sentence says.
  EXPECT_EQ(s.open_to_others.repair_removes, c.cure == Cure::Repair);
  EXPECT_EQ(s.open_to_others.text.contains("REPAIR"), c.cure == Cure::Repair) << s.open_to_others.text;
  EXPECT_EQ(load_install_state(install_dir_.path()).open_to_others, s.open_to_others) << "kept with the install";
  EXPECT_EQ(finding_kept_at_home(make_env().dirs, install_dir_.path()), s.open_to_others);
  EXPECT_EQ(finding_kept_at_home(make_env().dirs, home_ / "another game"), OpenFinding{}) << "only for its folder";

  for (const bool offline : {false, true}) {
    launch_game_job(engine_, offline);
    const EngineState after = state();
    const auto* refused = std::get_if<launch_notice::Failed>(&after.launch);
    ASSERT_NE(refused, nullptr) << (offline ? "PLAY OFFLINE" : "PLAY");
    EXPECT_EQ(refused->text, s.open_to_others.text);
  }
  EXPECT_FALSE(fs::exists(seen)) << "the game never ran";
  start_signed_in();
  EXPECT_EQ(state().open_to_others, s.open_to_others) << "the next start has it before any check";

  if (c.kind == OpenFinding::Kind::TheirFile && !c.offline) {
    // Another user's file is theirs to keep: no run fetches over it, whichever the player starts.
    const auto inode_at = [&] {
      struct stat st {};
      return ::lstat((install_dir_.path() / c.place).c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const ino_t theirs = inode_at();
    for (const InstallMode mode : {InstallMode::Install, InstallMode::Verify}) {
      install_job(engine_, mode);
      EXPECT_EQ(inode_at(), theirs) << (mode == InstallMode::Install ? "REPAIR" : "VERIFY FILES");
      EXPECT_EQ(state().open_to_others, s.open_to_others) << state().open_to_others.text;
    }
  }
  if (c.offline) serve();
  switch (c.cure) {
    case Cure::SetAside:
      set_aside_job(engine_);
      break;
    case Cure::Repair:
      install_job(engine_, InstallMode::Install);
      break;
    case Cure::Verify:
      install_job(engine_, InstallMode::Verify);
      break;
  }
  ASSERT_EQ(state().screen, Screen::Ready) << state().problem;
  EXPECT_EQ(state().open_to_others, OpenFinding{});
  launch_game_job(engine_, /*offline=*/true);
  EXPECT_EQ(state().launch, LaunchNotice(launch_notice::Ended{.has_code = true, .code = 0, .failed = false}));
  refresh_install_status(engine_);
  EXPECT_EQ(state().open_to_others, OpenFinding{}) << state().open_to_others.text;
  join_workers();
}

// A file given to the stranger with the bytes, time and mode it has.
void hand_over(const fs::path& file, unsigned mode) {
  ASSERT_EQ(::chmod(file.c_str(), mode), 0);
  give_to_stranger(file);
}

// The file at `file` made again by the stranger, with its bytes and time, then given `mode`.
void their_copy_of(const fs::path& file, unsigned mode) {
  const auto time = fs::last_write_time(file);
  const std::string bytes = read_file(file);
  fs::remove(file);
  write_file(file, bytes);
  fs::last_write_time(file, time);
  hand_over(file, mode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedEntry,
    testing::Values(
        // A group-mate's own copy of a listed file, same bytes and time, left while data was open.
        EntryCase{"a_group_mates_listed_file", true,
                  [](const fs::path& game, const fs::path&) { their_copy_of(game / "data/world.pak", 0666); },
                  Screen::Update, OpenFinding::Kind::TheirFile, "data/world.pak", "belongs to nobody", Cure::SetAside},
        // The player's link in the place of a listed folder, to a group-mate's open folder of copies.
        EntryCase{"the_players_link_to_a_group_mates_folder", true,
                  [](const fs::path& game, const fs::path& home) {
                    fs::remove_all(game / "data/small");
                    write_file(home / "theirs/a.pak", "map a");
                    hand_over(home / "theirs/a.pak", 0666);
                    hand_over(home / "theirs", 0777);
                    fs::create_directory_symlink(home / "theirs", game / "data/small");
                  },
                  Screen::Update, OpenFinding::Kind::Link, "data/small", "Your link", Cure::Repair},
        // A stranger's file the list doesn't name, left while data was open, closed since.
        EntryCase{"a_strangers_unlisted_file", true,
                  [](const fs::path& game, const fs::path&) {
                    write_file(game / "data/mods.cfg", "theirs");
                    hand_over(game / "data/mods.cfg", 0666);
                  },
                  Screen::Ready, OpenFinding::Kind::TheirFile, "data/mods.cfg", "belongs to nobody", Cure::SetAside},
        // The player's own link the list doesn't name: it goes as the link, nothing it leads to.
        EntryCase{"the_players_unlisted_link", false,
                  [](const fs::path& game, const fs::path& home) {
                    write_file(home / "elsewhere/x.cfg", "not the game's");
                    fs::create_directory_symlink(home / "elsewhere", game / "data/mods");
                  },
                  Screen::Ready, OpenFinding::Kind::Link, "data/mods", "Your link", Cure::SetAside},
        // A listed file of the player's own, written by a tool under umask 000, in closed folders.
        EntryCase{"the_players_listed_file_open_to_others", false,
                  [](const fs::path& game, const fs::path&) {
                    ASSERT_EQ(::chmod((game / "data/world.pak").c_str(), 0666), 0);
                  },
                  Screen::Ready, OpenFinding::Kind::OwnFile, "data/world.pak", "your file", Cure::Verify},
        // A file of the player's the list doesn't name (a mod written under umask 000): the run closes it.
        EntryCase{"the_players_unlisted_file_open_to_others", false,
                  [](const fs::path& game, const fs::path&) {
                    write_file(game / "data/mods.cfg", "the player's");
                    ASSERT_EQ(::chmod((game / "data/mods.cfg").c_str(), 0666), 0);
                  },
                  Screen::Ready, OpenFinding::Kind::OwnFile, "data/mods.cfg", "your file", Cure::Verify},
        // The same group-mate's file with the download server away: no list, the records name the files.
        EntryCase{"a_group_mates_listed_file_offline", true,
                  [](const fs::path& game, const fs::path&) { their_copy_of(game / "data/world.pak", 0644); },
                  Screen::Ready, OpenFinding::Kind::TheirFile, "data/world.pak", "belongs to nobody", Cure::SetAside,
                  /*offline=*/true}),
    [](const auto& info) { return std::string(info.param.name); });

// The service away when the launcher starts (no session, no list): before the ready page offers
// PLAY OFFLINE, the files the records name are judged as the quick check would, so a group-mate's
// copy of a listed file, same bytes and time, stops the start and the game never runs.
TEST_F(InstallJobTest, AStartWithTheServiceAwayJudgesTheRecordedFilesBeforePlayOffline) {
  if (!can_play_stranger()) GTEST_SKIP() << kNoStranger;
  const fs::path seen = home_ / "seen-under-data.txt";
  serve_build("1.0", {{"bin/game", read_file(VANTOR_FAKE_GAME)}, {"data/world.pak", "the world"}}, StartFile::Runnable,
              {"tree:data=" + seen.string()});
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready) << state().problem;
  const fs::path file = install_dir_ / "data/world.pak";
  const auto time = fs::last_write_time(file);
  fs::remove(file);
  write_file(file, "the world");
  fs::last_write_time(file, time);
  hand_over(file, 0644);

  store_token("refresh-one");
  service_.answer("GET", "/v1/launcher", 502, "");
  service_.answer("POST", "/v1/auth/refresh", 502, "");
  start_engine();
  startup_job(engine_);
  join_workers();
  const EngineState s = state();
  ASSERT_TRUE(s.offline);
  EXPECT_EQ(s.screen, Screen::Ready);
  ASSERT_EQ(s.open_to_others.kind, OpenFinding::Kind::TheirFile) << s.open_to_others.text;
  EXPECT_EQ(s.open_to_others.place, "data/world.pak");
  launch_game_job(engine_, /*offline=*/true);
  const EngineState after = state();
  const auto* refused = std::get_if<launch_notice::Failed>(&after.launch);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->text, s.open_to_others.text);
  EXPECT_FALSE(fs::exists(seen)) << "the game never ran";
  join_workers();
}

// Every way a start can end (a file list refused, an update that drops or adds a file, the service
// or the download host away, signed out), with what another user can change put in data while it was
// open and closed again long before the start: the start judges every entry, the listed files as any
// other, so its page names what it found and PLAY and PLAY OFFLINE are refused, whichever list came or
// didn't. Each start meets the install with no finding kept by an earlier one.
struct OpenEntry {
  const char* name;
  bool stranger;  // the set-up plays another user
  // Makes the entry in the game at `game`; false when this file system can't.
  std::function<bool(const fs::path& game, const fs::path& home)> arrange;
  OpenFinding::Kind kind;
  const char* place;
  bool listed = true;  // at a name the installed build lists, or on the way to one
};

void PrintTo(const OpenEntry& c, std::ostream* os) {
  *os << c.name;
}

class EveryStartEnd : public InstallJobTest, public testing::WithParamInterface<OpenEntry> {};

TEST_P(EveryStartEnd, LeavesEveryEntryJudgedAndRefusesPlayAndPlayOffline) {
  const OpenEntry& entry = GetParam();
  if (entry.stranger && !can_play_stranger()) GTEST_SKIP() << kNoStranger;
  const fs::path seen = home_ / "seen-under-data.txt";
  const std::vector<std::string> args{"tree:data=" + seen.string()};
  using Files = std::vector<std::pair<std::string, std::string>>;
  const Files build10{
      {"bin/game", read_file(VANTOR_FAKE_GAME)}, {"data/world.pak", "the world"}, {"data/small/a.pak", "map a"}};
  serve_build("1.0", build10, StartFile::Runnable, args);
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready) << state().problem;
  if (!entry.arrange(install_dir_.path(), home_.path())) GTEST_SKIP() << "this file system takes no access list";
  // Closed again well before the start: data's times lie behind the start's walk, which keeps them.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // Each start as the launcher's own: its walk begun with the engine.
  walk_at_start_ = true;

  Files without_world = build10;
  std::erase_if(without_world, [](const auto& file) { return file.first == "data/world.pak"; });
  Files with_mods = build10;
  with_mods.emplace_back("data/mods.cfg", "the game's own settings");
  struct StartEnd {
    const char* name;
    std::function<void()> arrange;  // the service and the download host as the start meets them
    Screen page;
    bool offline = false;
    const char* newly_listed = "";  // a name the new build lists that the installed one doesn't
  };
  const StartEnd ends[] = {
      {"the list signed by a key the launcher doesn't trust",
       [&] {
         service_.answer("GET", "/dl/list.json.sig", 200, TestSigner::generate().sign_base64("a list"), "text/plain");
       },
       Screen::Problem},
      {"downloads switched off on the service",
       [&] { service_.answer("POST", "/v1/beta/download-token", 403, R"({"error":"downloads_off"})"); },
       Screen::Problem},
      {"an update that no longer lists data/world.pak",
       [&] { serve_build("1.1", without_world, StartFile::Runnable, args); }, Screen::Update},
      {"a required update that no longer lists data/world.pak",
       [&] { serve_build("1.1", without_world, StartFile::Runnable, args, Required::Yes); }, Screen::Update},
      {"an update that newly lists data/mods.cfg", [&] { serve_build("1.1", with_mods, StartFile::Runnable, args); },
       Screen::Update, false, "data/mods.cfg"},
      {"the download host away", [&] { service_.answer("POST", "/v1/beta/download-token", 503, "{}"); }, Screen::Ready,
       true},
      {"the service away",
       [&] {
         service_.answer("GET", "/v1/launcher", 502, "");
         service_.answer("POST", "/v1/auth/refresh", 502, "");
       },
       Screen::Ready, true},
      {"signed out", [&] { make_env().refresh_entry.set(std::nullopt); }, Screen::SignIn},
      {"a session the service no longer takes",
       [&] { service_.answer("POST", "/v1/auth/refresh", 401, R"({"error":"session_expired"})"); }, Screen::SignIn},
  };
  for (const StartEnd& end : ends) {
    SCOPED_TRACE(end.name);
    // No finding kept by an earlier start: this one must make it itself.
    InstallState records = load_install_state(install_dir_.path());
    records.open_to_others = {};
    ASSERT_TRUE(save_install_state(records, install_dir_.path()));
    fs::remove(kept_finding_file(make_env().dirs));
    service_.answer_json("GET", "/v1/launcher", 200, json::Value::object());
    service_.answer_json("POST", "/v1/auth/refresh", 200, token_answer(7, "access-one", "refresh-two"));
    serve_build("1.0", build10, StartFile::Runnable, args);
    store_token("refresh-one");
    end.arrange();

    start_engine();
    startup_job(engine_);
    join_workers();
    const EngineState s = state();
    EXPECT_EQ(s.screen, end.page) << s.problem;
    EXPECT_EQ(s.offline, end.offline);
    EXPECT_EQ(s.open_to_others.kind, entry.kind) << s.open_to_others.text;
    EXPECT_EQ(s.open_to_others.place, entry.place);
    if (entry.kind == OpenFinding::Kind::TheirFile) {
      const bool listed = entry.listed || std::string_view(end.newly_listed) == entry.place;
      EXPECT_EQ(s.open_to_others.text.starts_with("The game's file "), listed) << s.open_to_others.text;
    }
    for (const bool offline : {false, true}) {
      fs::remove(seen);
      launch_game_job(engine_, offline);
      const EngineState after = state();
      const auto* refused = std::get_if<launch_notice::Failed>(&after.launch);
      EXPECT_NE(refused, nullptr) << (offline ? "PLAY OFFLINE" : "PLAY");
      if (refused != nullptr) {
        EXPECT_EQ(refused->text, s.open_to_others.text);
      }
      EXPECT_FALSE(fs::exists(seen)) << (offline ? "PLAY OFFLINE" : "PLAY") << " ran the game";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, EveryStartEnd,
                         testing::Values(OpenEntry{"another_users_file_at_a_listed_name", true,
                                                   [](const fs::path& game, const fs::path&) {
                                                     fs::remove(game / "data/world.pak");
                                                     write_file(game / "data/world.pak", "their world");
                                                     hand_over(game / "data/world.pak", 0644);
                                                     return true;
                                                   },
                                                   OpenFinding::Kind::TheirFile, "data/world.pak"},
                                         OpenEntry{"a_group_mates_0666_copy_with_the_same_bytes_and_time", true,
                                                   [](const fs::path& game, const fs::path&) {
                                                     their_copy_of(game / "data/world.pak", 0666);
                                                     return true;
                                                   },
                                                   OpenFinding::Kind::TheirFile, "data/world.pak"},
                                         OpenEntry{"the_players_listed_file_at_0666", false,
                                                   [](const fs::path& game, const fs::path&) {
                                                     return ::chmod((game / "data/world.pak").c_str(), 0666) == 0;
                                                   },
                                                   OpenFinding::Kind::OwnFile, "data/world.pak"},
                                         OpenEntry{"the_players_listed_file_with_a_strangers_access_list_entry", false,
                                                   [](const fs::path& game, const fs::path&) {
                                                     return set_acl(game / "data/world.pak", AclKind::Access,
                                                                    acl_for_user(kStrangerId, kAclRead | kAclWrite,
                                                                                 kAclRead | kAclWrite));
                                                   },
                                                   OpenFinding::Kind::OwnFile, "data/world.pak"},
                                         // Their own file, linked in at the listed name while data was open.
                                         OpenEntry{"a_hard_link_to_another_users_file", true,
                                                   [](const fs::path& game, const fs::path& home) {
                                                     write_file(home / "theirs.pak", "the world");
                                                     hand_over(home / "theirs.pak", 0644);
                                                     fs::remove(game / "data/world.pak");
                                                     fs::create_hard_link(home / "theirs.pak", game / "data/world.pak");
                                                     return true;
                                                   },
                                                   OpenFinding::Kind::TheirFile, "data/world.pak"},
                                         OpenEntry{"a_link_at_a_listed_name", false,
                                                   [](const fs::path& game, const fs::path& home) {
                                                     write_file(home / "world.pak", "the world");
                                                     fs::remove(game / "data/world.pak");
                                                     fs::create_symlink(home / "world.pak", game / "data/world.pak");
                                                     return true;
                                                   },
                                                   OpenFinding::Kind::Link, "data/world.pak"},
                                         OpenEntry{"a_link_on_the_way_to_a_listed_file", false,
                                                   [](const fs::path& game, const fs::path& home) {
                                                     write_file(home / "small/a.pak", "map a");
                                                     fs::remove_all(game / "data/small");
                                                     fs::create_directory_symlink(home / "small", game / "data/small");
                                                     return true;
                                                   },
                                                   OpenFinding::Kind::Link, "data/small"},
                                         OpenEntry{"a_strangers_unlisted_file", true,
                                                   [](const fs::path& game, const fs::path&) {
                                                     write_file(game / "data/mods.cfg", "theirs");
                                                     hand_over(game / "data/mods.cfg", 0644);
                                                     return true;
                                                   },
                                                   OpenFinding::Kind::TheirFile, "data/mods.cfg", /*listed=*/false},
                                         OpenEntry{"an_unlisted_0666_file", false,
                                                   [](const fs::path& game, const fs::path&) {
                                                     write_file(game / "data/mods.cfg", "the player's");
                                                     return ::chmod((game / "data/mods.cfg").c_str(), 0666) == 0;
                                                   },
                                                   OpenFinding::Kind::OwnFile, "data/mods.cfg", /*listed=*/false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another user's copy of a listed file put in data after the start's judgement, while the ready page
// shows: PLAY's walk lists data again, as it changed since, and names the file as the game's own, in
// their hands, never as one that isn't the game's.
TEST_F(InstallJobTest, PlaysWalkNamesAListedFileAsTheGamesOwn) {
  if (!can_play_stranger()) GTEST_SKIP() << kNoStranger;
  const fs::path seen = home_ / "seen-under-data.txt";
  serve_build("1.0", {{"bin/game", read_file(VANTOR_FAKE_GAME)}, {"data/world.pak", "the world"}}, StartFile::Runnable,
              {"tree:data=" + seen.string()});
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready) << state().problem;
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  start_signed_in();
  judge_installed_game(*engine_);
  refresh_install_status(engine_);
  ASSERT_EQ(state().open_to_others, OpenFinding{});

  their_copy_of(install_dir_ / "data/world.pak", 0644);
  launch_game_job(engine_, /*offline=*/true);
  const OpenFinding found = state().open_to_others;
  EXPECT_EQ(found.kind, OpenFinding::Kind::TheirFile);
  EXPECT_EQ(found.place, "data/world.pak");
  EXPECT_TRUE(
      found.text.starts_with("The game's file " + (install_dir_ / "data/world.pak").string() + " belongs to nobody"))
      << found.text;
  EXPECT_EQ(state().launch, LaunchNotice(launch_notice::Failed{.text = found.text}));
  EXPECT_FALSE(fs::exists(seen)) << "the game never ran";
}

// The walk the launcher's start begins with the engine looks at the game before the start-up check
// takes what it found: an entry put in data after it looked is one no walk of the start has judged,
// so none passes it over: PLAY's walk lists data again, as it changed since, and refuses the start.
TEST_F(InstallJobTest, AnEntryMadeAfterTheStartsWalkLookedIsJudgedAtThePress) {
  if (!can_play_stranger()) GTEST_SKIP() << kNoStranger;
  const fs::path seen = home_ / "seen-under-data.txt";
  serve_build("1.0", {{"bin/game", read_file(VANTOR_FAKE_GAME)}, {"data/world.pak", "the world"}}, StartFile::Runnable,
              {"tree:data=" + seen.string()});
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready) << state().problem;
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  store_token("refresh-one");
  service_.answer("GET", "/v1/launcher", 502, "");
  service_.answer("POST", "/v1/auth/refresh", 502, "");
  walk_at_start_ = true;
  start_engine();
  {
    auto walking = engine_->walk_at_start.lock();
    ASSERT_TRUE(walking->valid());
    walking->wait();
  }
  their_copy_of(install_dir_ / "data/world.pak", 0644);
  startup_job(engine_);
  join_workers();
  ASSERT_EQ(state().screen, Screen::Ready);
  ASSERT_TRUE(state().offline);
  EXPECT_FALSE(engine_->folder_stamps.lock()->empty()) << "the start's walk kept its stamps";

  for (const bool offline : {true, false}) {
    launch_game_job(engine_, offline);
    const EngineState after = state();
    EXPECT_EQ(after.open_to_others.kind, OpenFinding::Kind::TheirFile) << after.open_to_others.text;
    EXPECT_EQ(after.open_to_others.place, "data/world.pak");
    EXPECT_EQ(after.launch, LaunchNotice(launch_notice::Failed{.text = after.open_to_others.text}));
  }
  EXPECT_FALSE(fs::exists(seen)) << "the game never ran";
}

// The start's second judgement (the refresh's) walks with what its first kept: a folder unchanged
// since isn't listed again, but one where a file's mode alone changed (which leaves the folder's
// times as they were) is, as the watch of the stamped folders tells, and so is one where an entry
// was added.
TEST_F(InstallJobTest, TheSecondJudgementOfAStartListsOnlyTheFoldersChangedSince) {
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  const fs::path notes = install_dir_ / "data/notes.txt";
  write_file(notes, "the player's");
  ASSERT_EQ(::chmod(notes.c_str(), 0644), 0);
  // A folder is stamped only once its times lie far enough behind the walk (the file system's tick).
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  start_signed_in();
  judge_installed_game(*engine_);
  EXPECT_FALSE(engine_->folder_stamps.lock()->empty());
  refresh_install_status(engine_);
  EXPECT_EQ(state().open_to_others, OpenFinding{});
  EXPECT_FALSE(engine_->folder_stamps.lock()->empty()) << "nothing changed: the stamps stay";

  ASSERT_EQ(::chmod(notes.c_str(), 0666), 0);  // data's own times stay as they were
  refresh_install_status(engine_);
  EXPECT_EQ(state().open_to_others.kind, OpenFinding::Kind::OwnFile) << state().open_to_others.text;
  EXPECT_EQ(state().open_to_others.place, "data/notes.txt");
  ASSERT_EQ(::chmod(notes.c_str(), 0644), 0);

  write_file(install_dir_ / "data/more.txt", "the player's too");
  ASSERT_EQ(::chmod((install_dir_ / "data/more.txt").c_str(), 0666), 0);
  refresh_install_status(engine_);
  EXPECT_EQ(state().open_to_others.kind, OpenFinding::Kind::OwnFile) << state().open_to_others.text;
  EXPECT_EQ(state().open_to_others.place, "data/more.txt");
}

// A file of the player's in a folder the start's walk stamped, opened to others while the page
// shows PLAY or PLAY OFFLINE (its mode, or a stranger's access list entry: neither changes a time of
// its folder): the press judges it and refuses, listed or not.
TEST_F(InstallJobTest, AFileOpenedToOthersWhileThePageShowsIsJudgedAtThePress) {
  const fs::path seen = home_ / "seen-under-data.txt";
  serve_build("1.0", {{"bin/game", read_file(VANTOR_FAKE_GAME)}, {"data/world.pak", "the world"}}, StartFile::Runnable,
              {"tree:data=" + seen.string()});
  start_signed_in();
  install_job(engine_, InstallMode::Install);
  ASSERT_EQ(state().screen, Screen::Ready) << state().problem;
  write_file(install_dir_ / "data/settings.cfg", "the player's own");
  ASSERT_EQ(::chmod((install_dir_ / "data/settings.cfg").c_str(), 0644), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  const struct {
    const char* name;
    const char* place;
    bool by_access_list;
  } cases[] = {{"the listed file at 0666", "data/world.pak", false},
               {"the listed file with a stranger's access list entry", "data/world.pak", true},
               {"an unlisted file at 0666", "data/settings.cfg", false}};
  for (const auto& c : cases) {
    for (const bool offline : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (offline ? ", PLAY OFFLINE" : ", PLAY"));
      const fs::path file = install_dir_ / c.place;
      if (offline) {
        service_.answer("GET", "/v1/launcher", 502, "");
        service_.answer("POST", "/v1/auth/refresh", 502, "");
      } else {
        service_.answer_json("GET", "/v1/launcher", 200, json::Value::object());
        service_.answer_json("POST", "/v1/auth/refresh", 200, token_answer(7, "access-one", "refresh-two"));
      }
      store_token("refresh-one");
      walk_at_start_ = true;
      start_engine();
      startup_job(engine_);
      join_workers();
      ASSERT_EQ(state().open_to_others, OpenFinding{}) << state().open_to_others.text;
      ASSERT_EQ(state().offline, offline);
      ASSERT_FALSE(engine_->folder_stamps.lock()->empty()) << "the start's walk kept its stamps";

      if (c.by_access_list) {
        if (!set_acl(file, AclKind::Access, acl_for_user(kStrangerId, kAclRead | kAclWrite, kAclRead | kAclWrite))) {
          GTEST_SKIP() << "this file system takes no access list";
        }
      } else {
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
      }
      launch_game_job(engine_, offline);
      const EngineState after = state();
      EXPECT_EQ(after.open_to_others.kind, OpenFinding::Kind::OwnFile) << after.open_to_others.text;
      EXPECT_EQ(after.open_to_others.place, c.place);
      EXPECT_EQ(after.launch, LaunchNotice(launch_notice::Failed{.text = after.open_to_others.text}));
      EXPECT_FALSE(fs::exists(seen)) << "the game ran";

      // Back as it was, for the next start, its folder settled again.
      ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
      ASSERT_TRUE(::removexattr(file.c_str(), "system.posix_acl_access") == 0 || errno == ENODATA);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

}  // namespace install_jobs_test
}  // namespace vantor::test
