/*
 * Checks launch_game and its neighbours using the program named by VANTOR_FAKE_GAME, copied into a
 * temporary install folder. FakeInstall builds a Ready install state whose start file is that
 * program. Its launch() holds the install folder as the launch job does before calling
 * launch_game, so each test gets either a running Process or a StartRefusal. The program's
 * launch_args, such as env:, cwd:, args:, out:, touch:, wait: and exit:, tell it what to record or
 * do. The tests then read back those files, the game log and the launcher log.
 */
#include "core/game/game_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/log.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vantor {
namespace game_start_test {

using test::eventually;
using test::read_file;
using test::TempDir;
using test::write_file;

// Every FakeInstall copies this one program, so the start file and the bootstrapper are the same
// binary.
const std::filesystem::path kFakeGame = VANTOR_FAKE_GAME;

// An install folder whose start file is the fake game, and optionally a bootstrapper that is
// the fake game too.
struct FakeInstall {
  // start_name's parent folders are made first, so names such as bin/game work. Each copied
  // program gets an entry in state.files, and the case "bootstrapper recorded but gone" shows that
  // a listed program which is absent is refused.
  explicit FakeInstall(std::string start_name = "bin/game", bool with_bootstrapper = false) {
    std::filesystem::create_directories(folder() / std::filesystem::path(start_name).parent_path());
    std::filesystem::copy_file(kFakeGame, folder() / start_name);
    state.status = InstallStatus::Ready;
    state.version = "1.4.2";
    // launch is relative to the install folder.
    state.launch = start_name;
    state.files[start_name] = {};
    if (with_bootstrapper) {
      std::filesystem::copy_file(kFakeGame, folder() / "start_protected_game");
      state.files["start_protected_game"] = {};
    }
  }

  // The install is a Vantor subfolder of dir, so tests can put files beside it in dir that lie
  // outside the install.
  std::filesystem::path folder() const { return dir / "Vantor"; }

  // api_base ends in a slash that the game's environment shows removed. extra_env carries the
  // voice variables, which must reach the game unchanged.
  GameStart start(bool offline = false) const {
    return {.state = state,
            .api_base = "https://api.example/",
            .offline = offline,
            .game_log = dir / "logs" / "game.log",
            .extra_env = {{"VANTOR_VOICE_IPC", "127.0.0.1:5000"}, {"VANTOR_VOICE_TOKEN", "t"}}};
  }

  // Holds the install folder as the launch job does and starts the game from it.
  [[nodiscard]] std::expected<platform::Process, StartRefusal> launch(bool offline = false) const {
    // Failing to hold the folder becomes a StartRefusal, so callers see one error type.
    auto held = platform::hold_private_folder(folder());
    if (!held) return std::unexpected(StartRefusal{"the install folder couldn't be held"});
    return launch_game(*held, start(offline));
  }

  TempDir dir;
  InstallState state;
};

// Starts the install, waits for the process to end and returns its description, e.g. "exit code:
// 0". After a failed start it returns an empty string.
std::string run_to_end(const FakeInstall& install, bool offline = false) {
  auto process = install.launch(offline);
  EXPECT_TRUE(process.has_value()) << (process ? "" : process.error().text);
  if (!process) return {};
  auto status = process->wait();
  EXPECT_TRUE(status.has_value());
  return status->describe();
}

// Each case changes one thing in an otherwise startable install. cure is StartCure::Verify unless
// the case gives StartCure::PlayAgain, as the two cases do where the build has no usable start
// file.
TEST(LaunchGame, RefusesWhatCantBeStarted) {
  struct Case {
    const char* name;
    std::function<void(FakeInstall&)> arrange;
    std::string error;
    StartCure cure = StartCure::Verify;
  } cases[] = {
      {"updating", [](FakeInstall& i) { i.state.status = InstallStatus::Updating; },
       "The game isn't completely installed."},
      {"no version", [](FakeInstall& i) { i.state.version.clear(); }, "The game isn't completely installed."},
      {"no start file", [](FakeInstall& i) { i.state.launch.reset(); }, "This build has no start file for this system.",
       StartCure::PlayAgain},
      {"start file outside", [](FakeInstall& i) { i.state.launch = "../game"; },
       "This build has no start file for this system.", StartCure::PlayAgain},
      {"start file missing", [](FakeInstall& i) { std::filesystem::remove(i.folder() / "bin/game"); },
       "bin/game is missing. Use VERIFY FILES."},
      {"start file is a folder",
       [](FakeInstall& i) {
         // A folder at the start file's path counts as missing and gets the same text.
         std::filesystem::remove(i.folder() / "bin/game");
         std::filesystem::create_directory(i.folder() / "bin/game");
       },
       "bin/game is missing. Use VERIFY FILES."},
      {"bootstrapper recorded but gone", [](FakeInstall& i) { i.state.files["start_protected_game"] = {}; },
       "start_protected_game is missing. Use VERIFY FILES."},
      // A link can lead to any program: the sentence names it and the check that replaces it.
      {"start file a link to a copy of it",
       [](FakeInstall& i) {
         // The link's target is an identical copy, so only the link itself is refused, not the
         // program's content.
         std::filesystem::rename(i.folder() / "bin/game", i.dir / "game");
         std::filesystem::create_symlink(i.dir / "game", i.folder() / "bin/game");
       },
       "bin/game is a link, so the launcher won't start the game with it: a link can lead anywhere. VERIFY FILES "
       "replaces it with the game's own file."},
      {"its folder a link to a copy of it",
       [](FakeInstall& i) {
         // A link in the folders between the install folder and the start file is refused too, and
         // the text names the linked folder.
         std::filesystem::rename(i.folder() / "bin", i.dir / "bin");
         std::filesystem::create_directory_symlink(i.dir / "bin", i.folder() / "bin");
       },
       "bin is a link, so the launcher won't start the game with bin/game behind it: a link can lead anywhere. "
       "VERIFY FILES replaces it with the game's own folder."},
      {"bootstrapper a link",
       [](FakeInstall& i) {
         i.state.files["start_protected_game"] = {};
         std::filesystem::create_symlink(i.folder() / "bin/game", i.folder() / "start_protected_game");
       },
       "start_protected_game is a link, so the launcher won't start the game with it: a link can lead anywhere. "
       "VERIFY FILES replaces it with the game's own file."},
  };
  // A fresh install for each case keeps one case's change from reaching the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInstall install;
    c.arrange(install);
    auto process = install.launch();
    ASSERT_FALSE(process.has_value());
    EXPECT_EQ(process.error(), (StartRefusal{c.error, c.cure}));
  }
}

// Whoever may change the program the player starts could run anything as the player: the start
// file, the folders between it and the install folder, and the bootstrapper are judged before the
// start, through the held install folder.
TEST(LaunchGame, RefusesAProgramOthersMayChange) {
  struct Case {
    const char* name;
    const char* changed;  // what others may write, below the install folder
    bool with_bootstrapper;
    bool offline;
  } cases[] = {
      {"start file others may write", "bin/game", false, false},
      {"its folder others may write", "bin", false, false},
      {"start file others may write, offline", "bin/game", false, true},
      {"bootstrapper others may write", "start_protected_game", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the bootstrapper case adds start_protected_game. That case starts online, so the
    // bootstrapper is the program judged.
    FakeInstall install("bin/game", c.with_bootstrapper);
    const std::filesystem::path changed = install.folder() / c.changed;
    struct stat st {};
    // Only S_IWOTH is added. Masking with 07777 keeps the existing permission, setuid, setgid and
    // sticky bits and drops the file type bits.
    ASSERT_EQ(::stat(changed.c_str(), &st), 0);
    ASSERT_EQ(::chmod(changed.c_str(), (st.st_mode & 07777) | S_IWOTH), 0);
    // The text names the writable path and then the program that would start. In the bin folder
    // case that program is bin/game.
    const std::string listed = c.with_bootstrapper ? "start_protected_game" : "bin/game";
    auto process = install.launch(c.offline);
    ASSERT_FALSE(process.has_value());
    EXPECT_EQ(process.error().text, "Other users of this computer can change " + changed.string() +
                                        ", so the launcher won't start " + listed + ". Use VERIFY FILES.");
  }
  // The same install started once the modes are the owner's again.
  FakeInstall install;
  // A fresh install with unchanged modes starts and exits 0, so the refusals above came from the
  // added write bit.
  EXPECT_EQ(run_to_end(install, /*offline=*/true), "exit code: 0");
}

TEST(LaunchGame, GivesTheGameItsArgumentsFolderAndEnvironment) {
  FakeInstall install;
  // Each argument names a file the game writes: its environment, its working folder and its own
  // arguments.
  install.state.launch_args = {"env:" + (install.dir / "env").string(), "cwd:" + (install.dir / "cwd").string(),
                               "args:" + (install.dir / "args").string()};
  // Both modes pass the same variables, except that offline adds VANTOR_OFFLINE=1 just before
  // VANTOR_LOG_FILE.
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "online");
    EXPECT_EQ(run_to_end(install, offline), "exit code: 0");
    const std::string log_file = "VANTOR_LOG_FILE=" + (install.dir / "logs" / "game.log").string() + "\n";
    // VANTOR_API has lost api_base's trailing slash, and VANTOR_LOG_FILE points at the game_log
    // given in start().
    EXPECT_EQ(read_file(install.dir / "env"),
              "VANTOR_API=https://api.example\nVANTOR_LAUNCHER=1\nVANTOR_VOICE_IPC=127.0.0.1:5000\n"
              "VANTOR_VOICE_TOKEN=t\n" +
                  std::string(offline ? "VANTOR_OFFLINE=1\n" : "") + log_file);
    // The game runs from the install folder, not from the bin folder that holds the start file.
    EXPECT_EQ(read_file(install.dir / "cwd"), install.folder().string() + "\n");
  }
  const std::string args = read_file(install.dir / "args");
  // The first argument is the start file's full path; the args file holds what the second, offline
  // run wrote.
  EXPECT_TRUE(args.starts_with((install.folder() / "bin/game").string() + "\n")) << args;
}

// The bootstrapper is used only online, and not for a start file ending in .exe in any letter
// case, so Game.EXE starts directly even online.
TEST(LaunchGame, StartsTheBootstrapperOnlyOnline) {
  struct Case {
    const char* name;
    std::string start_name;
    bool offline;
    bool through_eac;
  } cases[] = {
      {"online", "game.sh", false, true},
      {"offline", "game.sh", true, false},
      {"exe name wants the .exe bootstrapper", "Game.EXE", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInstall install(c.start_name, /*with_bootstrapper=*/true);
    install.state.launch_args = {"args:" + (install.dir / "args").string()};
    // The exit status isn't checked here, only what the game recorded and what the launcher
    // logged.
    run_to_end(install, c.offline);
    const auto expected_program =
        c.through_eac ? install.folder() / "start_protected_game" : install.folder() / c.start_name;
    EXPECT_TRUE(read_file(install.dir / "args").starts_with(expected_program.string() + "\n"));
    // The launcher log line names the program started and the build version, adding offline and
    // Easy Anti-Cheat only when they apply.
    const std::string line = "starting " + expected_program.string() + " (build 1.4.2" +
                             (c.offline ? ", offline" : "") + (c.through_eac ? ", through Easy Anti-Cheat" : "") + ")";
    EXPECT_NE(read_log_tail(1 << 20).find(line), std::string::npos) << line;
  }
}

TEST(LaunchGame, CopiesTheOutputIntoTheGameLog) {
  // Once registered, the secret must show in the game log only as [redacted].
  register_secret("planted-token-123456");
  FakeInstall install;
  const auto log = install.dir / "logs" / "game.log";
  write_file(log, "previous run\n");
  // The game writes colour escapes and a carriage return, a secret on stderr, a 20000-byte run
  // without a line break and then a line feed, and exits with 3.
  install.state.launch_args = {"out:\\e[32mready\\e[0m\\r\\n", "err:token planted-token-123456\\n", "bulk:20000",
                               "out:\\n", "exit:3"};
  EXPECT_EQ(run_to_end(install), "exit code: 3");
  // Escapes and the carriage return are stripped, and the 20000-byte run is cut into a 16384-byte
  // line and a 3616-byte line.
  const std::string expected =
      "ready\ntoken [redacted]\n" + std::string(16384, 'x') + "\n" + std::string(20000 - 16384, 'x') + "\n";
  // The capture threads end when they have read the last of the output.
  EXPECT_TRUE(eventually([&] { return read_file(log).size() == expected.size(); }));
  const std::string written = read_file(log);
  EXPECT_NE(written.find("ready\n"), std::string::npos);
  EXPECT_NE(written.find("token [redacted]\n"), std::string::npos);
  EXPECT_EQ(written.find("planted-token"), std::string::npos);
  // Starting the game moved the previous log to game.log.1 before any output was written.
  EXPECT_EQ(read_file(install.dir / "logs" / "game.log.1"), "previous run\n");
}

// game_is_running is false when the state has no start file or names one that isn't there. It is
// true while the started program runs.
TEST(GameIsRunning, LooksAtTheStartFile) {
  FakeInstall install;
  EXPECT_FALSE(game_is_running(install.folder(), install.state));
  InstallState no_start = install.state;
  no_start.launch.reset();
  EXPECT_FALSE(game_is_running(install.folder(), no_start));
  InstallState missing = install.state;
  missing.launch = "bin/other";
  EXPECT_FALSE(game_is_running(install.folder(), missing));

  const auto release = install.dir / "release";
  // touch: marks that the game is up, and wait: keeps it running until the release file exists.
  install.state.launch_args = {"touch:" + (install.dir / "up").string(), "wait:" + release.string()};
  auto process = install.launch();
  ASSERT_TRUE(process.has_value());
  // Waiting for the touched file makes sure the process is running before the check.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(install.dir / "up"); }));
  EXPECT_TRUE(game_is_running(install.folder(), install.state));
  write_file(release, "");
  // Once the process has been waited for, the game no longer counts as running.
  ASSERT_TRUE(process->wait().has_value());
  EXPECT_FALSE(game_is_running(install.folder(), install.state));
}

// open_folder reports NotThere for a plain file and for a missing path.
TEST(OpenFolder, StartsNothingForAFileOrAMissingFolder) {
  TempDir dir;
  write_file(dir / "file", "x");
  EXPECT_EQ(open_folder(dir / "file"), FolderShown::NotThere);
  EXPECT_EQ(open_folder(dir / "missing"), FolderShown::NotThere);
  EXPECT_FALSE(open_with_explorer("--help"));
}

}  // namespace game_start_test
}  // namespace vantor
