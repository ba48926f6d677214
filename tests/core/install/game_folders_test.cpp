#include "core/install/game_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/files/install_state.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace vantor {
namespace game_folders_test {

namespace fs = std::filesystem;
using Kind = OpenFinding::Kind;
using test::write_file;

// An installed game's folders, the player's and closed.
class GameFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(game() / "bin/game", "the game");
    write_file(game() / "data/world.pak", "the world");
    for (const char* folder : {"", "bin", "data"}) ASSERT_EQ(::chmod((game() / folder).c_str(), 0755), 0);
  }

  [[nodiscard]] fs::path game() const { return dir_ / "Vantor"; }

  // What the checks find of the game as it stands, its records as saved.
  [[nodiscard]] OpenFinding found() const {
    auto held = platform::hold_private_folder(game());
    EXPECT_TRUE(held.has_value());
    return held ? finding_now(*held, load_install_state(game())) : OpenFinding{};
  }

  test::TempDir dir_;
};

// A folder deeper than the checks go is a reason to refuse, named so that the player finds it.
TEST_F(GameFolders, AFolderTooDeepToJudgeStopsTheGame) {
  fs::path deep = game() / "data/deep";
  for (std::size_t level = 2; level < platform::kDeepestJudgedFolder + 2; ++level) deep /= "d";
  fs::create_directories(deep);
  const OpenFinding finding = found();
  EXPECT_EQ(finding.kind, Kind::TooDeep);
  EXPECT_TRUE(finding.place.starts_with("data/deep/d/d/")) << finding.place;
  EXPECT_EQ(finding.text, "The folder " + (game() / "data/deep/\u2026/d").string() + " lies more than 128 folders below " +
                              game().string() +
                              ", deeper than the launcher checks who can change a folder, so it won't start the game "
                              "with it there. Move that folder out of the game's folder, or delete it, then press "
                              "CHECK AGAIN.");
  fs::remove_all(game() / "data/deep/d");
  EXPECT_EQ(found(), OpenFinding{});
}

}  // namespace game_folders_test
}  // namespace vantor
