#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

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
// stops the walk there, whatever it leads to, a folder of the game's own too), named as the player
// names it, and its files reached through it even once a name on the way leads elsewhere. Only an
// empty folder is ever removed, and a link at its name never leads the removal on.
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
  // A link that stays inside the game's folder is a link all the same: the one-call open, which
  // would follow it there, refuses it as the walk name by name does.
  fs::create_directory_symlink("maps", game / "data/inside");
  auto inside = hold_folder_below(*held, "data/inside/city");
  ASSERT_FALSE(inside.has_value()) << "held through a link";
  EXPECT_EQ(inside.error().names, 2u);
  EXPECT_EQ(inside.error().error, std::errc::too_many_symbolic_link_levels);
  const auto walked = walk_without_links(held->path(), "data/inside/city/a.pak");
  ASSERT_FALSE(walked.has_value()) << "walked through a link";
  EXPECT_EQ(walked.error().error, std::errc::too_many_symbolic_link_levels);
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

// A folder deeper than the walk goes is nobody's judged folder: the walk ends there, naming the
// first such folder (in byte order, so an open folder after it isn't reached), and one level less
// is judged as any other.
TEST(CheckEveryFolderNotShared, RefusesAFolderTooDeepToJudge) {
  TempDir dir;
  const fs::path game = dir / "game";
  make_game(game);
  // "data/deep" is two levels; below it the chain of "d"s.
  const auto chain = [&](std::size_t levels) {
    fs::path deep = game / "data/deep";
    for (std::size_t level = 2; level < levels; ++level) deep /= "d";
    fs::create_directories(deep);
    return deep;
  };
  const fs::path deepest_judged = chain(kDeepestJudgedFolder);
  set_mode(deepest_judged, 0777);
  auto held = hold_private_folder(game);
  ASSERT_TRUE(held.has_value());
  auto judged = check_every_folder_not_shared(*held);
  ASSERT_FALSE(judged.has_value());
  EXPECT_EQ(judged.error().reason, Reason::WritableByOther) << "as deep as the walk goes, still judged";
  EXPECT_EQ(judged.error().folder, deepest_judged);
  set_mode(deepest_judged, 0755);
  EXPECT_TRUE(check_every_folder_not_shared(*held).has_value());

  const fs::path too_deep = chain(kDeepestJudgedFolder + 2);
  fs::create_directory(game / "sound");
  set_mode(game / "sound", 0777);
  judged = check_every_folder_not_shared(*held);
  ASSERT_FALSE(judged.has_value());
  EXPECT_EQ(judged.error().reason, Reason::TooDeep);
  EXPECT_EQ(judged.error().folder, deepest_judged / "d");
  EXPECT_TRUE(too_deep.string().starts_with(judged.error().folder.string()));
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

// A walk of every entry judges, in each folder it lists, what isn't a folder: another user's entry
// (a file or a link, its owner named), a link of anyone's and a file of the player's that others may
// write in are refused, each saying what it is; of two in one folder the first by name; a file that
// another look judges is passed over in a folder listed for the first time.
TEST(CheckGameFolders, JudgesEveryEntryOfTheFoldersItLists) {
  const bool stranger = test::can_play_stranger();
  struct Case {
    const char* name;
    bool needs_stranger = false;
    std::function<void(const fs::path& game, const fs::path& outside)> change;
    std::optional<Reason> refused;
    FolderRefusal::Entry entry = FolderRefusal::Entry::File;
    const char* place = "";
    bool owner_named = false;
    std::function<bool(std::string_view)> judged_elsewhere;
  };
  const Case cases[] = {
      {.name = "the game as installed", .change = [](const fs::path&, const fs::path&) {}},
      {.name = "another user's file",
       .needs_stranger = true,
       .change =
           [](const fs::path& game, const fs::path&) {
             write_file(game / "data/mods.cfg", "theirs");
             set_mode(game / "data/mods.cfg", 0666);
             test::give_to_stranger(game / "data/mods.cfg");
           },
       .refused = Reason::OwnedByOther,
       .place = "data/mods.cfg",
       .owner_named = true},
      {.name = "another user's link",
       .needs_stranger = true,
       .change =
           [](const fs::path& game, const fs::path& outside) {
             fs::create_directory_symlink(outside, game / "data/small");
             test::give_to_stranger(game / "data/small");
           },
       .refused = Reason::OwnedByOther,
       .entry = FolderRefusal::Entry::Link,
       .place = "data/small",
       .owner_named = true},
      {.name = "the player's own link to a folder",
       .change = [](const fs::path& game,
                    const fs::path& outside) { fs::create_directory_symlink(outside, game / "data/small"); },
       .refused = Reason::Link,
       .entry = FolderRefusal::Entry::Link,
       .place = "data/small"},
      {.name = "the player's own link at a listed file's name",
       .change =
           [](const fs::path& game, const fs::path& outside) {
             fs::remove(game / "data/sound/b.ogg");
             fs::create_symlink(outside / "b.ogg", game / "data/sound/b.ogg");
           },
       .refused = Reason::Link,
       .entry = FolderRefusal::Entry::Link,
       .place = "data/sound/b.ogg",
       .judged_elsewhere = [](std::string_view place) { return place == "data/sound/b.ogg"; }},
      {.name = "a file of the player's that anyone may write in",
       .change = [](const fs::path& game, const fs::path&) { set_mode(game / "data/maps/city/a.pak", 0666); },
       .refused = Reason::WritableByOther,
       .place = "data/maps/city/a.pak"},
      {.name = "a file another look judges is passed over",
       .change = [](const fs::path& game, const fs::path&) { set_mode(game / "data/maps/city/a.pak", 0666); },
       .judged_elsewhere = [](std::string_view place) { return place == "data/maps/city/a.pak"; }},
      {.name = "of two in one folder the first by name",
       .change =
           [](const fs::path& game, const fs::path& outside) {
             fs::create_directory_symlink(outside, game / "data/sound/z-link");
             write_file(game / "data/sound/c.ogg", "bytes");
             set_mode(game / "data/sound/c.ogg", 0646);
           },
       .refused = Reason::WritableByOther,
       .place = "data/sound/c.ogg"},
      // Judged in pieces side by side: the answer is still the first by name.
      {.name = "of two in a folder of thousands, the first by name",
       .change =
           [](const fs::path& game, const fs::path&) {
             for (int i = 0; i < 3000; ++i) write_file(game / "data/many" / ("f" + std::to_string(10000 + i)), "b");
             set_mode(game / "data/many/f12999", 0666);
             set_mode(game / "data/many/f10777", 0666);
             set_mode(game / "data/many/f12000", 0666);
           },
       .refused = Reason::WritableByOther,
       .place = "data/many/f10777"},
      {.name = "the folder before its files, and a folder's files before its subfolders",
       .change =
           [](const fs::path& game, const fs::path&) {
             set_mode(game / "data/maps/city/a.pak", 0666);
             write_file(game / "data/maps/z.pak", "bytes");
             set_mode(game / "data/maps/z.pak", 0666);
           },
       .refused = Reason::WritableByOther,
       .place = "data/maps/z.pak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_stranger && !stranger) continue;
    TempDir dir;
    const fs::path game = dir / "game";
    make_game(game);
    fs::create_directory(dir / "outside");
    c.change(game, dir / "outside");
    auto held = hold_private_folder(game);
    ASSERT_TRUE(held.has_value());
    const auto judged = check_game_folders(*held, GameWalk{.judged_elsewhere = c.judged_elsewhere});
    ASSERT_EQ(judged.has_value(), !c.refused.has_value()) << (judged ? "" : judged.error().folder.string());
    if (!c.refused) continue;
    EXPECT_EQ(judged.error().reason, *c.refused);
    EXPECT_EQ(judged.error().entry, c.entry);
    EXPECT_EQ(judged.error().folder, game / c.place);
    EXPECT_EQ(judged.error().owner.has_value(), c.owner_named);
    if (c.owner_named) {
      EXPECT_EQ(judged.error().owner_name, "nobody");
    }
  }
  if (!stranger) GTEST_SKIP() << test::kNoStranger;
}

// What a walk keeps of the folders it judged, every entry in them judged, lets the next walk of the
// same folder list again only what changed: an entry added anywhere, a file opened to others in a
// folder whose times stayed as they were (its watch tells), and a folder whose access alone changed
// (its change time); every entry of a changed folder is judged even where another look judges it; a folder whose
// entries a walk passed over (another look judges them) is kept by no stamp, so the next walk judges
// them; a subfolder too new to stamp is walked as any; another folder's stamps, or a refusal, keep
// nothing.
TEST(CheckGameFolders, ListsAgainOnlyTheFoldersChangedSinceTheStamps) {
  TempDir dir;
  const fs::path game = dir / "game";
  make_game(game);
  fs::create_directory(game / "data/new");
  write_file(game / "data/new/first.pak", "bytes");
  // Stamped only once their times lie far enough behind the walk.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // A file added to "data/new" changes its times, not those of "data" that holds it.
  write_file(game / "data/new/second.pak", "bytes");
  auto held = hold_private_folder(game);
  ASSERT_TRUE(held.has_value());
  const auto listed = [](std::string_view place) { return place == "data/sound/b.ogg"; };

  FolderStamps stamps;
  ASSERT_TRUE(check_game_folders(*held, GameWalk{.stamps = &stamps}).has_value());
  EXPECT_EQ(stamps.folders.size(), 7U) << "every folder but the new one";
  const FolderStamps first = stamps;

  EXPECT_TRUE(check_game_folders(*held, GameWalk{.stamps = &stamps}).has_value());
  EXPECT_EQ(stamps.folders.size(), 7U) << "unchanged folders kept, not listed";

  // A file's own mode or access list changes no time of its folder: the watch tells of it.
  set_mode(game / "data/maps/city/a.pak", 0666);
  auto judged = check_game_folders(*held, GameWalk{.stamps = &stamps});
  ASSERT_FALSE(judged.has_value()) << "a file opened to others in a stamped folder";
  EXPECT_EQ(judged.error().reason, Reason::WritableByOther);
  EXPECT_EQ(judged.error().folder, game / "data/maps/city/a.pak");
  set_mode(game / "data/maps/city/a.pak", 0644);

  // A file with a second name outside the game changes its mode through that name unseen by the
  // watch of its folder: a folder holding one is kept by no stamp.
  fs::create_hard_link(game / "data/maps/city/a.pak", dir / "second-name.pak");
  stamps = FolderStamps{};
  ASSERT_TRUE(check_game_folders(*held, GameWalk{.stamps = &stamps}).has_value());
  set_mode(dir / "second-name.pak", 0666);
  judged = check_game_folders(*held, GameWalk{.stamps = &stamps});
  ASSERT_FALSE(judged.has_value()) << "a file opened to others through its other name";
  EXPECT_EQ(judged.error().folder, game / "data/maps/city/a.pak");
  set_mode(dir / "second-name.pak", 0644);
  fs::remove(dir / "second-name.pak");

  stamps = first;
  set_mode(game / "data/new", 0777);
  judged = check_game_folders(*held, GameWalk{.stamps = &stamps});
  ASSERT_FALSE(judged.has_value());
  EXPECT_EQ(judged.error().folder, game / "data/new") << "a subfolder without a stamp of its own is judged";
  EXPECT_TRUE(stamps.empty()) << "a refusal keeps nothing";
  set_mode(game / "data/new", 0755);

  // Its names and so its modification time stay as they were: only its change time tells.
  stamps = first;
  set_mode(game / "data/maps", 0777);
  judged = check_game_folders(*held, GameWalk{.stamps = &stamps});
  ASSERT_FALSE(judged.has_value()) << "a stamped folder opened to others since";
  EXPECT_EQ(judged.error().reason, Reason::WritableByOther);
  EXPECT_EQ(judged.error().folder, game / "data/maps");
  set_mode(game / "data/maps", 0755);

  stamps = first;
  fs::remove(game / "data/sound/b.ogg");
  fs::create_symlink(dir / "elsewhere", game / "data/sound/b.ogg");
  judged = check_game_folders(*held, GameWalk{.judged_elsewhere = listed, .stamps = &stamps});
  ASSERT_FALSE(judged.has_value());
  EXPECT_EQ(judged.error().reason, Reason::Link) << "a changed folder's every entry is judged";
  EXPECT_EQ(judged.error().folder, game / "data/sound/b.ogg");
  fs::remove(game / "data/sound/b.ogg");
  write_file(game / "data/sound/b.ogg", "bytes");

  // Stamped afresh once settled, by a walk that passes data/sound/b.ogg over: data/sound isn't kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  stamps = FolderStamps{};
  ASSERT_TRUE(check_game_folders(*held, GameWalk{.judged_elsewhere = listed, .stamps = &stamps}).has_value());
  EXPECT_EQ(stamps.folders.size(), 7U) << "every folder but data/sound, and data/new settled since";
  set_mode(game / "data/sound/b.ogg", 0666);
  judged = check_game_folders(*held, GameWalk{.stamps = &stamps});
  ASSERT_FALSE(judged.has_value()) << "what a walk passed over is judged by the next";
  EXPECT_EQ(judged.error().folder, game / "data/sound/b.ogg");
  set_mode(game / "data/sound/b.ogg", 0644);

  TempDir other;
  make_game(other / "game");
  auto other_held = hold_private_folder(other / "game");
  ASSERT_TRUE(other_held.has_value());
  set_mode(other / "game/data/maps/city/a.pak", 0666);
  stamps = first;
  EXPECT_FALSE(check_game_folders(*other_held, GameWalk{.stamps = &stamps}).has_value())
      << "another folder's stamps are none";
}

// Where the kernel refuses the one call that opens names below a folder (an old kernel, a
// sandbox's filter), every walk gives what it gives where the call works: a game folder open to
// others is closed, a link on the way is never followed, and only the link is removed.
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
      set_mode(game / "data/maps/city", 0777);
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

// An entry goes from the game's folders into the launcher's own in one step: as it is (a link as
// the link), never over anything, never through a link on either way, and into a folder of the
// player's alone, made owner-only without the default list it would inherit.
TEST(MoveEntryBeneath, MovesAnEntryAsItIsAndNeverOverAnything) {
  TempDir dir;
  const fs::path game = dir / "game";
  make_game(game);
  write_file(game / "data/small/a.pak", "map a");
  write_file(game / "data/turns.dat", "theirs");
  write_file(dir / "outside/city/x.pak", "outside");
  fs::create_symlink(dir / "outside", game / "data/out");
  const bool lists = test::set_acl(game / ".vantor", test::AclKind::Default,
                                   test::acl_for_user(test::kStrangerId, test::kAclAll, test::kAclAll));
  auto held = hold_private_folder(game);
  ASSERT_TRUE(held.has_value());
  const fs::path aside = game / ".vantor/set-aside";

  EXPECT_EQ(move_entry_beneath(*held, "data", "small", ".vantor/set-aside", "small (x)"), std::error_code());
  EXPECT_FALSE(fs::exists(game / "data/small"));
  EXPECT_EQ(test::read_file(aside / "small (x)/a.pak"), "map a");
  EXPECT_EQ(mode_of(aside), 0700u);
  if (lists) {
    EXPECT_FALSE(test::has_acl(aside, test::AclKind::Default)) << "nothing of a stranger's is inherited";
  }
  EXPECT_EQ(move_entry_beneath(*held, "data", "out", ".vantor/set-aside", "out (x)"), std::error_code());
  EXPECT_TRUE(fs::is_symlink(aside / "out (x)")) << "the link itself, not what it leads to";
  EXPECT_EQ(test::read_file(dir / "outside/city/x.pak"), "outside");

  write_file(aside / "taken", "already here");
  EXPECT_EQ(move_entry_beneath(*held, "data", "turns.dat", ".vantor/set-aside", "taken"), std::errc::file_exists);
  EXPECT_EQ(test::read_file(aside / "taken"), "already here");
  EXPECT_EQ(test::read_file(game / "data/turns.dat"), "theirs");
  EXPECT_EQ(move_entry_beneath(*held, "", "bin", ".vantor/set-aside", "bin (x)"), std::error_code()) << "at the top";
  EXPECT_TRUE(fs::exists(aside / "bin (x)/game"));

  fs::create_directory_symlink(dir / "outside", game / "data/linked");
  EXPECT_EQ(move_entry_beneath(*held, "data/linked", "city", ".vantor/set-aside", "city"),
            std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(move_entry_beneath(*held, "data", "turns.dat", "data/linked/in", "turns"),
            std::errc::too_many_symbolic_link_levels);
  EXPECT_TRUE(fs::exists(dir / "outside/city/x.pak"));
  EXPECT_FALSE(fs::exists(dir / "outside/in"));
  for (const char* name : {"", ".", "..", "a/b"}) {
    EXPECT_EQ(move_entry_beneath(*held, "data", name, ".vantor/set-aside", "x"), std::errc::invalid_argument) << name;
    EXPECT_EQ(move_entry_beneath(*held, "data", "turns.dat", ".vantor/set-aside", name), std::errc::invalid_argument)
        << name;
  }

  EXPECT_TRUE(may_write_in_folder_beneath(held->path(), "data"));
  EXPECT_FALSE(may_write_in_folder_beneath(held->path(), "data/linked")) << "a link isn't followed";
  EXPECT_FALSE(may_write_in_folder_beneath(held->path(), "data/turns.dat"));
  EXPECT_FALSE(may_write_in_folder_beneath(held->path(), "missing"));

  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  test::give_to_stranger(aside);
  EXPECT_EQ(move_entry_beneath(*held, "data", "turns.dat", ".vantor/set-aside", "turns"),
            std::errc::operation_not_permitted)
      << "the launcher's folder must be the player's alone";
  EXPECT_TRUE(fs::exists(game / "data/turns.dat"));
}

// A rename stays on its drive: an entry on a drive mounted among the game's folders stays where it
// is, untouched.
TEST(MoveEntryBeneath, LeavesAnEntryOnAnotherDriveWhereItIs) {
  TempDir dir;
  const fs::path game = dir / "game";
  make_game(game);
  fs::create_directory(game / "data/mounted");
  if (::mount("tmpfs", (game / "data/mounted").c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "a tmpfs can't be mounted here (" << std::strerror(errno) << ")";
  }
  write_file(game / "data/mounted/x.pak", "on the other drive");
  auto held = hold_private_folder(game);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(move_entry_beneath(*held, "data/mounted", "x.pak", ".vantor/set-aside", "x.pak"),
            std::errc::cross_device_link);
  EXPECT_EQ(test::read_file(game / "data/mounted/x.pak"), "on the other drive");
  held = {};
  ::umount2((game / "data/mounted").c_str(), MNT_DETACH);
}

}  // namespace files_walk_test
}  // namespace vantor::platform
