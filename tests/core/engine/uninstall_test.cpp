/*
 * Tests the engine's uninstall job and the summary it shows beforehand, using a scoped home and a
 * real install folder on disk. The fixture writes a launcher executable and every kind of
 * shortcut. `start()` builds an engine whose Easy Anti-Cheat check and removal step are lambdas
 * that read the fixture's fields, so each test chooses whether the service is installed and how
 * the elevated step answers. `install_game` writes the game files, their hashes in the install
 * state and a kept file list signed with the built-in test key, so the uninstall can tell the
 * game's files from the player's. The tests cover what is removed and listed as kept, refusals
 * that remove nothing, interrupted folder moves, a lost game folder and removing the launcher's
 * own files.
 */
#include "core/engine/uninstall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/engine/engine.h"
#include "core/engine/folder_jobs.h"
#include "core/engine/launch_checks.h"
#include "core/engine/session.h"
#include "core/engine/two_factor.h"
#include "core/files/signed.h"
#include "core/files/verify.h"
#include "core/install/known_game_folder.h"
#include "core/launcher/keychain.h"
#include "core/launcher/removal.h"
#include "core/launcher/shortcuts.h"
#include "support/engine_fixture.h"
#include "support/eventually.h"
#include "support/installed_game.h"
#include "support/scoped_home.h"
#include "support/signing.h"

namespace vantor {
namespace uninstall_test {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Hashes the content's raw bytes with the same hasher the launcher uses, so the install state and
// the signed list agree with the files on disk.
std::string sha256_of(const std::string& content) {
  FileHasher hasher;
  file_hasher_update(hasher, std::as_bytes(std::span(content.data(), content.size())));
  return file_hasher_finish(hasher).sha256;
}

// `symlink_status` counts a dangling link as present, so the function returns true only when
// nothing at all is left at the path.
bool gone(const fs::path& path) {
  return !fs::exists(fs::symlink_status(path));
}

// These are the kept-list lines that appear when the player leaves the service or the sign-in in
// place.
constexpr const char* kEacKept = "Easy Anti-Cheat's service (you chose to keep it)";
constexpr const char* kSignInKept = "Your saved sign-in (you chose to keep it)";

class UninstallTest : public test::EngineTest {
 protected:
  // The executable and all shortcuts exist before each test, so their removal, or survival, can be
  // checked.
  UninstallTest() {
    write_file(exe_, "the launcher");
    for (ShortcutKind kind : kAllShortcutKinds) set_shortcut(kind, true, exe_);
  }

  // The engine, with the test's program path, trusted keys and Easy Anti-Cheat hooks; the test's
  // install folder is the launcher's default unless the player `chose` it.
  enum class Folder { Default, Chosen };
  // Rewrites the settings file to point at the test's install folder on every call. A second call
  // replaces `engine_`, and the returned reference is to that member.
  std::shared_ptr<Engine>& start(Folder folder = Folder::Default) {
    write_file(home_ / "config/settings.json", R"({"install_dir":")" + install_dir_.path().string() + R"("})");
    LauncherEnv env = make_env();
    // Without a default folder, the settings' `install_dir` counts as a folder the player chose.
    if (folder == Folder::Chosen) env.default_install_dir.clear();
    env.exe_path = exe_;
    env.trusted_keys = built_in_trusted_keys();
    // The check ignores its arguments and returns `eac_installed`, which can also carry an error
    // string.
    env.platform.eac_verify = [this](MatchedFile, std::string_view) -> std::expected<bool, std::string> {
      return eac_installed;
    };
    // Each run of the elevated step is counted in `eac_steps` and answers with `eac_answer`.
    env.platform.eac_uninstall = [this](const EacSetup&, std::string_view) {
      ++eac_steps;
      return eac_answer;
    };
    engine_ = new_engine(std::move(env), {.clock = &clock_, .tasks = tasks_});
    return engine_;
  }

  // An installed game whose kept file list is signed with the built-in test key, with Easy
  // Anti-Cheat's folder when asked.
  void install_game(bool with_eac) {
    // Two game files, plus two for Easy Anti-Cheat when asked, so an install with it has the 4
    // files the tests expect.
    test::GameFiles files = {{"bin/game", "game"}, {"data/world.pak", "world"}};
    if (with_eac) {
      files.push_back({"EasyAntiCheat/Settings.json", R"({"productid":"0123456789abcdef0123456789abcdef"})"});
      files.push_back({std::string(kEacSetupPath), "setup"});
    }
    InstallState state = test::write_installed_game(install_dir_.path(), files);
    json::Value listed = json::Value::array();
    for (const auto& [path, content] : files) {
      // The hashes are filled in after `write_installed_game`, so each file's entry in the state
      // matches its content.
      state.files[path].sha256 = sha256_of(content);
      listed.push_back({{"path", path}, {"size", content.size()}, {"sha256", sha256_of(content)}});
    }
    ASSERT_TRUE(save_install_state(state, install_dir_.path()).has_value());
    // The signature is made over this exact string, so the list written and the list signed must
    // be the same bytes.
    const std::string list = json::dump_compact({{"format", 1},
                                                 {"channel", "live"},
                                                 {"version", "1.0"},
                                                 {"created_at", 1700000000},
                                                 {"base_url", "https://dl.example/"},
                                                 {"files", listed}});
    ASSERT_TRUE(write_kept_file_list(install_dir_.path(), list, test::TestSigner::built_in(1).sign_base64(list)));
  }

  [[nodiscard]] UninstallState uninstall_state() { return snapshot(*engine_).uninstall; }
  // Returns a marker line instead of throwing when the uninstall isn't done, so a failed
  // comparison shows the state it was in.
  [[nodiscard]] std::vector<std::string> kept() {
    const EngineState state = snapshot(*engine_);
    auto* done = std::get_if<uninstall_state::Done>(&state.uninstall);
    return done ? done->kept : std::vector<std::string>{"(not done)"};
  }
  [[nodiscard]] std::string stopped_text() {
    const EngineState state = snapshot(*engine_);
    auto* stopped = std::get_if<uninstall_state::Stopped>(&state.uninstall);
    return stopped ? stopped->text : "(not stopped)";
  }

  test::ScopedHome user_;
  fs::path exe_ = user_.root() / "bin" / "vantor-launcher";
  // By default the service is installed and its removal succeeds; `RefusalsRemoveNothing` changes
  // `eac_answer` and resets both fields after each case.
  std::expected<bool, std::string> eac_installed = true;
  StepOutcome eac_answer = StepOutcome::done();
  int eac_steps = 0;
};

TEST_F(UninstallTest, RemovesTheGameAndShortcutsAndListsWhatStays) {
  install_game(/*with_eac=*/true);
  write_file(install_dir_ / "screenshots" / "mine.png", "mine");
  fs::create_directories(user_.config() / "Vantor");
  store_token("refresh-kept");
  auto& engine = start();
  const UninstallSummary summary = uninstall_summary(*engine);
  // 4 files are counted: 2 game files and 2 Easy Anti-Cheat files.
  EXPECT_EQ(summary.files, 4u);
  EXPECT_TRUE(summary.has_eac);
  EXPECT_TRUE(summary.has_saved_sign_in);

  uninstall_job(engine, {.remove_eac_service = false, .forget_sign_in = false});
  const std::string folder = install_dir_.path().string();
  // The service and the sign-in are listed first because they were left by choice. Then come the
  // player's screenshot, counted as a file the launcher didn't put there, and the game settings
  // folder.
  EXPECT_EQ(kept(), (std::vector<std::string>{kEacKept, kSignInKept,
                                              "1 file of yours in " + folder + " that the launcher didn't put there",
                                              "Your game settings in " + (user_.config() / "Vantor").string()}));
  // The service was kept, so the elevated step never ran.
  EXPECT_EQ(eac_steps, 0);
  EXPECT_TRUE(gone(install_dir_ / "bin"));
  EXPECT_TRUE(gone(launcher_folder(install_dir_.path())));
  EXPECT_EQ(read_file(install_dir_ / "screenshots" / "mine.png"), "mine");
  EXPECT_TRUE(gone(user_.home() / "Desktop" / "Vantor.desktop"));
  EXPECT_TRUE(gone(user_.data() / "applications" / "Vantor.desktop"));
  EXPECT_TRUE(gone(user_.config() / "autostart" / "Vantor.desktop"));
  EXPECT_EQ(stored_token(), "refresh-kept");
  EXPECT_FALSE(snapshot(*engine).installed);
  EXPECT_EQ(log_lines_with("uninstall: 4 game files removed, 0 couldn't be, 1 other files left in " + folder), 1);

  // The game can't start now, and a second uninstall does nothing.
  EXPECT_TRUE(engine->game_running.load());
  uninstall_job(engine, {.remove_eac_service = true, .forget_sign_in = true});
  EXPECT_EQ(log_lines_with("uninstall: started"), 1);
  EXPECT_EQ(stored_token(), "refresh-kept");
}

TEST_F(UninstallTest, ForgettingTheSignInWorksWithTheServiceDown) {
  install_game(/*with_eac=*/false);
  store_token("refresh-to-forget");
  auto& engine = start();
  engine->env.game_entry.set("game-sign-in");
  Keychain::entry(engine->env.game_entry, "device-token:rook", std::nullopt).set("device-1");
  trusted_device_entry(engine->env).set("[]");
  // The sign-out request fails, but the uninstall still forgets the sign-in locally.
  service_.answer_json("POST", "/v1/auth/logout", 503, {{"error", "maintenance"}});
  EXPECT_TRUE(uninstall_summary(*engine).has_saved_sign_in);

  uninstall_job(engine, {.remove_eac_service = true, .forget_sign_in = true});
  EXPECT_EQ(kept(), std::vector<std::string>{});
  EXPECT_EQ(stored_token(), std::nullopt);
  EXPECT_EQ(engine->env.game_entry.get(), std::nullopt);
  // The game's keychain entry, the device token and the trusted-device list are all gone, not just
  // the refresh token.
  EXPECT_FALSE(has_saved_device_token(engine->env));
  EXPECT_EQ(requests_to("/v1/auth/logout"), 1u);
  EXPECT_EQ(log_lines_with("WARN the server didn't confirm the sign-out: "), 1);
  EXPECT_EQ(snapshot(*engine).screen, Screen::SignIn);
  EXPECT_FALSE(uninstall_summary(*engine).has_saved_sign_in);
}

TEST_F(UninstallTest, RefusalsRemoveNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;
    bool game_flag_after;
    int steps = 0;
  };
  // This advice is appended only to the damaged-setup sentence.
  const std::string advice =
      " Nothing was removed. Use VERIFY FILES and uninstall again, or untick Easy Anti-Cheat's service to leave it "
      "on this PC.";
  // Only `declined` and `step_failed` reach the elevated step, so they expect 1 step. Only the
  // running-game case leaves `game_running` set.
  const Case cases[] = {
      {"job_running", [this] { engine_->job_running.store(true); },
       "A download or a file check is running. Cancel it or let it finish, then uninstall.", false},
      {"game_running", [this] { engine_->game_running.store(true); },
       "Vantor is running. Close the game, then uninstall.", true},
      {"declined", [this] { eac_answer = StepOutcome::declined(); },
       "You refused the system's question, so Easy Anti-Cheat's service is still there. Nothing was removed. "
       "Uninstall again and allow it, or untick Easy Anti-Cheat's service to leave it on this PC.",
       false, 1},
      {"step_failed", [this] { eac_answer = StepOutcome::failed("exit code 5"); },
       "Easy Anti-Cheat's service couldn't be removed (exit code 5). Nothing was removed. Try again, or untick Easy "
       "Anti-Cheat's service to leave it on this PC.",
       false, 1},
      {"damaged_setup", [this] { write_file(install_dir_.path() / kEacSetupPath, "setuq"); },
       "EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe is damaged: it isn't the file this build was published with, so "
       "it was not started." +
           advice,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reinstalls and restarts, so every refusal starts from a full install with the
    // token and shortcuts in place.
    install_game(/*with_eac=*/true);
    store_token("refresh");
    auto& engine = start();
    c.arrange();
    uninstall_job(engine, {.remove_eac_service = true, .forget_sign_in = true});
    EXPECT_EQ(stopped_text(), c.text);
    EXPECT_EQ(engine->game_running.load(), c.game_flag_after);
    EXPECT_EQ(eac_steps, c.steps);
    // All 4 files are still recorded and on disk, along with the token and a shortcut: nothing was
    // removed.
    EXPECT_EQ(load_install_state(install_dir_.path()).files.size(), 4u);
    EXPECT_TRUE(fs::exists(install_dir_ / "bin" / "game"));
    EXPECT_EQ(stored_token(), "refresh");
    EXPECT_TRUE(fs::exists(user_.home() / "Desktop" / "Vantor.desktop"));
    // The fixture lives across the loop, so the hook fields go back to their defaults for the next
    // case.
    eac_steps = 0;
    eac_answer = StepOutcome::done();
  }
}

// A move cut short, then a drive out at the next start. Where the game is whole in the folder the
// launcher points at (the other folder is out), the uninstall removes it and gives the move up,
// naming the folder out of reach: no later start waits for a folder that no longer holds the game.
// Where part of it is out of reach (the new folder is out after the commit), it removes nothing.
TEST_F(UninstallTest, AMoveThatWaitsIsGivenUpWithTheGameOrStopsIt) {
  struct Killed {};
  struct Case {
    const char* name;
    MoveStep cut;  // the move is killed the first time it reaches this step
    bool old_out;  // else the new folder's drive is out
    bool removed;  // else the uninstall stops
  };
  // The new folder is on a drive that goes out whole: its folder can't be reached.
  const fs::path drive = home_ / "drive";
  const fs::path target = drive / "Vantor";
  const fs::path record = home_ / "data" / "move.json";
  // The same commit step gives opposite outcomes: with the old folder out, the game is whole in
  // the new one, but with the new drive out, the game is split.
  for (const Case& c : {Case{"committed, old folder out", MoveStep::Committed, true, true},
                        Case{"committed, new folder out", MoveStep::Committed, false, false},
                        Case{"moving, new folder out", MoveStep::FileMoved, false, true}}) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(drive, ec);
    fs::create_directories(drive);
    install_game(/*with_eac=*/false);
    FolderMoveHooks hooks;
    // Renames fail as across drives, so the move can't finish with a single rename.
    hooks.mover.rename = [](const fs::path&, const fs::path&) {
      return std::make_error_code(std::errc::cross_device_link);
    };
    // Throwing at the chosen step leaves the move as a killed process would, with its record still
    // on disk.
    hooks.step = [&](MoveStep step) {
      if (step == c.cut) throw Killed{};
    };
    EXPECT_THROW((void)change_install_folder(*start(), target, hooks), Killed);
    // `out` is the folder the launcher can't reach, `unplugged` is what gets renamed away (the old
    // folder itself, or the whole drive for the new one) and `game` is where the whole game sits.
    const fs::path out = c.old_out ? install_dir_.path() : target;
    const fs::path unplugged = c.old_out ? out : drive;
    const fs::path game = c.old_out ? target : install_dir_.path();
    fs::rename(unplugged, unplugged.string() + ".away");

    auto& engine = start();
    // The new engine reads the move record before the uninstall runs.
    settle_interrupted_move(*engine);
    uninstall_job(engine, {});
    // Anything created at the unplugged path during the uninstall is removed before the original
    // is put back.
    fs::remove_all(unplugged, ec);
    fs::rename(unplugged.string() + ".away", unplugged);
    if (c.removed) {
      EXPECT_EQ(kept(), (std::vector<std::string>{"Whatever a move of the game left in " + out.string() +
                                                  ", which the launcher couldn't reach"}));
      EXPECT_TRUE(gone(game / "bin"));
      EXPECT_FALSE(fs::exists(record));
    } else {
      EXPECT_EQ(stopped_text(), "Some or all of the game's files are in " + target.string() +
                                    ", which the launcher can't use now, so nothing was removed. Connect it and start "
                                    "the launcher again, or choose IT\u2019S GONE on the PLAY page, then uninstall.");
      EXPECT_TRUE(fs::exists(install_dir_ / "bin" / "game"));
      EXPECT_TRUE(fs::exists(target / "bin" / "game"));
      EXPECT_TRUE(fs::exists(record));
    }
    // Whatever the next start finds, it waits for nothing the uninstall removed.
    auto& next = start();
    settle_interrupted_move(*next);
    EXPECT_EQ(snapshot(*next).move_wait.has_value(), false);
    // The record is removed so the next case starts without one.
    fs::remove(record, ec);
  }
}

// The folder the launcher points at held the game and is lost now (its drive out: nothing at its
// name, or the empty mount point): the game may be on that drive, so the uninstall removes nothing
// and says why, before it is asked and when it is, and the launcher still knows the folder, so the
// drive back is the game again. A drive pulled while the launcher runs: the PLAY page learns it from
// the periodic refresh or from the refusal, whichever comes first, and so offers the way out the
// refusal names beside it.
TEST_F(UninstallTest, AGameFolderThatIsLostRemovesNothingAndStaysKnown) {
  const fs::path folder = install_dir_.path();
  const fs::path away = folder.string() + ".away";
  const std::string advice =
      ", so nothing was removed: the game may be on a drive that isn't connected, and would stay there. Connect the "
      "drive, then uninstall. If the game is gone for good, choose another folder with CHANGE beside the install "
      "folder first.";
  const struct {
    const char* name;
    bool mount_point_left;
    std::string text;
    GameFolderFinding found;
    // With `remembered` false, no memory file exists, so the launcher has nothing to compare the
    // empty mount point with and reports `CantTell`.
    bool remembered = true;  // false: an earlier launcher's install, which left no memory of its folder
  } cases[] = {
      {"nothing at its name", false, "Vantor was installed in " + folder.string() + ", which isn't there now" + advice,
       GameFolderFinding::Missing},
      {"the empty mount point", true,
       "Vantor was installed in " + folder.string() + ", but the folder there now isn't the one that held it" + advice,
       GameFolderFinding::Different},
      {"a chosen folder an earlier launcher installed in, nothing at its name", false,
       "Vantor was installed in " + folder.string() + ", which isn't there now" + advice, GameFolderFinding::Missing,
       false},
      {"a chosen folder an earlier launcher installed in, its empty mount point", true,
       "Vantor's folder is " + folder.string() + ", which is empty now" + advice, GameFolderFinding::CantTell, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_game(/*with_eac=*/true);
    store_token("refresh");
    auto& engine = start(c.remembered ? Folder::Default : Folder::Chosen);
    const fs::path memory = engine->env.dirs.game_folder_file();
    if (c.remembered) {
      ASSERT_TRUE(remember_game_folder(memory, folder));
    } else {
      forget_game_folder(memory);
    }
    const std::string remembered = c.remembered ? read_file(memory) : std::string();
    // Renaming the folder away acts as a pulled drive; the optional empty folder acts as the mount
    // point left behind.
    fs::rename(folder, away);
    if (c.mount_point_left) fs::create_directory(folder);
    const auto shown = [&] { return snapshot(*engine).game_folder; };
    // The state doesn't notice the loss before anything checks the folder.
    ASSERT_FALSE(game_folder_lost(shown()));
    periodic_refresh_task(engine);
    EXPECT_EQ(shown(), c.found) << "the periodic refresh";
    // Resetting the finding to `Same` shows that the refusal below sets it again by itself,
    // without the refresh.
    engine->state.with([](EngineState& s) { s.game_folder = GameFolderFinding::Same; });

    // Log lines pile up across the loop's cases, so the count is taken as a difference.
    const auto logged_before = log_lines_with("WARN uninstall refused: " + c.text);
    EXPECT_EQ(uninstall_summary(*engine).refused, c.text);
    EXPECT_EQ(shown(), c.found) << "the refusal";
    uninstall_job(engine, {.remove_eac_service = true, .forget_sign_in = true});
    EXPECT_EQ(stopped_text(), c.text);
    EXPECT_FALSE(engine->game_running.load());
    EXPECT_EQ(eac_steps, 0);
    EXPECT_EQ(stored_token(), "refresh");
    EXPECT_TRUE(fs::exists(user_.home() / "Desktop" / "Vantor.desktop"));
    // The memory file is unchanged, or still absent, so the folder remains known when the drive
    // returns.
    EXPECT_EQ(fs::exists(memory) ? read_file(memory) : std::string(), remembered);
    EXPECT_EQ(log_lines_with("WARN uninstall refused: " + c.text) - logged_before, 1);

    // The drive back: the same game, all of it, and nothing refuses now.
    fs::remove(folder);
    fs::rename(away, folder);
    if (c.remembered) {
      EXPECT_EQ(find_known_game_folder(memory, folder), GameFolderFinding::Same);
    }
    EXPECT_EQ(load_install_state(folder).files.size(), 4u);
    // With the folder back, the summary has no refusal.
    EXPECT_EQ(uninstall_summary(*engine).refused, "");
    // The notice is cleared so the next case starts without it.
    clear_uninstall_notice(*engine);
  }
}

TEST_F(UninstallTest, AServiceThatIsNotInstalledSkipsTheElevatedStep) {
  install_game(/*with_eac=*/true);
  eac_installed = false;
  auto& engine = start();
  // When the check reports no service, the elevated step is skipped even though its removal was
  // asked for, and nothing is listed as kept.
  uninstall_job(engine, {.remove_eac_service = true, .forget_sign_in = false});
  EXPECT_EQ(kept(), std::vector<std::string>{});
  EXPECT_EQ(eac_steps, 0);
  EXPECT_EQ(log_lines_with("Easy Anti-Cheat's service isn't installed for Vantor; nothing to remove there"), 1);
  EXPECT_TRUE(gone(install_dir_ / "bin"));
}

TEST_F(UninstallTest, ShortcutsStayWhenAskedTo) {
  install_game(/*with_eac=*/false);
  // With this variable set, the shortcuts stay, and the uninstall still ends in `Done`.
  user_.set("VANTOR_LAUNCHER_NO_SHORTCUTS", "1");
  auto& engine = start();
  uninstall_job(engine, {});
  EXPECT_TRUE(std::holds_alternative<uninstall_state::Done>(uninstall_state()));
  EXPECT_TRUE(fs::exists(user_.home() / "Desktop" / "Vantor.desktop"));
}

TEST_F(UninstallTest, LauncherFilesGoAfterAFinishedUninstallOnly) {
  install_game(/*with_eac=*/false);
  write_file(home_ / "data" / "remote.json", "{}");
  write_file(home_ / "data" / "logs" / "launcher.log", "log");
  auto& engine = start();

  // Before any uninstall has finished, this removes nothing.
  uninstall_launcher_files(*engine);  // nothing finished yet
  EXPECT_TRUE(fs::exists(home_ / "config" / "settings.json"));
  EXPECT_TRUE(fs::exists(exe_));

  uninstall_job(engine, {});
  uninstall_launcher_files(*engine);
  EXPECT_TRUE(gone(home_ / "config"));
  EXPECT_TRUE(gone(home_ / "data"));
  // The executable is removed after the call returns, so the test polls for up to 20 s instead of
  // checking at once.
  test::eventually([&] { return !fs::exists(exe_); }, std::chrono::seconds(20));
  EXPECT_FALSE(fs::exists(exe_));
}

}  // namespace uninstall_test
}  // namespace vantor
