#include "core/engine/launch_job.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/log.h"
#include "core/engine/install_jobs.h"
#include "core/engine/session.h"
#include "core/engine/voice.h"
#include "core/files/install_state.h"
#include "core/files/signed.h"
#include "support/access_list.h"
#include "support/engine_fixture.h"
#include "support/eventually.h"
#include "support/hashes.h"
#include "support/log_mark.h"
#include "support/scoped_env.h"
#include "support/signing.h"
#include "support/stranger.h"
#include "support/temp_dir.h"
#include "voice/handle.h"
#include "voice/panel_link.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"

namespace vantor {
namespace launch_job_test {

using test::eventually;
using test::read_file;
using test::sha256_hex;
using test::write_file;

const std::string kProductId = "0123456789abcdef0123456789abcdef";
const std::string kGameSession = "game-session-7f3a9c2e1b";

// The descriptors this process has open, each as "number -> what it refers to" (the listing's
// own descriptor left out).
std::set<std::string> open_descriptors() {
  std::set<std::string> open;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return open;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == std::to_string(::dirfd(dir))) continue;
    char target[4096];
    const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
    open.insert(name + " -> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0));
  }
  ::closedir(dir);
  return open;
}

// Those open now that weren't open in `before`: what a job left open. A count would not do:
// the capture threads of a game started earlier in the test close their pipes and the game log
// whenever they get to it, and a number freed then may be handed out again. The engine's watch of
// the game's folders, which PLAY's walk makes when no walk of the start kept one, is the engine's,
// not the job's.
std::vector<std::string> opened_since(const std::set<std::string>& before) {
  std::vector<std::string> added;
  std::ranges::set_difference(open_descriptors(), before, std::back_inserter(added));
  std::erase_if(added, [](const std::string& fd) { return fd.ends_with(" -> anon_inode:inotify"); });
  return added;
}

// A ready install of build 1.0 whose start file is the stand-in game, kept with its signed file
// list; the Easy Anti-Cheat hooks are fakes that record their calls.
class LaunchJobTest : public test::EngineTest {
 protected:
  struct Hooks {
    std::mutex mutex;
    std::expected<bool, std::string> verify_answer = false;
    StepOutcome install_outcome = StepOutcome::done();
    int verify_calls = 0;
    int install_calls = 0;
    std::vector<std::string> installed_files;  // listed paths handed to the install hook
    std::optional<EacState> eac_during_install;
  };

  // `actions` are the stand-in game's start arguments. With `with_eac` the install records the
  // bootstrapper (the stand-in game too) and carries Easy Anti-Cheat's files.
  void install_game(std::vector<std::string> actions, bool with_eac = false) {
    const std::string game = read_file(VANTOR_FAKE_GAME);
    std::vector<std::pair<std::string, std::string>> files = {{"bin/game", game}};
    if (with_eac) {
      files.push_back({"start_protected_game", game});
      files.push_back({"EasyAntiCheat/Settings.json", R"({"productid":")" + kProductId + R"("})"});
      files.push_back({"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe", "#!/bin/sh\nexit 0\n"});
      files.push_back({"EasyAntiCheat/Licenses/EULA.txt", "terms\n"});
    }
    json::Value listed = json::Value::array();
    InstallState state;
    state.status = InstallStatus::Ready;
    state.channel = "live";
    state.version = "1.0";
    state.launch = "bin/game";
    state.launch_args = actions;
    for (const auto& [path, content] : files) {
      write_file(install_dir_ / path, content);
      std::filesystem::permissions(install_dir_ / path, std::filesystem::perms::owner_all);
      listed.push_back({{"path", path}, {"size", content.size()}, {"sha256", sha256_hex(content)}});
      state.files[path] = Installed{.size = content.size(), .sha256 = sha256_hex(content)};
    }
    ASSERT_TRUE(save_install_state(state, install_dir_.path()));
    const std::string list = json::dump_compact({{"format", 1},
                                                 {"channel", "live"},
                                                 {"version", "1.0"},
                                                 {"base_url", "https://dl.example/"},
                                                 {"launch", {{"linux", "bin/game"}, {"args", actions}}},
                                                 {"files", listed}});
    ASSERT_TRUE(write_kept_file_list(install_dir_.path(), list, test::TestSigner::built_in(1).sign_base64(list)));
  }

  std::shared_ptr<Engine>& start() {
    auto& engine = start_engine([this](LauncherEnv& env) {
      env.trusted_keys = built_in_trusted_keys();
      env.platform.eac_verify = [this](MatchedFile setup, std::string_view id) {
        std::lock_guard lock(hooks_.mutex);
        ++hooks_.verify_calls;
        EXPECT_EQ(setup.path.filename(), "EasyAntiCheat_EOS_Setup.exe");
        EXPECT_EQ(id, kProductId);
        return hooks_.verify_answer;
      };
      env.platform.eac_install = [this](const EacSetup& setup, std::string_view id) {
        const EacState during = engine_->state.read().eac;
        std::lock_guard lock(hooks_.mutex);
        ++hooks_.install_calls;
        hooks_.eac_during_install = during;
        EXPECT_EQ(id, kProductId);
        for (const auto& f : setup.files) hooks_.installed_files.push_back(f.listed_path);
        return hooks_.install_outcome;
      };
    });
    engine->state.with([](EngineState& s) { s.screen = Screen::Ready; });
    return engine;
  }

  [[nodiscard]] std::string game_log() const { return read_file(home_ / "data/logs/game.log"); }
  [[nodiscard]] EngineState state() { return engine_->state.read(); }

  Hooks hooks_;
};

TEST_F(LaunchJobTest, PlayOfflineStartsTheGameAndRecordsItsOutput) {
  register_secret("planted-secret-91x7");
  const auto env_file = install_dir_ / "env";
  install_game({"env:" + env_file.string(), "out:\\e[1;31mERROR\\e[0m done\\r\\n", "bulk:20000", "out:\\n",
                "err:Authorization: Bearer eyJhbGciOiJI.eyJzdWIiOiIx.c2lnbmF0dXJl\\n",
                "err:key planted-secret-91x7 here\\n", "exit:3"});
  write_file(home_ / "data/logs/game.log", "the run before\n");
  start();

  launch_game_job(engine_, /*offline=*/true);

  EXPECT_EQ(read_file(env_file), "VANTOR_API=" + service_.base_url() + "\nVANTOR_LAUNCHER=1\nVANTOR_OFFLINE=1\n" +
                                     "VANTOR_LOG_FILE=" + (home_ / "data/logs/game.log").string() + "\n");
  // Lines of the two streams interleave whole, in whatever order the threads wrote them.
  std::vector<std::string> expected = {"ERROR done", std::string(16384, 'x'), std::string(20000 - 16384, 'x'),
                                       "Authorization: [redacted] [redacted]", "key [redacted] here"};
  std::size_t expected_size = 0;
  for (const auto& line : expected) expected_size += line.size() + 1;
  ASSERT_TRUE(eventually([&] { return game_log().size() == expected_size; })) << game_log();
  std::vector<std::string> written;
  std::istringstream lines(game_log());
  for (std::string line; std::getline(lines, line);) written.push_back(line);
  std::ranges::sort(expected);
  std::ranges::sort(written);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(read_file(home_ / "data/logs/game.log.1"), "the run before\n");

  EXPECT_EQ(log_lines_with("the game ended (code 3)"), 1);
  const EngineState after = state();
  EXPECT_EQ(after.launch, LaunchNotice(launch_notice::Ended{.has_code = true, .code = 3, .failed = true}));
  EXPECT_EQ(after.screen, Screen::Ready);
  EXPECT_FALSE(engine_->game_running.load());
  EXPECT_EQ(requests_to("/v1/auth/handoff"), 0u);
}

TEST_F(LaunchJobTest, TheGameLinksItsVoicePanelThroughItsEnvironment) {
  const auto env_file = install_dir_ / "env";
  const auto link_file = install_dir_ / "link";
  install_game({"env:" + env_file.string(), "link:" + link_file.string()});
  panel_link_ = voice::start_game_panel_link;
  start();

  launch_game_job(engine_, /*offline=*/true);

  const std::shared_ptr<GamePanelLink> link = engine_->panel_link.read();
  ASSERT_NE(link, nullptr);
  const std::string env = read_file(env_file);
  const std::string address = "VANTOR_VOICE_IPC=127.0.0.1:" + std::to_string(link->port) + "\n";
  EXPECT_NE(env.find(address), std::string::npos) << env;
  const auto token_at = env.find("VANTOR_VOICE_TOKEN=");
  ASSERT_NE(token_at, std::string::npos) << env;
  EXPECT_EQ(env.substr(token_at + 19).find_first_not_of("0123456789abcdef"), 64u) << env;
  // Welcomed, then the first view.
  const std::string answer = read_file(link_file);
  EXPECT_TRUE(answer.starts_with("{\"welcome\":{\"version\":1}}\n{\"view\":")) << answer;
  EXPECT_EQ(log_lines_with("team voice: the game's panel can link at 127.0.0.1:"), 1);
}

TEST_F(LaunchJobTest, TheGamesPanelDrivesTeamVoiceAndHearsOnlyOfChanges) {
  // The mute starts team voice for real (with no sound devices: start-up hands in none here).
  const auto link_file = install_dir_ / "link";
  install_game({R"(cmd:{"cmd":{"cmd":{"do":"panel","open":true}}})", R"(cmd:{"cmd":{"cmd":{"do":"mute","on":true}}})",
                "link:" + link_file.string()});
  panel_link_ = voice::start_game_panel_link;
  start();

  launch_game_job(engine_, /*offline=*/true);

  std::vector<std::string> lines;
  std::istringstream answer(read_file(link_file));
  for (std::string line; std::getline(answer, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << read_file(link_file);
  EXPECT_EQ(lines[0], R"({"welcome":{"version":1}})");
  auto first = json::parse_strict(lines[1]);
  auto next = json::parse_strict(lines[2]);
  ASSERT_TRUE(first && next) << lines[1] << "\n" << lines[2];
  // Opening the panel changes nothing a view shows while nobody is signed in, so the line after
  // the first view is the one that the mute brought.
  EXPECT_EQ((*first)["view"]["view"]["settings"]["mute"], false) << lines[1];
  EXPECT_EQ((*next)["view"]["view"]["settings"]["mute"], true) << lines[2];
  EXPECT_EQ((*next)["view"]["view"]["me"], 0);
  EXPECT_EQ((*next)["view"]["view"]["ready"], false);

  // Both commands reached the engine: the panel counts as open, and the mute is the voice
  // client's and is saved.
  EXPECT_TRUE(voice::voice_part(*engine_)->panel_open.load());
  const std::shared_ptr<voice::VoiceHandle> running = voice::running_voice(*engine_);
  ASSERT_NE(running, nullptr);
  EXPECT_TRUE(squadcomm::settings_snapshot(running->client).mute);
  ASSERT_TRUE(eventually([&] {
    auto saved = json::parse_strict(read_file(home_ / "config/squadcomm.json"));
    return saved && (*saved)["mute"] == true;
  }));
  shutdown_voice(*engine_);
  EXPECT_TRUE(eventually([&] { return squadcomm::voice_threads_ended(running->client); }));
}

TEST_F(LaunchJobTest, WithoutTeamVoiceTheGameStartsWithoutAPanelLink) {
  const auto env_file = install_dir_ / "env";
  const auto link_file = install_dir_ / "link";
  install_game({"env:" + env_file.string(), "link:" + link_file.string()});
  start();
  launch_game_job(engine_, /*offline=*/true);
  EXPECT_EQ(read_file(env_file).find("VANTOR_VOICE"), std::string::npos);
  EXPECT_EQ(read_file(link_file), "no link\n");
}

TEST_F(LaunchJobTest, AGameKilledBySignalCountsAsFailed) {
  install_game({"signal:9"});
  start();
  launch_game_job(engine_, true);
  EXPECT_EQ(state().launch, LaunchNotice(launch_notice::Ended{.has_code = false, .code = 0, .failed = true}));
  EXPECT_EQ(log_lines_with("the game ended (no exit code, signal 9)"), 1);
}

TEST_F(LaunchJobTest, TheGameNeverBlocksOnItsOutputWhenTheLogCantBeOpened) {
  // game.log is a folder: nothing can be written, and the game's 4 MiB must still drain.
  std::filesystem::create_directories(home_ / "data/logs/game.log");
  install_game({"bulk:4194304", "err:and more\\n", "exit:0"});
  start();
  launch_game_job(engine_, true);
  EXPECT_EQ(state().launch, LaunchNotice(launch_notice::Ended{.has_code = true, .code = 0, .failed = false}));
}

TEST_F(LaunchJobTest, OnlineStartsThroughTheBootstrapperWithTheGamesOwnSession) {
  service_.answer_json("POST", "/v1/auth/handoff", 200, {{"token", kGameSession}});
  store_token("refresh-token-launcher-1");
  const auto args_file = install_dir_ / "args";
  install_game({"args:" + args_file.string(), "out:started\\n"}, /*with_eac=*/true);
  hooks_.verify_answer = true;
  start();

  launch_game_job(engine_, false);

  EXPECT_TRUE(read_file(args_file).starts_with((install_dir_ / "start_protected_game").string() + "\n"))
      << read_file(args_file);
  EXPECT_EQ(hooks_.verify_calls, 1);
  EXPECT_EQ(hooks_.install_calls, 0);
  EXPECT_EQ(state().eac, EacState(eac_state::None{}));
  EXPECT_EQ(engine_->env.game_entry.get(), kGameSession);
  EXPECT_EQ(log_lines_with("the game got its own session"), 1);
  EXPECT_EQ(log_lines_with(", through Easy Anti-Cheat)"), 1);
  EXPECT_EQ(read_log_tail(1 << 20).find(kGameSession), std::string::npos);
}

TEST_F(LaunchJobTest, TheStepsHooksDriveTheAntiCheatState) {
  struct Case {
    const char* name;
    std::expected<bool, std::string> verify;
    StepOutcome outcome;
    EacState eac;
    bool started;
  } cases[] = {
      {"installed", false, StepOutcome::done(), eac_state::None{}, true},
      {"setup can't be asked, then installed", std::unexpected("no shell"), StepOutcome::done(), eac_state::None{},
       true},
      {"declined", false, StepOutcome::declined(), eac_state::Declined{}, false},
      {"failed", false, StepOutcome::failed("the setup ended with code 3"),
       eac_state::Failed{"the setup ended with code 3"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir marks;
    install_game({"touch:" + (marks / "ran").string()}, /*with_eac=*/true);
    hooks_.verify_answer = c.verify;
    hooks_.install_outcome = c.outcome;
    hooks_.installed_files.clear();
    start();
    const auto fds_before = open_descriptors();
    const test::LogMark mark;

    launch_game_job(engine_, false);

    EXPECT_EQ(hooks_.eac_during_install, EacState(eac_state::Asking{}));
    EXPECT_EQ(hooks_.installed_files,
              (std::vector<std::string>{"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe", "EasyAntiCheat/Settings.json",
                                        "EasyAntiCheat/Licenses/EULA.txt"}));
    EXPECT_EQ(state().eac, c.eac);
    EXPECT_EQ(std::filesystem::exists(marks / "ran"), c.started);
    EXPECT_FALSE(engine_->game_running.load());
    if (!c.started) {
      EXPECT_EQ(opened_since(fds_before), std::vector<std::string>());
      EXPECT_EQ(state().launch, LaunchNotice(launch_notice::None{}));
      EXPECT_TRUE(mark.logged("WARN the game was not started: Easy Anti-Cheat"));
    }
    join_workers();
  }
}

TEST_F(LaunchJobTest, DamagedOrMissingAntiCheatFilesBlockTheStart) {
  const std::string advice = " Use VERIFY FILES, then PLAY again.";
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> content;  // none: deleted
    std::string text;
  } cases[] = {
      {"damaged bootstrapper", "start_protected_game", "not the game",
       "start_protected_game is damaged: it isn't the file this build was published with, so it was not started." +
           advice},
      {"missing setup program", "EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe", std::nullopt,
       "EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe is missing." + advice},
      {"damaged licence", "EasyAntiCheat/Licenses/EULA.txt", "changed\n",
       "EasyAntiCheat/Licenses/EULA.txt is damaged: it isn't the file this build was published with, so it was not "
       "started." +
           advice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir marks;
    install_game({"touch:" + (marks / "ran").string()}, /*with_eac=*/true);
    if (c.content) {
      write_file(install_dir_ / c.path, *c.content);
    } else {
      std::filesystem::remove(install_dir_ / c.path);
    }
    hooks_.verify_answer = false;
    start();
    const auto fds_before = open_descriptors();

    launch_game_job(engine_, false);

    EXPECT_EQ(state().eac, EacState(eac_state::Blocked{c.text}));
    EXPECT_EQ(state().screen, Screen::Ready);
    EXPECT_FALSE(std::filesystem::exists(marks / "ran"));
    EXPECT_FALSE(engine_->game_running.load());
    EXPECT_EQ(opened_since(fds_before), std::vector<std::string>());
    EXPECT_EQ(log_lines_with("WARN the game was not started: " + c.text), 1);
  }
}

// The install folder named through the player's own link, which something points at another
// folder after the folder was judged (while the panel link opens, after the service calls): the
// game still starts from the folder that was judged, and runs in it.
TEST_F(LaunchJobTest, ALinkPointedElsewhereAfterTheCheckChangesNothing) {
  test::TempDir marks;
  test::TempDir elsewhere;  // the same names, another program
  const std::string rogue = "#!/bin/sh\ntouch " + (marks / "rogue").string() + "\n";
  for (const char* name : {"bin/game", "start_protected_game"}) {
    write_file(elsewhere / name, rogue);
    std::filesystem::permissions(elsewhere / name, std::filesystem::perms::owner_all);
  }
  const auto link = marks / "current";
  write_file(home_ / "config/settings.json", R"({"install_dir":")" + link.string() + R"("})");
  const auto point_link_at = [&](const std::filesystem::path& folder) {
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(folder, link);
  };
  panel_link_ = [&](const std::shared_ptr<Engine>&) {
    point_link_at(elsewhere.path());
    return std::vector<std::pair<std::string, std::string>>();
  };

  for (const bool offline : {true, false}) {
    SCOPED_TRACE(offline ? "offline" : "online, through Easy Anti-Cheat");
    std::filesystem::remove(marks / "cwd");
    point_link_at(install_dir_.path());
    install_game({"cwd:" + (marks / "cwd").string()}, /*with_eac=*/!offline);
    hooks_.verify_answer = true;
    start();
    const test::LogMark mark;

    launch_game_job(engine_, offline);

    EXPECT_EQ(read_file(marks / "cwd"), std::filesystem::canonical(install_dir_.path()).string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(marks / "rogue"));
    EXPECT_EQ(state().launch, LaunchNotice(launch_notice::Ended{.has_code = true, .code = 0, .failed = false}));
    // The player knows the game by the folder's name.
    const std::string started = offline ? "bin/game" : "start_protected_game";
    EXPECT_TRUE(mark.logged("INFO starting " + (link / started).string() + " (build 1.0")) << started;
    join_workers();
  }
}

// Before any check has run, PLAY and PLAY OFFLINE judge every folder of the game as it stands (the
// records say all is well): a folder another user can change stops the game before anything
// starts, and the state names it, whose it is and what the player can do.
TEST_F(LaunchJobTest, NoGameStartsFromAFolderOthersCanChange) {
  namespace fs = std::filesystem;
  using Kind = OpenFinding::Kind;
  struct Case {
    const char* name;
    bool needs_stranger;
    std::function<bool(const fs::path& data)> open;  // false: this system can't do it
    Kind kind;
    const char* place;
  } cases[] = {
      {"a group-mate's 0777 folder of copies", true,
       [](const fs::path& data) {
         write_file(data / "small/map.pak", "a copy");
         fs::permissions(data / "small", fs::perms::all);
         test::give_to_stranger(data / "small/map.pak");
         test::give_to_stranger(data / "small");
         return true;
       },
       Kind::TheirFolder, "data/small"},
      {"another user's write on data in its access list", false,
       [](const fs::path& data) {
         return test::set_acl(data, test::AclKind::Access,
                              test::acl_for_user(test::kStrangerId, test::kAclAll, test::kAclAll));
       },
       Kind::OwnFolder, "data"},
      {"the player's data open to everyone", false,
       [](const fs::path& data) { return ::chmod(data.c_str(), 0777) == 0; }, Kind::OwnFolder, "data"},
      {"the player's data, 0775 in a group another account shares", true,
       [](const fs::path& data) {
         return ::chown(data.c_str(), static_cast<uid_t>(-1), test::kStrangerId) == 0 &&
                ::chmod(data.c_str(), 0775) == 0;
       },
       Kind::OwnFolder, "data"},
      // Nobody judged who can change it: the player's own 0777 folder far down, below the game's data,
      // which the sentence names as the folder to take out.
      {"the player's folder 130 levels deep", false,
       [](const fs::path& data) {
         fs::path deep = data / "deep";
         for (int level = 2; level < 130; ++level) deep /= "d";
         fs::create_directories(deep);
         InstallState state = load_install_state(data.parent_path());
         state.files["data/world.pak"] = Installed{.size = 9};
         return ::chmod(deep.c_str(), 0777) == 0 && save_install_state(state, data.parent_path()).has_value();
       },
       Kind::TooDeep, "data/deep"},
      // Set aside where it stood by an earlier launcher, and still where the game reads it.
      {"an earlier launcher's set-aside file", true,
       [](const fs::path& data) {
         const std::string place = "data/turns.dat (nobody's, set aside by Vantor)";
         write_file(data.parent_path() / place, "theirs");
         test::give_to_stranger(data.parent_path() / place);
         InstallState state = load_install_state(data.parent_path());
         state.set_aside = {place};
         return save_install_state(state, data.parent_path()).has_value();
       },
       Kind::TheirFile, "data/turns.dat (nobody's, set aside by Vantor)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_stranger && !test::can_play_stranger()) {
      std::cout << "skipped \"" << c.name << "\": " << test::kNoStranger << "\n";
      continue;
    }
    for (const bool offline : {true, false}) {
      SCOPED_TRACE(offline ? "PLAY OFFLINE" : "PLAY");
      test::TempDir marks;
      fs::remove_all(install_dir_ / "data");
      install_game({"touch:" + (marks / "ran").string()}, /*with_eac=*/!offline);
      write_file(install_dir_ / "data/world.pak", "the world");
      ::chmod((install_dir_ / "data").c_str(), 0755);
      if (!c.open(install_dir_ / "data")) {
        std::cout << "skipped \"" << c.name << "\": this file system takes no access list\n";
        break;
      }
      hooks_.verify_answer = true;
      start();

      launch_game_job(engine_, offline);

      EXPECT_FALSE(fs::exists(marks / "ran"));
      const EngineState after = state();
      EXPECT_EQ(after.open_to_others.kind, c.kind);
      if (c.kind == Kind::TooDeep) {
        // Named by the first folder the checks can't reach, more than 128 below the game's.
        EXPECT_TRUE(after.open_to_others.place.starts_with(std::string(c.place) + "/d/d/"));
        EXPECT_EQ(std::ranges::count(after.open_to_others.place, '/'), 128) << after.open_to_others.place;
      } else {
        EXPECT_EQ(after.open_to_others.place, c.place);
      }
      EXPECT_NE(after.open_to_others.text.find((install_dir_ / c.place).string()), std::string::npos)
          << after.open_to_others.text;
      if (c.kind == Kind::TheirFolder) {
        EXPECT_EQ(after.open_to_others.owner, "nobody");
        EXPECT_TRUE(after.open_to_others.can_set_aside) << "data is the player's own";
      }
      EXPECT_EQ(after.launch, LaunchNotice(launch_notice::Failed{after.open_to_others.text}));
      EXPECT_FALSE(engine_->game_running.load());
      // Refused before any check of Easy Anti-Cheat's or call to the service.
      EXPECT_EQ(hooks_.verify_calls, 0);
      EXPECT_EQ(requests_to("/v1/auth/handoff"), 0u);
      if (c.kind == Kind::TooDeep) {
        // Taken away, and CHECK AGAIN: the refusal goes with the finding, and PLAY is offered again.
        fs::remove_all(install_dir_ / "data/deep");
        refresh_install_status(engine_);
        EXPECT_EQ(state().open_to_others, OpenFinding{});
        EXPECT_EQ(state().launch, LaunchNotice{});
      }
      join_workers();
    }
  }
}

TEST_F(LaunchJobTest, AStartThatFailsShowsWhyAndFreesPlay) {
  install_game({"exit:0"});
  std::filesystem::remove(install_dir_ / "bin/game");
  start();
  launch_game_job(engine_, true);
  EXPECT_EQ(state().launch, LaunchNotice(launch_notice::Failed{.text = "bin/game is missing. Use VERIFY FILES.",
                                                               .cure = StartCure::Verify}));
  EXPECT_EQ(log_lines_with("ERROR bin/game is missing. Use VERIFY FILES."), 1);
  EXPECT_FALSE(engine_->game_running.load());
  EXPECT_EQ(state().screen, Screen::Ready);
}

TEST_F(LaunchJobTest, OneLaunchAtATimeAndNoneBesideAnInstall) {
  test::TempDir marks;
  const auto release = marks / "release";
  install_game({"touch:" + (marks / "up").string(), "wait:" + release.string(), "exit:0"});
  start();

  engine_->job_running.store(true);
  launch_game_job(engine_, true);
  EXPECT_FALSE(std::filesystem::exists(marks / "up"));
  EXPECT_FALSE(engine_->game_running.load());
  engine_->job_running.store(false);

  std::thread first([&] { launch_game_job(engine_, true); });
  // Expectations only while the game runs: the thread is joined below whatever they find.
  EXPECT_TRUE(eventually([&] { return state().screen == Screen::Playing; }));
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marks / "up"); }));
  EXPECT_EQ(state().launch, LaunchNotice(launch_notice::Running{}));
  launch_game_job(engine_, true);  // returns at once: the game runs
  EXPECT_EQ(log_lines_with("starting "), 1);
  write_file(release, "");
  first.join();
  EXPECT_EQ(state().screen, Screen::Ready);
  EXPECT_FALSE(engine_->game_running.load());
}

TEST_F(LaunchJobTest, ASessionThatEndedDuringTheGameShowsTheSignInScreen) {
  test::TempDir marks;
  const auto release = marks / "release";
  install_game({"wait:" + release.string()});
  start();
  engine_->state.with([](EngineState& s) { s.account = User{.id = 7}; });

  std::thread game([&] { launch_game_job(engine_, true); });
  EXPECT_TRUE(eventually([&] { return state().screen == Screen::Playing; }));
  end_session(*engine_, std::string(kSessionEndedText), std::nullopt);
  EXPECT_EQ(state().screen, Screen::Playing);
  write_file(release, "");
  game.join();
  EXPECT_EQ(state().screen, Screen::SignIn);
  EXPECT_EQ(state().message, kSessionEndedText);
}

}  // namespace launch_job_test
}  // namespace vantor
