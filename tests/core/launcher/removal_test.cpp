/*
 * Tests removal of what the launcher put on disk: the game's installed files, its own home
 * folders, temporary files left by a killed save, and the scheduling of its own deletion. Each
 * test builds a layout in a temporary folder and runs one removal call. It then checks both the
 * counts reported and what remains. Links, other users' files and files the launcher doesn't know
 * are the things that must survive.
 */
#include "core/launcher/removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files/install_state.h"
#include "core/files/signed.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "support/eventually.h"
#include "support/installed_game.h"
#include "support/scoped_home.h"
#include "support/stranger.h"
#include "support/temp_dir.h"

namespace vantor {
namespace removal_test {

namespace fs = std::filesystem;
using test::eventually;
using test::read_file;
using test::TempDir;
using test::write_file;

// symlink_status looks at the entry itself rather than its target, so a dangling link isn't
// reported as gone.
bool gone(const fs::path& path) {
  return !fs::exists(fs::symlink_status(path));
}

// Four listed files, two downloads under way and a player file give these counts. Removed is 3:
// the listed regular files. Listed left is 1: data/link.pak, now a link that must not be followed,
// so its target keeps its content. Others left is 1: mods/mine.txt. The part files, their meta
// file and the emptied data/deep and data/new all go. The install folder stays because it is not
// empty.
TEST(GameFiles, ListedFilesPartsAndTheLaunchersOwnGoWhatElseIsThereStays) {
  TempDir temp;
  const fs::path install = temp / "Vantor";
  InstallState state = test::write_installed_game(
      install, {{"game.bin", "g"}, {"data/a.pak", "a"}, {"data/deep/b.pak", "b"}, {"data/link.pak", "l"}});
  // A download under way of a new file, and one of a listed file.
  write_file(install / "data/new/c.pak.part", "c");
  write_file(install / "data/new/c.pak.part.meta", "{}");
  write_file(install / "game.bin.part", "g");
  // Recording both downloads in the state is what marks these part files as the launcher's; c.pak
  // is not a listed file.
  state.parts = {"data/new/c.pak", "game.bin"};
  ASSERT_TRUE(save_install_state(state, install).has_value());
  // The player's own file, and a listed file the player replaced by a link to a file elsewhere.
  write_file(install / "mods" / "mine.txt", "mine");
  const fs::path outside = temp / "outside.pak";
  write_file(outside, "precious");
  fs::remove(install / "data/link.pak");
  fs::create_symlink(outside, install / "data/link.pak");

  const GameFilesRemoval out = remove_game_files(install);
  EXPECT_EQ(out.removed, 3u);
  EXPECT_EQ(out.listed_left, 1u);
  EXPECT_EQ(out.others_left, 1u);
  EXPECT_EQ(out.others, (std::vector<OthersLeft>{{.owner = "", .set_aside = false, .files = 1}}));
  EXPECT_FALSE(out.folder_removed);
  EXPECT_EQ(read_file(outside), "precious");
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(install)) {
    left.push_back(entry.path().lexically_relative(install).string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"data", "data/link.pak", "mods", "mods/mine.txt"}));
}

// Another user's file is theirs wherever it stands: at a listed name it stays, and is counted as
// theirs, not as the game's. What the launcher set aside stays in its folder, told apart by whose
// it is.
TEST(GameFiles, AnotherUsersFilesAndWhatWasSetAsideStayAndAreToldApart) {
  // Skipped where the test can't hand files to a second account. The expected list groups what is
  // left by owner and by whether it sits in the set-aside folder. Owner "" holds the files this
  // process wrote, so the set-aside readme counts there whatever its name says. The stranger has
  // two files outside and two set aside, and 1 + 1 + 2 + 2 gives 6 others left.
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  TempDir temp;
  const fs::path install = temp / "Vantor";
  test::write_installed_game(install, {{"game.bin", "g"}, {"data/a.pak", "a"}});
  // a.pak is rewritten and given away, so a listed name now holds another user's file. It keeps
  // its content and is counted among the stranger's files, not in listed_left.
  fs::remove(install / "data/a.pak");
  write_file(install / "data/a.pak", "theirs");
  test::give_to_stranger(install / "data/a.pak");
  write_file(install / "data/theirs.cfg", "theirs too");
  test::give_to_stranger(install / "data/theirs.cfg");
  const fs::path aside = set_aside_folder(install);
  write_file(aside / "small (nobody's, set aside by Vantor)/x.pak", "x");
  write_file(aside / "small (nobody's, set aside by Vantor)/y.pak", "y");
  test::give_to_stranger(aside / "small (nobody's, set aside by Vantor)/x.pak");
  test::give_to_stranger(aside / "small (nobody's, set aside by Vantor)/y.pak");
  write_file(aside / "readme.txt (root's, set aside by Vantor)", "mine");
  write_file(install / "mods/mine.txt", "mine");

  const GameFilesRemoval out = remove_game_files(install);
  // Only game.bin is both listed and this user's.
  EXPECT_EQ(out.removed, 1u);
  EXPECT_EQ(out.listed_left, 0u);
  EXPECT_EQ(read_file(install / "data/a.pak"), "theirs");
  const std::string stranger = platform::account_name(test::kStrangerId);
  EXPECT_EQ(out.others, (std::vector<OthersLeft>{{.owner = "", .set_aside = false, .files = 1},
                                                 {.owner = "", .set_aside = true, .files = 1},
                                                 {.owner = stranger, .set_aside = false, .files = 2},
                                                 {.owner = stranger, .set_aside = true, .files = 2}}));
  EXPECT_EQ(out.others_left, 6u);
}

// With no install state, the launcher folder and the kept file list are still removed. Since
// nothing else is there, the install folder goes too and all three counts are zero.
TEST(GameFiles, WithoutAnInstallStateTheEmptyFoldersStillGo) {
  TempDir temp;
  const fs::path install = temp / "Vantor";
  fs::create_directories(launcher_folder(install));
  write_file(kept_file_list_path(install), "{}");
  const GameFilesRemoval out = remove_game_files(install);
  EXPECT_EQ(out.removed + out.listed_left + out.others_left, 0u);
  EXPECT_TRUE(out.folder_removed);
  EXPECT_TRUE(gone(install));
}

// State entries that climb out with .. or name an absolute path are ignored, both as files and as
// parts, so the files they point at keep their content. Only game.bin is counted, after which the
// install folder is empty and removed.
TEST(GameFiles, PathsOfATamperedStateAreSkipped) {
  TempDir temp;
  const fs::path install = temp / "games" / "Vantor";
  write_file(temp / "games" / "x", "outside");
  write_file(temp / "abs", "absolute");
  InstallState state = test::write_installed_game(install, {{"game.bin", "g"}});
  state.files["../x"] = Installed{.size = 7};
  state.files[(temp / "abs").string()] = Installed{.size = 8};
  state.parts = {"../x", (temp / "abs").string()};
  test::write_file(install_state_path(install), encode_install_state(state));

  const GameFilesRemoval out = remove_game_files(install);
  EXPECT_EQ(out.removed, 1u);
  EXPECT_TRUE(out.folder_removed);
  EXPECT_EQ(read_file(temp / "games" / "x"), "outside");
  EXPECT_EQ(read_file(temp / "abs"), "absolute");
}

class LauncherData : public testing::Test {
 protected:
  // Fills both home folders with files the launcher owns, including temporary copies with numeric
  // suffixes, logs, a tmp download and the two settings files with their temporary copies.
  void SetUp() override {
    for (const char* name :
         {"remote.json", "instance.port", "instance.lock", "vantor.png", "session.token", "device.token",
          "game-folder.json", "game-finding.json", "move.json", "move-leftovers.json", "remote.json.tmp123",
          "session.token.tmp9", "logs/launcher.log", "logs/launcher.log.1", "logs/game.log", "tmp/launcher-2.0.new"}) {
      write_file(dirs.data / name, "x");
    }
    write_file(dirs.settings_file(), "{}");
    write_file(dirs.config / "settings.json.tmp77", "{");
    write_file(dirs.voice_settings_file(), "{}");
    write_file(dirs.config / "squadcomm.json.tmp78", "{");
  }

  TempDir temp;
  LauncherDirs dirs{.config = temp / "config", .data = temp / "data"};
};

TEST_F(LauncherData, EverythingGoesAndBothFoldersWithIt) {
  // An empty result means no folder was left behind.
  EXPECT_EQ(remove_launcher_data(dirs, SignInFiles::Remove), std::vector<fs::path>{});
  EXPECT_TRUE(gone(dirs.data));
  EXPECT_TRUE(gone(dirs.config));
}

// Sparing sign-in files keeps session.token, its temporary copy and device.token. The data folder
// is therefore returned as left, while the config folder, with nothing spared, goes.
TEST_F(LauncherData, SparedSignInFilesKeepTheDataFolder) {
  EXPECT_EQ(remove_launcher_data(dirs, SignInFiles::Spare), std::vector<fs::path>{dirs.data});
  EXPECT_TRUE(gone(dirs.config));
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dirs.data)) {
    left.push_back(entry.path().lexically_relative(dirs.data).string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"device.token", "session.token", "session.token.tmp9"}));
}

// Only known names are removed. The unknown logs/old/kept.log and config/mine.txt stay, so both
// folders are returned as left. remote.json, replaced by a link, stays a link and its target is
// untouched, while logs/launcher.log and tmp go.
TEST_F(LauncherData, ForeignThingsStayAndLinksAreNotFollowed) {
  write_file(dirs.data / "logs" / "old" / "kept.log", "x");
  write_file(dirs.config / "mine.txt", "x");
  const fs::path outside = temp / "outside.json";
  write_file(outside, "precious");
  fs::remove(dirs.data / "remote.json");
  fs::create_symlink(outside, dirs.data / "remote.json");

  EXPECT_EQ(remove_launcher_data(dirs, SignInFiles::Remove), (std::vector<fs::path>{dirs.data, dirs.config}));
  EXPECT_TRUE(fs::exists(dirs.data / "logs" / "old" / "kept.log"));
  EXPECT_TRUE(gone(dirs.data / "logs" / "launcher.log"));
  EXPECT_TRUE(gone(dirs.data / "tmp"));
  EXPECT_TRUE(fs::is_symlink(dirs.data / "remote.json"));
  EXPECT_EQ(read_file(outside), "precious");
  EXPECT_TRUE(fs::exists(dirs.config / "mine.txt"));
}

// A start clears what a launcher killed in the middle of saving one of its home files left: the
// temporary files of those files only, and only of a process that doesn't run (never its own, nor
// one that still runs, which may be writing); nothing else in the folders, a link or a folder at
// such a name included.
TEST(DeadWrites, OnlyTheTemporaryFilesOfTheLaunchersOwnFilesByAProcessThatEnded) {
  TempDir temp;
  const LauncherDirs dirs{.config = temp / "config", .data = temp / "data"};
  const std::string dead = ".tmp2147483647";  // beyond any process id the system hands out
  const std::string own = ".tmp" + std::to_string(platform::current_process_id());
  // Eight temporary files, each a known home file in its own folder plus .tmp and an id of no
  // running process. The return value must equal this count.
  const std::vector<fs::path> cleared = {
      dirs.data / ("move.json" + dead),        dirs.data / ("move-leftovers.json" + dead),
      dirs.data / ("game-folder.json" + dead), dirs.data / ("game-finding.json" + dead),
      dirs.data / ("session.token" + dead),    dirs.data / ("remote.json" + dead),
      dirs.config / ("settings.json" + dead),  dirs.config / ("squadcomm.json" + dead)};
  // Each kept entry breaks one condition: a running process id, this process's id, an unknown base
  // name, a suffix that isn't a number, no suffix, a log rather than a home file, or a data file's
  // name in the config folder.
  const std::vector<fs::path> kept = {
      dirs.data / "move.json.tmp1",  // a process that runs (the system's first)
      dirs.data / ("move.json" + own), dirs.data / ("notes.json" + dead),        dirs.data / "move.json.tmpabc",
      dirs.data / "move.json",         dirs.data / ("logs/launcher.log" + dead), dirs.config / ("move.json" + dead)};
  for (const fs::path& file : cleared) write_file(file, "{");
  for (const fs::path& file : kept) write_file(file, "{");
  // A folder and a link at names that otherwise qualify both stay, and the link's target keeps its
  // content.
  fs::create_directories(dirs.data / ("instance.port" + dead));
  write_file(temp / "outside.json", "precious");
  fs::create_symlink(temp / "outside.json", dirs.data / ("vantor.png" + dead));

  EXPECT_EQ(remove_dead_writes(dirs), cleared.size());
  for (const fs::path& file : cleared) EXPECT_TRUE(gone(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::is_directory(dirs.data / ("instance.port" + dead)));
  EXPECT_TRUE(fs::is_symlink(dirs.data / ("vantor.png" + dead)));
  EXPECT_EQ(read_file(temp / "outside.json"), "precious");
  // A second pass finds nothing left to clear.
  EXPECT_EQ(remove_dead_writes(dirs), 0u);
}

// The game's settings folder is returned only when it exists as a real directory under the scoped
// home's config folder. A missing folder and a directory symlink both give nullopt.
TEST(GameSettingsDir, OnlyARealFolder) {
  test::ScopedHome home;
  const auto env = platform::process_environment();
  EXPECT_EQ(game_settings_dir(env), std::nullopt);
  fs::create_directories(home.root() / "elsewhere");
  fs::create_directories(home.config());
  fs::create_directory_symlink(home.root() / "elsewhere", home.config() / "Vantor");
  EXPECT_EQ(game_settings_dir(env), std::nullopt);
  fs::remove(home.config() / "Vantor");
  fs::create_directories(home.config() / "Vantor");
  EXPECT_EQ(game_settings_dir(env), home.config() / "Vantor");
}

// The .old copy beside the program is already gone when schedule_self_delete returns. The program
// and the install folder go later and are polled for up to 20 seconds, while the folder holding
// the program stays. The space and the literal $HOME in the names check that the paths are used
// exactly as given.
TEST(SelfDelete, TheCleanUpRemovesTheProgramAndItsEmptyFolder) {
  TempDir temp;
  const fs::path program = temp / "bin dir" / "vantor-launcher";
  write_file(program, "program");
  write_file(temp / "bin dir" / "vantor-launcher.old", "old");
  const fs::path install = temp / "install $HOME";
  fs::create_directories(install);

  ASSERT_TRUE(schedule_self_delete(program, install).has_value());
  EXPECT_TRUE(gone(temp / "bin dir" / "vantor-launcher.old"));
  EXPECT_TRUE(eventually([&] { return gone(program) && gone(install); }, std::chrono::seconds(20)));
  EXPECT_TRUE(fs::exists(temp / "bin dir"));
}

// An empty path, a missing file and a folder all give the same error, so nothing is scheduled for
// them.
TEST(SelfDelete, RefusesWhatIsNotAProgramFile) {
  TempDir temp;
  fs::create_directories(temp / "folder");
  for (const fs::path& path : {fs::path(), temp / "missing", temp / "folder"}) {
    SCOPED_TRACE(path.string());
    auto result = schedule_self_delete(path, std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "the launcher's own file wasn't found");
  }
}

}  // namespace removal_test
}  // namespace vantor
