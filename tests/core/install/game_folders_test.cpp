#include "core/install/game_folders.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files/install_state.h"
#include "platform/disk.h"
#include "platform/files.h"
#include "support/stranger.h"
#include "support/temp_dir.h"

namespace vantor {
namespace game_folders_test {

namespace fs = std::filesystem;
using Kind = OpenFinding::Kind;
using test::give_to_stranger;
using test::mode_of;
using test::read_file;
using test::write_file;

// An installed game's folders, the player's and closed; the stranger's entries the tests put there.
class GameFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(game() / "bin/game", "the game");
    write_file(game() / "data/world.pak", "the world");
    for (const char* folder : {"", "bin", "data"}) ASSERT_EQ(::chmod((game() / folder).c_str(), 0755), 0);
  }

  [[nodiscard]] fs::path game() const { return dir_ / "Vantor"; }
  [[nodiscard]] fs::path aside() const { return game() / ".vantor/set-aside"; }

  // The stranger's folder of copies at `place`, as a group-mate leaves it.
  void their_folder(const std::string& place) const {
    write_file(game() / place / "a.pak", "theirs");
    ASSERT_EQ(::chmod((game() / place).c_str(), 0777), 0);
    give_to_stranger(game() / place / "a.pak");
    give_to_stranger(game() / place);
  }

  // What the checks find of the game as it stands, its records as saved.
  [[nodiscard]] OpenFinding found() const {
    auto held = platform::hold_private_folder(game());
    EXPECT_TRUE(held.has_value());
    if (!held) return {};
    const InstallState state = load_install_state(game());
    return finding_now(*held, state, state.open_to_others, judge_game_folders(*held));
  }

  test::TempDir dir_;
};

// Setting aside moves the entry out of the game's folders into the launcher's own, never over what
// stands at a name there, recorded for the player to find; what the game reads no longer holds it.
TEST_F(GameFolders, SetAsideTakesTheEntryOutOfTheGamesFoldersAndReplacesNothing) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  their_folder("data/small");
  const OpenFinding finding = found();
  ASSERT_EQ(finding.kind, Kind::TheirFolder);
  EXPECT_EQ(finding.place, "data/small");
  EXPECT_TRUE(finding.can_set_aside);
  EXPECT_NE(finding.text.find("SET IT ASIDE moves it out of the game's folders into " + aside().string()),
            std::string::npos)
      << finding.text;

  // Earlier entries stand at the names it would take: the player's file, and a link.
  write_file(aside() / "small (nobody's, set aside by Vantor)", "the player's");
  fs::create_symlink(dir_ / "elsewhere", aside() / "small (nobody's, set aside by Vantor) 2");

  const SetAside done = set_aside_found(game(), finding);
  EXPECT_EQ(done.refused, "");
  EXPECT_EQ(done.to, ".vantor/set-aside/small (nobody's, set aside by Vantor) 3");
  EXPECT_EQ(done.owner, "nobody");
  EXPECT_EQ(done.kind, Kind::TheirFolder);
  EXPECT_FALSE(fs::exists(game() / "data/small"));
  EXPECT_EQ(read_file(game() / done.to / "a.pak"), "theirs") << "nothing in it was touched";
  EXPECT_EQ(mode_of(game() / done.to), 0777u);
  EXPECT_EQ(read_file(aside() / "small (nobody's, set aside by Vantor)"), "the player's");
  EXPECT_TRUE(fs::is_symlink(aside() / "small (nobody's, set aside by Vantor) 2"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));

  const InstallState after = load_install_state(game());
  EXPECT_EQ(after.set_aside, std::vector<std::string>{done.to});
  EXPECT_EQ(after.open_to_others, OpenFinding{});
  EXPECT_EQ(found(), OpenFinding{}) << "the launcher's folder of what it set aside isn't the game's";
  EXPECT_EQ(set_aside_text(game(), done),
            "The launcher set aside nobody's folder " + (game() / "data/small").string() + ": it is " +
                (game() / done.to).string() +
                " now, where the game never reads it, and nothing in it was changed. SETTINGS lists what was set "
                "aside.");
}

// What the page named may have changed before the press: the entry is the player's own by now, or
// a place the record names (a setting aside cut short before its move) holds nothing. Nothing is
// moved that isn't another user's, and the record keeps only places that hold something.
TEST_F(GameFolders, SetAsideMovesOnlyWhatIsStillAnotherUsers) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  their_folder("data/small");
  const OpenFinding finding = found();
  ASSERT_EQ(finding.kind, Kind::TheirFolder);
  fs::remove_all(game() / "data/small");
  write_file(game() / "data/small/mine.pak", "the player's own");
  InstallState state = load_install_state(game());
  state.set_aside = {".vantor/set-aside/cut short (nobody's, set aside by Vantor)"};
  ASSERT_TRUE(save_install_state(state, game()));

  const SetAside done = set_aside_found(game(), finding);
  EXPECT_EQ(done.refused, "");
  EXPECT_EQ(done.to, "");
  EXPECT_EQ(read_file(game() / "data/small/mine.pak"), "the player's own");
  EXPECT_FALSE(fs::exists(aside()));
  EXPECT_EQ(load_install_state(game()).set_aside, std::vector<std::string>{});
  EXPECT_EQ(set_aside_text(game(), done), "Nothing of another user's stands at " + (game() / "data/small").string() +
                                              " any more, so nothing was set aside.");
}

// What an earlier launcher set aside where it stood is still among the game's folders, which the
// game reads: the checks find it again (a folder by the walk, a file by the record), and setting it
// aside moves it out under the name it has, the record following it.
TEST_F(GameFolders, WhatEarlierLaunchersSetAsideWhereItStoodIsFoundAndMovedOut) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  const std::string old_folder = "data/small (nobody's, set aside by Vantor)";
  const std::string old_file = "data/turns.dat (nobody's, set aside by Vantor) 2";
  their_folder(old_folder);
  write_file(game() / old_file, "theirs");
  give_to_stranger(game() / old_file);
  InstallState state = load_install_state(game());
  state.set_aside = {old_folder, old_file};
  ASSERT_TRUE(save_install_state(state, game()));

  // The walk judges a folder's entries before it goes into the folders it holds.
  OpenFinding finding = found();
  ASSERT_EQ(finding.kind, Kind::TheirFile);
  EXPECT_EQ(finding.place, old_file);
  EXPECT_TRUE(finding.can_set_aside);
  SetAside done = set_aside_found(game(), finding);
  EXPECT_EQ(done.to, ".vantor/set-aside/turns.dat (nobody's, set aside by Vantor)");
  EXPECT_EQ(read_file(game() / done.to), "theirs");
  EXPECT_EQ(load_install_state(game()).set_aside, (std::vector<std::string>{old_folder, done.to}));
  const std::string file_aside = done.to;

  finding = found();
  ASSERT_EQ(finding.kind, Kind::TheirFolder);
  EXPECT_EQ(finding.place, old_folder);
  done = set_aside_found(game(), finding);
  EXPECT_EQ(done.to, ".vantor/set-aside/small (nobody's, set aside by Vantor)");
  EXPECT_EQ(found(), OpenFinding{});
  EXPECT_EQ(load_install_state(game()).set_aside, (std::vector<std::string>{file_aside, done.to}));
}

// Another user's link is named a link, and set aside as the link itself.
TEST_F(GameFolders, AnotherUsersLinkIsALinkAndGoesAsTheLink) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  write_file(dir_ / "outside/x.pak", "outside");
  fs::create_symlink(dir_ / "outside", game() / "data/maps");
  give_to_stranger(game() / "data/maps");
  const OpenFinding finding = their_entry_finding(game(), game(), "data/maps", Kind::TheirFile);
  EXPECT_EQ(finding.kind, Kind::TheirLink);
  EXPECT_TRUE(finding.text.starts_with("The link " + (game() / "data/maps").string() + " belongs to nobody"))
      << finding.text;
  EXPECT_NE(finding.text.find("they can point it anywhere"), std::string::npos);
  const SetAside done = set_aside_found(game(), finding);
  EXPECT_EQ(done.kind, Kind::TheirLink);
  EXPECT_TRUE(fs::is_symlink(game() / done.to));
  EXPECT_EQ(read_file(dir_ / "outside/x.pak"), "outside");
}

// An entry on another drive (one mounted among the game's folders) can't be moved by a rename: the
// page doesn't offer to, and a press anyway moves nothing and says why.
TEST_F(GameFolders, AnEntryOnAnotherDriveIsNamedAndLeftWhereItIs) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  fs::create_directory(game() / "data/mounted");
  if (::mount("tmpfs", (game() / "data/mounted").c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
    GTEST_SKIP() << "a tmpfs can't be mounted here (" << std::strerror(errno) << ")";
  }
  their_folder("data/mounted/small");
  const OpenFinding finding = found();
  ASSERT_EQ(finding.kind, Kind::TheirFolder);
  EXPECT_FALSE(finding.can_set_aside);
  EXPECT_NE(finding.text.find("It is on another drive than the game's folder"), std::string::npos) << finding.text;
  OpenFinding pressed = finding;
  pressed.can_set_aside = true;
  const SetAside done = set_aside_found(game(), pressed);
  EXPECT_EQ(done.refused, finding.text);
  EXPECT_EQ(read_file(game() / "data/mounted/small/a.pak"), "theirs");
  EXPECT_EQ(load_install_state(game()).set_aside, std::vector<std::string>{});
  ::umount2((game() / "data/mounted").c_str(), MNT_DETACH);
}

// A folder deeper than the checks go is a reason to refuse, named so that the player finds it: by the
// shallowest folder on its way that holds none of the game's recorded files, which the player takes
// out whole. Said itself, the deep folder's path would be cut to its first names and its last.
TEST_F(GameFolders, AFolderTooDeepToJudgeStopsTheGame) {
  fs::path deep = game() / "data/deep";
  for (std::size_t level = 2; level < platform::kDeepestJudgedFolder + 2; ++level) deep /= "d";
  fs::create_directories(deep);
  const std::string why =
      " folders below the game's folder, deeper than the launcher checks who can change a folder, so it won't start "
      "the game with ";
  OpenFinding finding = found();
  EXPECT_EQ(finding.kind, Kind::TooDeep);
  EXPECT_TRUE(finding.place.starts_with("data/deep/d/d/")) << finding.place;
  const std::string cure = " there. Move that folder out of the game's folder, or delete it, then press CHECK AGAIN.";
  EXPECT_EQ(finding.text,
            "The folder " + game().string() + "/data holds folders that lie more than 128" + why + "them" + cure);

  InstallState records = load_install_state(game());
  records.files["data/world.pak"] = Installed{.size = 9};
  ASSERT_TRUE(save_install_state(records, game()).has_value());
  finding = found();
  EXPECT_EQ(finding.text, "The folder " + (game() / "data/deep").string() + " holds folders that lie more than 128" +
                              why + "them" + cure);
  EXPECT_EQ(too_deep_text(game(), finding.place),
            "The folder " + (game() / "data/deep/\u2026/d").string() + " lies more than 128" + why + "it" + cure);
  fs::remove_all(game() / "data/deep/d");
  EXPECT_EQ(found(), OpenFinding{});
}

}  // namespace game_folders_test
}  // namespace vantor
