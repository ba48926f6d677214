/*
 * Checks where the launcher puts the game and which folders it refuses. It covers per-system
 * values from the platform record, the default folder derived from environment variables, and
 * refusals with their exact sentences. The folder checks cover ownership and write access by
 * others, and path rules about relative, system, home and whole-disk paths. It also covers how a
 * folder picked in a dialog becomes the install folder. Each test builds its inputs in a temporary
 * folder or from fixed tables and compares exact results.
 */
#include "core/install/install_folder.h"

#include <gtest/gtest.h>

#include <map>

#include "base/mailbox.h"
#include "core/files/install_state.h"
#include "core/install/folder_mark.h"
#include "core/install/known_game_folder.h"
#include "core/install/platform_record.h"
#include "platform/environment.h"
#include "support/stranger.h"
#include "support/temp_dir.h"

namespace vantor {
namespace install_folder_test {

namespace fs = std::filesystem;

TEST(PlatformRecord, ValuesForThisSystem) {
  // These cases pin the mapping: 1 and 3 pass through, 16 is held to 4, and 0 yields 2 rather than
  // zero workers.
  EXPECT_EQ(verify_workers_for(0), 2u);
  EXPECT_EQ(verify_workers_for(1), 1u);
  EXPECT_EQ(verify_workers_for(3), 3u);
  EXPECT_EQ(verify_workers_for(16), 4u);

  const Platform p = new_platform();
  EXPECT_EQ(p.os, "linux");
  EXPECT_EQ(p.retry_delays, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(5), std::chrono::seconds(10),
                                                                    std::chrono::seconds(20), std::chrono::seconds(40),
                                                                    std::chrono::seconds(60)}));
  EXPECT_EQ(p.download_workers, 3u);
  // 8u << 20 is 8 MiB.
  EXPECT_EQ(p.small_file_limit, 8u << 20);
  // The worker count depends on this machine, so only its range is checked.
  EXPECT_GE(p.verify_workers, 1u);
  EXPECT_LE(p.verify_workers, 4u);
  // 64u << 20 is 64 MiB of headroom.
  EXPECT_EQ(p.headroom, 64u << 20);
  EXPECT_EQ(p.downloads_per_damaged_file, 3u);
  EXPECT_EQ(p.allow_loopback_http, LoopbackHttp::Refused);
  EXPECT_TRUE(p.uses_eac);
  test::TempDir dir;
  // Neither folder exists, so an answer here shows free_space doesn't need the path itself to
  // exist.
  EXPECT_TRUE(p.free_space(dir / "not" / "yet").has_value()) << "judged by the nearest existing folder";
}

TEST(DefaultInstallFolder, UnderTheLocalDataFolder) {
  using Env = std::map<std::string, std::string>;
  // A relative XDG_DATA_HOME is treated like a missing one. An empty HOME counts as absent, so the
  // account's home from the system is used instead.
  struct Case {
    Env env;
    fs::path folder;
  } cases[] = {
      {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/ann"}}, "/data/Programs/Vantor"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/ann"}}, "/home/ann/.local/share/Programs/Vantor"},
      {{{"HOME", "/home/ann"}}, "/home/ann/.local/share/Programs/Vantor"},
      // Without HOME (a service, a cron job): the account's own home, never the temporary folder.
      {{}, platform::account_home().value_or("/no-account") / ".local/share/Programs/Vantor"},
      {{{"HOME", ""}}, platform::account_home().value_or("/no-account") / ".local/share/Programs/Vantor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    // The lookup answers from the case's map and gives nullopt for any name the map lacks, so each
    // case sets exactly the variables it lists.
    EXPECT_EQ(default_install_folder([&](const char* name) -> std::optional<std::string> {
                if (auto it = c.env.find(name); it != c.env.end()) return it->second;
                return std::nullopt;
              }),
              c.folder);
  }
}

TEST(InstallFolderPrivacy, AFolderOthersCanChangeIsRefusedWithASentence) {
  test::TempDir dir;
  fs::create_directories(dir / "open/Vantor");
  // perms::all makes the parent writable by everyone. The refusal below names that canonical
  // parent, not the child asked for.
  fs::permissions(dir / "open", fs::perms::all);
  // This path doesn't exist yet and is still accepted.
  EXPECT_TRUE(check_install_folder_private(dir / "Vantor"));
  EXPECT_TRUE(check_install_folder_private(dir / "missing/deep")) << "the job finds out what's wrong with it";
  const auto open = check_install_folder_private(dir / "open/Vantor");
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error(), "Other users of this computer can change what the folder " +
                              fs::canonical(dir / "open").string() +
                              " holds, so the launcher won't use it for the game. Pick a folder of your own.");

  // The remaining cases need a second account to own entries. Without one, the test ends here,
  // after the checks above have run.
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  fs::create_directories(dir / "theirs/Vantor");
  test::give_to_stranger(dir / "theirs");
  const auto theirs = check_install_folder_private(dir / "theirs/Vantor");
  ASSERT_FALSE(theirs.has_value());
  EXPECT_EQ(theirs.error(), "The folder " + fs::canonical(dir / "theirs").string() +
                                " belongs to another user of this computer, so the launcher won't use it for the "
                                "game. Pick a folder of your own.");

  // Their link in a shared folder with the sticky bit, to a folder of the player's own.
  fs::create_directories(dir / "shared");
  // A world-writable folder with the sticky bit set. The stranger's link in it is refused even
  // though it leads to a folder the test process made.
  fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
  fs::create_directories(dir / "Vantor");
  fs::create_directory_symlink(dir / "Vantor", dir / "shared/game");
  test::give_to_stranger(dir / "shared/game");
  const auto linked = check_install_folder_private(dir / "shared/game");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error(), "The link " + (fs::canonical(dir / "shared") / "game").string() +
                                " belongs to another user of this computer, who can point it anywhere, so the "
                                "launcher won't use it for the game. Pick a folder of your own.");
}

TEST(ValidateInstallFolder, Rules) {
  const std::optional<fs::path> home = "/home/ann";
  // The table shows how paths are compared. The home rule ignores a trailing slash or "." but
  // compares case exactly, so /home/Ann passes. System folders match in any case, so /USR/games is
  // refused. A system name must match a whole path component, so /usrlocal passes.
  struct Case {
    const char* path;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"/home/ann/Games/Vantor", nullptr},
      {"games/Vantor", "Pick a full path (like /home/ann/Games/Vantor)."},
      {"/home/ann/Games/../Vantor", "The path can't contain \"..\"."},
      {"/", "Pick a folder, not a whole disk: the game gets a folder of its own."},
      {"/home/ann", "Pick a folder inside your home folder, not the home folder itself."},
      {"/home/ann/", "Pick a folder inside your home folder, not the home folder itself."},
      {"/home/ann/./", "Pick a folder inside your home folder, not the home folder itself."},
      {"/home/Ann", nullptr},
      {"/usr", "That's a system folder. Pick another one."},
      {"/USR/games", "That's a system folder. Pick another one."},
      {"/etc/vantor", "That's a system folder. Pick another one."},
      {"/proc/1", "That's a system folder. Pick another one."},
      {"/library/x", nullptr},
      {"/usrlocal", nullptr},
      {"/opt/Vantor", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = validate_install_folder(c.path, home);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      // ASSERT ends the case before error() could be read from a result that holds a value.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.refusal);
    }
  }
  // With no home folder known, the home rule can't apply, and the home path itself is accepted.
  EXPECT_TRUE(validate_install_folder("/home/ann", std::nullopt).has_value());
}

TEST(SameDrive, ComparesFileSystemsOfTheNearestExistingFolders) {
  test::TempDir dir;
  // Neither path exists; both are judged by their nearest existing folder, dir itself.
  EXPECT_TRUE(same_drive(dir / "a", dir / "b" / "c"));
  EXPECT_TRUE(same_drive(dir.path(), dir.path()));
  // /proc is a file system of its own on every Linux system.
  EXPECT_FALSE(same_drive(dir.path(), "/proc/self"));
}

TEST(StripVerbatimPrefix, OnlyVerbatimDrivePaths) {
  // Only the drive-letter verbatim form loses its prefix. The UNC form and a plain POSIX path come
  // back unchanged.
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\x"), fs::path("C:\\x"));
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\UNC\\srv\\x"), fs::path("\\\\?\\UNC\\srv\\x"));
  EXPECT_EQ(strip_verbatim_prefix("/home/ann"), fs::path("/home/ann"));
}

// A chosen folder that holds something else gets a `Vantor` folder of its own; one that holds the
// game (its records, or the launcher's mark) is the game's folder whatever its name: a hand copy
// named `Copy` is taken as it is, not installed beside.
TEST(PickInstallFolder, AnswerGoesToTheSlot) {
  test::TempDir dir;
  fs::create_directories(dir / "Empty");
  test::write_file(dir / "Stuff" / "notes.txt", "x");
  test::write_file(dir / "My VANTOR" / "notes.txt", "x");
  test::write_file(dir / "Copy" / "data" / "world.pak", "the world");
  // Records naming a version and one file make Copy the game's folder, though its name says
  // nothing of the game.
  InstallState copied{.status = InstallStatus::Ready, .version = "1.0"};
  copied.files["data/world.pak"] = Installed{.size = 9};
  ASSERT_TRUE(save_install_state(copied, dir / "Copy"));
  test::write_file(dir / "Marked" / "notes.txt", "x");
  // A mark written under the game's mark name is enough for Marked to count as the game's, with no
  // records at all.
  ASSERT_TRUE(write_folder_mark(dir / "Marked", kGameMarkName, std::string(kFolderMarkLength, 'a')));
  // Records that name no game (a first install cancelled before its first file) are no copy of it.
  test::write_file(dir / "Started" / "notes.txt", "x");
  ASSERT_TRUE(save_install_state(InstallState{.status = InstallStatus::Updating}, dir / "Started"));

  // Unlistable is never created and is used as chosen. My VANTOR and Stuff both hold only notes,
  // yet only Stuff gets a Vantor folder inside, so the folder's own name decides between them.
  struct Case {
    std::optional<fs::path> chosen;
    std::optional<fs::path> answer;
  } cases[] = {
      {dir / "Empty", dir / "Empty"},
      {dir / "Stuff", dir / "Stuff" / "Vantor"},
      {dir / "My VANTOR", dir / "My VANTOR"},
      {dir / "Unlistable", dir / "Unlistable"},
      {dir / "Copy", dir / "Copy"},
      {dir / "Marked", dir / "Marked"},
      {dir / "Started", dir / "Started" / "Vantor"},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen ? c.chosen->string() : "cancelled");
    Guarded<std::optional<PickedFolder>> answer;
    fs::path asked_at;
    const bool chosen =
        pick_install_folder_task(dir / "start", answer, FolderPurpose::MoveTo, [&](const fs::path& start) {
          asked_at = start;
          return c.chosen;
        });
    EXPECT_EQ(asked_at, dir / "start");
    // The task's return value reports only whether a folder was chosen. The folder itself arrives
    // through the guarded slot.
    EXPECT_EQ(chosen, c.chosen.has_value());
    const auto picked = take(answer);
    // A cancelled pick leaves the slot empty, so picked has no value then.
    ASSERT_EQ(picked.has_value(), c.answer.has_value());
    if (c.answer) {
      EXPECT_EQ(picked->folder, *c.answer);
      // The purpose passed to the task travels with the answer unchanged.
      EXPECT_EQ(picked->purpose, FolderPurpose::MoveTo);
    }
  }
}

}  // namespace install_folder_test
}  // namespace vantor
