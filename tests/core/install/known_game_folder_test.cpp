/*
 * Checks how a game folder is remembered and later judged. remember_game_folder writes a record
 * file and leaves a mark inside the game's launcher folder, and find_known_game_folder judges the
 * folder now at the recorded name by that mark alone. Each case first installs and remembers a
 * game, then changes the disk, then asks for a judgement. Damaged records, a record at another
 * name and a link in place of the launcher folder all give NotKnown. records_game decides which
 * install states count as a game.
 */
#include "core/install/known_game_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/files/install_state.h"
#include "core/install/folder_mark.h"
#include "platform/disk.h"
#include "support/installed_game.h"
#include "support/log_mark.h"
#include "support/temp_dir.h"

namespace vantor {
namespace known_game_folder_test {

namespace fs = std::filesystem;

// The record lives under home_ and the game under place_, so a case can delete place_/Games
// without losing the record.
class KnownGameFolder : public ::testing::Test {
 public:  // for the cases' changes
  fs::path record() const { return home_ / "game-folder.json"; }
  fs::path game() const { return place_ / "Games" / "Vantor"; }
  fs::path mark() const { return launcher_folder(game()) / kGameMarkName; }

  test::TempDir home_;
  test::TempDir place_;
};

// The folder at the remembered name, as a drive plugged out, in, or swapped leaves it.
TEST_F(KnownGameFolder, TheFolderIsKnownAgainByItsMarkOnly) {
  test::write_installed_game(game(), {{"game.bin", "the game"}});
  ASSERT_TRUE(remember_game_folder(record(), game()));
  // Kept so every case can put back this same mark, standing for the drive that was remembered.
  const std::string remembered = test::read_file(mark());

  const struct {
    const char* name;
    std::function<void(const KnownGameFolder&)> change;
    GameFolderFinding found;
  } cases[] = {
      {"as it was", [](const KnownGameFolder&) {}, GameFolderFinding::Same},
      {"the same folder under new numbers (a copy in its place)",
       [](const KnownGameFolder& t) {
         // The copy gives the folder new file identities on disk, yet it still reads as Same
         // because only the mark is compared.
         fs::copy(t.game(), t.place_ / "copy", fs::copy_options::recursive);
         fs::remove_all(t.game());
         fs::rename(t.place_ / "copy", t.game());
       },
       GameFolderFinding::Same},
      {"the drive's folder gone, its parent too", [](const KnownGameFolder& t) { fs::remove_all(t.place_ / "Games"); },
       GameFolderFinding::Missing},
      {"a file at its name",
       [](const KnownGameFolder& t) {
         fs::remove_all(t.game());
         test::write_file(t.game(), "not a folder");
       },
       GameFolderFinding::Missing},
      {"a link loop on the way",
       [](const KnownGameFolder& t) {
         fs::remove_all(t.place_ / "Games");
         // The two links point at each other, so resolving game() loops; this must give
         // Unreachable, not Missing.
         fs::create_directory_symlink(t.place_ / "Loop", t.place_ / "Games");
         fs::create_directory_symlink(t.place_ / "Games", t.place_ / "Loop");
       },
       GameFolderFinding::Unreachable},
      {"the empty mount point left behind",
       [](const KnownGameFolder& t) {
         // An empty folder has no mark, so it is Different rather than Missing.
         fs::remove_all(t.game());
         fs::create_directories(t.game());
       },
       GameFolderFinding::Different},
      {"another drive's game with a mark of its own",
       [](const KnownGameFolder& t) { test::write_file(t.mark(), "00112233445566778899aabbccddeeff"); },
       GameFolderFinding::Different},
      {"a mark that isn't one", [](const KnownGameFolder& t) { test::write_file(t.mark(), "x"); },
       GameFolderFinding::Different},
  };
  // Each pass rebuilds the remembered game first, so a case starts from the Same state whatever
  // the last one left. Errors go to ec because a previous case may have left no folder, a file or
  // a pair of links there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(place_ / "Games", ec);
    fs::remove(place_ / "Games", ec);
    fs::remove(place_ / "Loop", ec);
    test::write_installed_game(game(), {{"game.bin", "the game"}});
    test::write_file(mark(), remembered);
    c.change(*this);
    EXPECT_EQ(find_known_game_folder(record(), game()), c.found);
  }
}

// NotKnown covers a missing record, a folder other than the recorded one, and a record that can't
// be used.
TEST_F(KnownGameFolder, OnlyTheRecordedFolderIsJudged) {
  EXPECT_EQ(find_known_game_folder(record(), game()), GameFolderFinding::NotKnown) << "no record";
  test::write_installed_game(game(), {{"game.bin", "the game"}});
  ASSERT_TRUE(remember_game_folder(record(), game()));
  EXPECT_EQ(find_known_game_folder(record(), game()), GameFolderFinding::Same);
  EXPECT_EQ(find_known_game_folder(record(), place_ / "Other"), GameFolderFinding::NotKnown);

  const std::string named = R"({"format":1,"folder":")" + game().string();
  // The four records are empty, cut short, holding a mark that is too short, and carrying an extra
  // key. Each must give NotKnown and exactly one "unreadable" warning.
  for (const std::string& damaged : {std::string(), std::string("{"), named + R"(","mark":"short"})",
                                     named + R"(","mark":"00112233445566778899aabbccddeeff","x":1)"}) {
    // A fresh LogMark on each pass, so the count covers only this record's warning.
    const test::LogMark mark;
    test::write_file(record(), damaged);
    EXPECT_EQ(find_known_game_folder(record(), game()), GameFolderFinding::NotKnown) << damaged;
    EXPECT_EQ(mark.count("WARN the record of the game's folder " + record().string() + " is unreadable ("), 1)
        << mark.since();
  }
  const test::LogMark mark;
  fs::remove(record());
  // A folder at the record's name can't be read at all, which gets its own "can't be read"
  // warning.
  fs::create_directory(record());
  EXPECT_EQ(find_known_game_folder(record(), game()), GameFolderFinding::NotKnown);
  EXPECT_EQ(mark.count("WARN the record of the game's folder " + record().string() + " can't be read ("), 1)
      << mark.since();
  fs::remove(record());
  EXPECT_EQ(find_known_game_folder(record(), game()), GameFolderFinding::NotKnown);
  // The single WARN is the one from the folder record above, so an absent record logs nothing.
  EXPECT_EQ(mark.count("WARN"), 1) << "no record is nothing to say";
  // Forgetting when no record exists leaves nothing behind.
  forget_game_folder(record());
  EXPECT_FALSE(fs::exists(record()));
}

// Remembering keeps the folder's own mark, so a copy of the game (mark and all) is the game too; a
// folder without one gets a fresh one before the record names it.
TEST_F(KnownGameFolder, RememberingKeepsAMarkThereAndLeavesOneWhereNone) {
  test::write_installed_game(game(), {{"game.bin", "the game"}});
  ASSERT_TRUE(remember_game_folder(record(), game()));
  const std::string first = test::read_file(mark());
  // A fresh mark is 32 characters.
  EXPECT_EQ(first.size(), 32u);
  const auto written = fs::last_write_time(record());
  ASSERT_TRUE(remember_game_folder(record(), game()));
  EXPECT_EQ(test::read_file(mark()), first);
  // Remembering again with the mark unchanged must leave the record untouched.
  EXPECT_EQ(fs::last_write_time(record()), written) << "nothing to write";

  fs::remove(mark());
  ASSERT_TRUE(remember_game_folder(record(), game()));
  // With the mark gone, a new one is made and the record follows it, so the folder is still Same.
  EXPECT_NE(test::read_file(mark()), first);
  EXPECT_EQ(find_known_game_folder(record(), game()), GameFolderFinding::Same);
  // Only the owner may read or write the mark.
  EXPECT_EQ(fs::status(mark()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A relative folder name is refused.
  EXPECT_FALSE(remember_game_folder(record(), "relative/Vantor"));
}

// The mark is one of the launcher's records: neither written nor read through a link at
// `.vantor`, which may lead into a folder of anyone's holding the game's very mark. Such a folder
// is neither proven nor disproven until a run puts the records back in place.
TEST_F(KnownGameFolder, TheMarkIsNeverWrittenOrReadThroughALinkAtTheRecordsFolder) {
  test::write_installed_game(game(), {{"game.bin", "the game"}});
  ASSERT_TRUE(remember_game_folder(record(), game()));
  const std::string remembered = test::read_file(mark());
  const fs::path elsewhere = place_ / "records-elsewhere";
  // The launcher folder is moved away and a link put in its place that leads to it.
  fs::rename(launcher_folder(game()), elsewhere);
  fs::create_directory_symlink(elsewhere, launcher_folder(game()));

  // The mark behind the link is not read, so the folder is NotKnown rather than Same or Different.
  EXPECT_EQ(find_known_game_folder(record(), game()), GameFolderFinding::NotKnown);
  EXPECT_EQ(read_folder_mark(game(), kGameMarkName).error(), std::errc::too_many_symbolic_link_levels);
  fs::remove(elsewhere / kGameMarkName);
  // Remembering fails here rather than write a new mark through the link.
  EXPECT_FALSE(remember_game_folder(record(), game()));
  EXPECT_FALSE(fs::exists(elsewhere / kGameMarkName)) << "nothing written through the link";
  EXPECT_EQ(write_folder_mark(game(), kGameMarkName, remembered).error(), std::errc::too_many_symbolic_link_levels);
  EXPECT_FALSE(fs::exists(elsewhere / kGameMarkName));

  // A run replaces the link with a folder of its own: the folder is remembered anew.
  fs::remove(launcher_folder(game()));
  // Once the link is gone, remembering makes a real launcher folder and a new mark.
  ASSERT_TRUE(remember_game_folder(record(), game()));
  EXPECT_EQ(find_known_game_folder(record(), game()), GameFolderFinding::Same);
  EXPECT_EQ(platform::look_at(launcher_folder(game()))->kind, platform::EntryKind::Folder);
}

// A default state is not a game, and Updating with no files isn't either. Any installed file makes
// it one, and so does a Ready state with a version.
TEST(RecordsGame, AReadyBuildOrFilesOfOne) {
  InstallState state;
  EXPECT_FALSE(records_game(state));
  state.status = InstallStatus::Updating;
  EXPECT_FALSE(records_game(state));
  state.files["game.bin"] = Installed{.size = 1};
  EXPECT_TRUE(records_game(state));
  EXPECT_TRUE(records_game(InstallState{.status = InstallStatus::Ready, .version = "1.0"}));
}

}  // namespace known_game_folder_test
}  // namespace vantor
