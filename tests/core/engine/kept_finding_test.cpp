#include "core/engine/kept_finding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/log_mark.h"
#include "support/temp_dir.h"

namespace vantor {
namespace kept_finding_test {

namespace fs = std::filesystem;

// The finding kept in the launcher's home belongs to the install folder it names and no other; a
// record that can't be read is passed over, as none, with a WARN line that says why, once however
// often it is read (the start, the install-status refresh and each PLAY read it). A kind this
// launcher doesn't know stands as the player's own folder, and is said too.
TEST(KeptFinding, BelongsToItsFolderAndAnUnreadableOneIsSaid) {
  const OpenFinding drive{.kind = OpenFinding::Kind::Drive,
                          .text = "The drive /media/rook/exfat keeps no file permissions of its own."};
  const struct {
    const char* name;
    std::function<void(const LauncherDirs&, const fs::path& game)> arrange;
    OpenFinding kept;         // found for the folder it was kept for
    const char* warned = "";  // the WARN line's start, when one is written
  } cases[] = {
      {"kept", [&](const LauncherDirs& dirs, const fs::path& game) { keep_finding_at_home(dirs, game, drive); }, drive},
      {"none kept", [](const LauncherDirs&, const fs::path&) {}, {}},
      {"forgotten",
       [&](const LauncherDirs& dirs, const fs::path& game) {
         keep_finding_at_home(dirs, game, drive);
         keep_finding_at_home(dirs, game, {});
       },
       {}},
      {"not JSON",
       [](const LauncherDirs& dirs, const fs::path&) {
         test::write_file(kept_finding_file(dirs), "{\"install_dir\":");
       },
       {},
       "WARN what others can change of the game, kept in "},
      {"without its sentence",
       [](const LauncherDirs& dirs, const fs::path& game) {
         test::write_file(kept_finding_file(dirs), R"({"install_dir":")" + game.string() + R"(","kind":"drive"})");
       },
       {},
       "WARN what others can change of the game, kept in "},
      {"a folder at its name",
       [](const LauncherDirs& dirs, const fs::path&) { fs::create_directories(kept_finding_file(dirs)); },
       {},
       "WARN what others can change of the game, kept in "},
      {"a kind this launcher doesn't know",
       [](const LauncherDirs& dirs, const fs::path& game) {
         test::write_file(kept_finding_file(dirs), R"({"install_dir":")" + game.string() +
                                                       R"(","kind":"martian","text":"Others can change it."})");
       },
       OpenFinding{.kind = OpenFinding::Kind::OwnFolder, .text = "Others can change it."},
       "WARN what others can change of the game, kept in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const LauncherDirs dirs{.config = home / "config", .data = home / "data"};
    fs::create_directories(dirs.data);
    const fs::path game = home / "Games/Vantor";
    c.arrange(dirs, game);
    const test::LogMark mark;
    EXPECT_EQ(finding_kept_at_home(dirs, game), c.kept);
    EXPECT_EQ(finding_kept_at_home(dirs, game), c.kept) << "read again";
    EXPECT_EQ(finding_kept_at_home(dirs, home / "Games/Vantor2"), OpenFinding{}) << "another folder's is none";
    EXPECT_EQ(finding_kept_at_home(dirs, home / "Games"), OpenFinding{}) << "nor the one it lies in";
    if (*c.warned != '\0') {
      EXPECT_EQ(mark.count(c.warned), 1) << mark.since();
      EXPECT_EQ(mark.count("WARN"), 1) << mark.since();
    } else {
      EXPECT_EQ(mark.count("WARN"), 0) << mark.since();
    }
  }
}

}  // namespace kept_finding_test
}  // namespace vantor
