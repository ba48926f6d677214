#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "support/access_list.h"
#include "support/stranger.h"
#include "support/temp_dir.h"

namespace vantor::platform {
namespace files_walk_test {

namespace fs = std::filesystem;
using Reason = FolderRefusal::Reason;
using test::mode_of;
using test::TempDir;
using test::write_file;

// The game as an install leaves it: every folder the player's and closed to others (0755), a file
// in each.
void make_game(const fs::path& game) {
  for (const char* file : {"bin/game", "data/maps/city/a.pak", "data/sound/b.ogg", ".vantor/install.json"}) {
    write_file(game / file, "bytes");
  }
  for (const char* folder : {"", "bin", "data", "data/maps", "data/maps/city", "data/sound", ".vantor"}) {
    fs::permissions(game / folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  }
}

void set_mode(const fs::path& path, unsigned mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A folder below a held folder, held for the files in it: reached following no link (one on the way
// stops the walk there, whatever it leads to), named as the player names it, and its files reached
// through it even once a name on the way leads elsewhere. Only an empty folder is ever removed, and
// a link at its name never leads the removal on.
TEST(HoldFolderBelow, HoldsWhatLiesBelowWithoutALinkAndRemovesOnlyEmptyFolders) {
  TempDir dir;
  const fs::path game = dir / "game";
  make_game(game);
  fs::create_directories(dir / "outside/empty");
  fs::create_directory_symlink(dir / "outside", game / "data/out");
  auto held = hold_private_folder(game);
  ASSERT_TRUE(held.has_value());

  auto city = hold_folder_below(*held, "data/maps/city");
  ASSERT_TRUE(city.has_value());
  EXPECT_EQ(city->named(), game / "data/maps/city");
  fs::rename(game / "data/maps", game / "data/maps.old");
  EXPECT_TRUE(fs::exists(city->path() / "a.pak")) << "the folder held, wherever it went";
  fs::rename(game / "data/maps.old", game / "data/maps");

  auto through_link = hold_folder_below(*held, "data/out/empty");
  ASSERT_FALSE(through_link.has_value());
  EXPECT_EQ(through_link.error().names, 2u);
  EXPECT_EQ(through_link.error().error, std::errc::too_many_symbolic_link_levels);
  auto missing = hold_folder_below(*held, "data/none/deeper");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(hold_folder_below(*held, "data/../bin").has_value());

  EXPECT_FALSE(remove_folder_if_empty(city->path())) << "it holds a file";
  EXPECT_FALSE(remove_folder_if_empty(game / "data/out")) << "a link";
  EXPECT_TRUE(fs::is_directory(dir / "outside/empty"));
  fs::remove(game / "data/maps/city/a.pak");
  EXPECT_TRUE(remove_folder_if_empty(game / "data/maps/city"));
  EXPECT_FALSE(fs::exists(game / "data/maps/city"));
}

// Every folder of the game judged, each reached from the held game folder: the first that others
// can change, by the byte order of the names, a folder before what it holds.
TEST(CheckEveryFolderNotShared, GivesTheFirstFolderOthersCanChange) {
  struct Case {
    const char* name;
    // Changes the game after it was held; false when the file system keeps no access lists.
    bool (*change)(const fs::path& game, const fs::path& outside);
    std::optional<Reason> refused;  // none: every folder passes
    const char* folder = "";        // the refused folder below the game's
  } cases[] = {
      {.name = "every folder the player's and closed", .change = [](const fs::path&, const fs::path&) { return true; }},
      {.name = "open to everyone deep down",
       .change = [](const fs::path& game,
                    const fs::path&) { return ::chmod((game / "data/maps/city").c_str(), 0777) == 0; },
       .refused = Reason::WritableByOther,
       .folder = "data/maps/city"},
      {.name = "a sticky bit is no excuse in the game",
       .change = [](const fs::path& game,
                    const fs::path&) { return ::chmod((game / "data/sound").c_str(), 01777) == 0; },
       .refused = Reason::WritableByOther,
       .folder = "data/sound"},
      {.name = "a folder comes before what it holds",
       .change =
           [](const fs::path& game, const fs::path&) {
             return ::chmod((game / "data/maps").c_str(), 0777) == 0 && ::chmod((game / "data").c_str(), 0777) == 0;
           },
       .refused = Reason::WritableByOther,
       .folder = "data"},
      {.name = "names in byte order",
       .change =
           [](const fs::path& game, const fs::path&) {
             return ::chmod((game / "data/sound").c_str(), 0777) == 0 && ::chmod((game / "bin").c_str(), 0777) == 0;
           },
       .refused = Reason::WritableByOther,
       .folder = "bin"},
      {.name = "the game folder itself, opened since it was held",
       .change = [](const fs::path& game, const fs::path&) { return ::chmod(game.c_str(), 0777) == 0; },
       .refused = Reason::WritableByOther},
      {.name = "a link to a folder open to everyone is not followed",
       .change =
           [](const fs::path& game, const fs::path& outside) {
             fs::create_directory_symlink(outside, game / "data/maps/linked");
             return ::chmod(outside.c_str(), 0777) == 0;
           }},
      {.name = "a named user may write",
       .change =
           [](const fs::path& game, const fs::path&) {
             return test::set_acl(game / "data/maps", test::AclKind::Access,
                                  test::acl_for_user(test::kStrangerId, test::kAclAll, test::kAclAll));
           },
       .refused = Reason::WritableByOther,
       .folder = "data/maps"},
      {.name = "a named user's write masked",
       .change =
           [](const fs::path& game, const fs::path&) {
             return test::set_acl(game / "data/maps", test::AclKind::Access,
                                  test::acl_for_user(test::kStrangerId, test::kAclAll, test::kAclRead | test::kAclRun));
           }},
      {.name = "a default list lets a named user write in what the game makes later",
       .change =
           [](const fs::path& game, const fs::path&) {
             return test::set_acl(game / "data/sound", test::AclKind::Default,
                                  test::acl_for_user(test::kStrangerId, test::kAclAll, test::kAclAll));
           },
       .refused = Reason::WritableByOther,
       .folder = "data/sound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path game = dir / "game";
    make_game(game);
    fs::create_directory(dir / "outside");
    auto held = hold_private_folder(game);
    ASSERT_TRUE(held.has_value());
    if (!c.change(game, dir / "outside")) {
      GTEST_SKIP() << "the temporary folder's file system keeps no access lists (" << std::strerror(errno) << ")";
    }
    const auto judged = check_every_folder_not_shared(*held);
    ASSERT_EQ(judged.has_value(), !c.refused.has_value()) << (judged ? "" : judged.error().folder.string());
    if (!c.refused) continue;
    EXPECT_EQ(judged.error().reason, *c.refused);
    EXPECT_EQ(judged.error().folder, std::string_view(c.folder).empty() ? game : game / c.folder);
    EXPECT_FALSE(judged.error().owner.has_value()) << "the player's own folder";
  }
}

// A folder of a group-mate's (played by the stranger) in the game: they may change what it
// holds whatever its mode, so it is refused, its owner named; what lies below it isn't looked at.
// The stranger's link is neither followed nor refused.
TEST(CheckEveryFolderNotShared, NamesTheOwnerOfAnotherUsersFolder) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  for (const unsigned mode : {0777u, 0755u}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const fs::path game = dir / "game";
    make_game(game);
    write_file(game / "data/small/copy.pak", "bytes");
    fs::create_directory(game / "data/small/below");
    set_mode(game / "data/small", mode);
    test::give_to_stranger(game / "data/small/below");
    test::give_to_stranger(game / "data/small");
    fs::create_directory(dir / "theirs");
    test::give_to_stranger(dir / "theirs");
    fs::create_directory_symlink(dir / "theirs", game / "bin/link");
    test::give_to_stranger(game / "bin/link");
    auto held = hold_private_folder(game);
    ASSERT_TRUE(held.has_value());

    const auto judged = check_every_folder_not_shared(*held);
    ASSERT_FALSE(judged.has_value());
    EXPECT_EQ(judged.error().reason, Reason::OwnedByOther);
    EXPECT_EQ(judged.error().folder, game / "data/small");
    EXPECT_EQ(judged.error().owner, test::kStrangerId);
    EXPECT_EQ(judged.error().owner_name, "nobody");
  }
}

// What can't be reached is passed over, and an open folder after it is still found; alone, it is
// the answer.
TEST(CheckEveryFolderNotShared, GoesOnPastAFolderItCantReach) {
  TempDir dir;
  const fs::path game = dir / "game";
  make_game(game);
  fs::path deep = game / "data/deep";
  std::string below = "data/deep";
  for (int level = 0; level < 130; ++level) {
    deep /= "d";
    below += "/d";
  }
  fs::create_directories(deep);
  auto held = hold_private_folder(game);
  ASSERT_TRUE(held.has_value());

  auto judged = check_every_folder_not_shared(*held);
  ASSERT_FALSE(judged.has_value());
  EXPECT_EQ(judged.error().reason, Reason::Unusable);
  EXPECT_EQ(judged.error().error, std::errc::filename_too_long);
  EXPECT_EQ(judged.error().folder.string().rfind((game / "data/deep/d/d").string(), 0), 0u) << judged.error().folder;

  fs::create_directory(game / "sound");
  set_mode(game / "sound", 0777);
  judged = check_every_folder_not_shared(*held);
  ASSERT_FALSE(judged.has_value());
  EXPECT_EQ(judged.error().reason, Reason::WritableByOther);
  EXPECT_EQ(judged.error().folder, game / "sound");
}

// A folder of the player's that the player may not read is passed over (nobody else can change
// it either); only root reads every folder.
TEST(CheckEveryFolderNotShared, PassesOverAFolderThePlayerMayNotRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may read every folder";
  TempDir dir;
  const fs::path game = dir / "game";
  make_game(game);
  set_mode(game / "data/maps", 0);
  auto held = hold_private_folder(game);
  ASSERT_TRUE(held.has_value());
  auto judged = check_every_folder_not_shared(*held);
  set_mode(game / "data/maps", 0755);
  ASSERT_FALSE(judged.has_value());
  EXPECT_EQ(judged.error().reason, Reason::Unusable);
  EXPECT_EQ(judged.error().error, std::errc::permission_denied);
  EXPECT_EQ(judged.error().folder, game / "data/maps");
}

// Where the kernel refuses the one call that opens names below a folder (an old kernel, a
// sandbox's filter), every walk gives what it gives where the call works: a game folder open to a
// group is closed, a link on the way is never followed, and only the link is removed.
TEST(OneCallOpenRefused, EveryWalkBelowAFolderAnswersAsWithIt) {
  const std::optional<std::errc> refusals[] = {std::nullopt, std::errc::function_not_supported,
                                               std::errc::operation_not_permitted,
                                               std::errc::resource_unavailable_try_again, std::errc::cross_device_link};
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal ? std::make_error_code(*refusal).message() : "openat2 as the kernel gives it");
    std::optional<ScopedOneCallOpenRefused> refused;
    if (refusal) refused.emplace(*refusal);
    for (const bool through_held : {false, true}) {
      SCOPED_TRACE(through_held ? "through the held folder" : "by its path");
      TempDir dir;
      const fs::path game = dir / "game";
      make_game(game);
      fs::create_directories(dir / "outside/city");
      set_mode(dir / "outside/city", 0775);
      fs::create_directory_symlink(dir / "outside", game / "data/out");
      set_mode(game / "data/maps/city", 0775);
      auto held = hold_private_folder(game);
      ASSERT_TRUE(held.has_value());
      const fs::path from = through_held ? held->path() : game;

      EXPECT_EQ(close_folder_to_others(from, "data/maps/city", 0755), AccessSet::Changed);
      EXPECT_EQ(mode_of(game / "data/maps/city"), 0755u);
      EXPECT_EQ(close_folder_to_others(from, "data/out/city", 0755), AccessSet::AlreadySo);
      EXPECT_EQ(close_folder_to_others(from, "data/maps/city/a.pak", 0755), AccessSet::AlreadySo);
      EXPECT_EQ(mode_of(dir / "outside/city"), 0775u);

      EXPECT_TRUE(walk_without_links(from, "data/maps/city/a.pak").has_value());
      EXPECT_TRUE(walk_without_links(from, "data/new/x.pak").has_value()) << "not there yet";
      EXPECT_TRUE(walk_without_links(from, "bin/game/x").has_value()) << "a file's name becoming a folder's";
      const auto stopped = walk_without_links(from, "data/out/city/x.pak");
      ASSERT_FALSE(stopped.has_value());
      EXPECT_EQ(stopped.error().names, 2u);
      EXPECT_EQ(stopped.error().error, std::errc::too_many_symbolic_link_levels);

      EXPECT_EQ(remove_link_on_the_way(from, "data/out/city/x.pak"), 2u);
      EXPECT_FALSE(fs::exists(fs::symlink_status(game / "data/out")));
      EXPECT_TRUE(fs::is_directory(dir / "outside/city"));
    }
  }
}

}  // namespace files_walk_test
}  // namespace vantor::platform
