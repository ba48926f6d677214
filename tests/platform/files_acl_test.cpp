#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/access_list.h"
#include "support/scoped_env.h"
#include "support/scoped_umask.h"
#include "support/stranger.h"
#include "support/temp_dir.h"

namespace vantor::platform {
namespace files_acl_test {

namespace fs = std::filesystem;
using test::AclEntry;
using test::AclKind;
using test::AclTag;
using test::kAclAll;
using test::kAclRead;
using test::kAclRun;
using test::kAclWrite;
using test::mode_of;
using test::TempDir;

constexpr unsigned kReadRun = kAclRead | kAclRun;
constexpr std::uint32_t kStrangersGroup = test::kStrangerId;  // nogroup

#define SKIP_WITHOUT_ACCESS_LISTS(set) \
  if (!(set))                          \
  GTEST_SKIP() << "the temporary folder's file system keeps no access lists (" << std::strerror(errno) << ")"

// A list on the folder of the game itself, read as the kernel grants it: what a named user or a
// group not of the player's own may write after the mask opens the folder; a default list counts
// for what is made in the folder later. An access list on a file among the game's opens that file
// to the walk of every entry by the same rule.
TEST(AccessLists, AnEntryOpensTheFolderWhenItsWriteSurvivesTheMask) {
  // The kernel takes the entries in its own order: named users after the owner, named groups after
  // the owning group.
  const auto list = [](AclEntry named, unsigned mask) {
    if (named.tag == AclTag::User) {
      return test::acl_bytes({{AclTag::Owner, kAclAll},
                              named,
                              {AclTag::OwningGroup, kReadRun},
                              {AclTag::Mask, mask},
                              {AclTag::Others, kReadRun}});
    }
    return test::acl_bytes({{AclTag::Owner, kAclAll},
                            {AclTag::OwningGroup, kReadRun},
                            named,
                            {AclTag::Mask, mask},
                            {AclTag::Others, kReadRun}});
  };
  const std::uint32_t player = ::geteuid();
  struct Case {
    const char* name;
    AclKind kind;
    std::string bytes;
    bool open;
  } cases[] = {
      {"a named user may write", AclKind::Access, list({AclTag::User, kAclAll, test::kStrangerId}, kAclAll), true},
      {"a named user's write masked", AclKind::Access, list({AclTag::User, kAclAll, test::kStrangerId}, kReadRun),
       false},
      {"the player named", AclKind::Access, list({AclTag::User, kAclAll, player}, kAclAll), false},
      {"a named group not the player's own may write", AclKind::Access,
       list({AclTag::Group, kAclAll, kStrangersGroup}, kAclAll), true},
      {"a named group may only read", AclKind::Access, list({AclTag::Group, kReadRun, kStrangersGroup}, kAclAll),
       false},
      {"by default a named user may write", AclKind::Default, list({AclTag::User, kAclAll, test::kStrangerId}, kAclAll),
       true},
      {"by default a named user's write masked", AclKind::Default,
       list({AclTag::User, kAclAll, test::kStrangerId}, kReadRun), false},
      {"by default a named group may write", AclKind::Default,
       list({AclTag::Group, kAclWrite, kStrangersGroup}, kAclAll), true},
      {"by default everyone may write", AclKind::Default,
       test::acl_bytes({{AclTag::Owner, kAclAll}, {AclTag::OwningGroup, kReadRun}, {AclTag::Others, kAclAll}}), true},
      {"a default list that shares nothing", AclKind::Default,
       test::acl_bytes({{AclTag::Owner, kAclAll}, {AclTag::OwningGroup, kReadRun}, {AclTag::Others, kReadRun}}), false},
  };
  {
    const TempDir probe;
    SKIP_WITHOUT_ACCESS_LISTS(test::set_acl(probe.path(), AclKind::Access, cases[1].bytes));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path game = dir / "game";
    fs::create_directory(game);
    ASSERT_EQ(::chmod(game.c_str(), 0755), 0);
    ASSERT_TRUE(check_folder_not_shared(game).has_value());
    if (c.kind == AclKind::Access) {
      // The same list on a file of the game, its mode's group bits showing the list's mask.
      test::write_file(game / "world.pak", "the world");
      ASSERT_EQ(::chmod((game / "world.pak").c_str(), 0644), 0);
      ASSERT_TRUE(test::set_acl(game / "world.pak", c.kind, c.bytes)) << std::strerror(errno);
      auto held = hold_private_folder(game);
      ASSERT_TRUE(held.has_value());
      const auto walked = check_game_folders(*held, GameWalk{});
      ASSERT_EQ(walked.has_value(), !c.open) << "the file";
      if (c.open) {
        EXPECT_EQ(walked.error().reason, FolderRefusal::Reason::WritableByOther);
        EXPECT_EQ(walked.error().entry, FolderRefusal::Entry::File);
        EXPECT_EQ(walked.error().folder, game / "world.pak");
      }
    }
    ASSERT_TRUE(test::set_acl(game, c.kind, c.bytes)) << std::strerror(errno);
    const auto checked = check_folder_not_shared(game);
    ASSERT_EQ(checked.has_value(), !c.open);
    if (c.open) {
      EXPECT_EQ(checked.error().reason, FolderRefusal::Reason::WritableByOther);
    }
  }
}

// A list longer than the reader reads (4 KiB: over 500 entries) is never taken for no list.
// Only some file systems keep one (tmpfs does, ext4's single block doesn't).
TEST(AccessLists, AListTooLongToReadCountsAsOpen) {
  test::ScopedEnv env;
  env.set("TMPDIR", "/dev/shm");
  TempDir dir;
  const fs::path game = dir / "game";
  fs::create_directory(game);
  ASSERT_EQ(::chmod(game.c_str(), 0755), 0);
  std::string bytes = test::acl_bytes({{AclTag::Owner, kAclAll}});
  for (std::uint32_t i = 0; i < 600; ++i) {
    bytes += test::acl_bytes({{AclTag::User, kAclAll, 70000 + i}}).substr(4);
  }
  bytes +=
      test::acl_bytes({{AclTag::OwningGroup, kReadRun}, {AclTag::Mask, kAclAll}, {AclTag::Others, kReadRun}}).substr(4);
  ASSERT_GT(bytes.size(), 4096u);
  if (!test::set_acl(game, AclKind::Access, bytes)) {
    GTEST_SKIP() << "no file system here keeps a list of " << bytes.size() << " bytes (" << std::strerror(errno) << ")";
  }
  const auto checked = check_folder_not_shared(game);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().reason, FolderRefusal::Reason::WritableByOther);
}

// A default list on the folder the player picked (a stranger may write in what is made in it) is
// handed to every folder made in it, and from them to every file the game makes later: the
// launcher's folders carry none, so the game's save file is the player's alone.
TEST(DefaultAccessLists, FoldersTheLauncherMakesHandNoneOn) {
  const test::ScopedUmask umask(022);
  TempDir dir;
  const fs::path games = dir / "Games";
  fs::create_directory(games);
  SKIP_WITHOUT_ACCESS_LISTS(
      test::set_acl(games, AclKind::Default, test::acl_for_user(test::kStrangerId, kAclAll, kAclAll)));

  auto held = make_held_folder(games / "Vantor/game", FolderAccess::OthersRead);
  ASSERT_TRUE(held.has_value()) << held.error().folder;
  ASSERT_TRUE(make_folders(held->path() / "data/saves", FolderAccess::OthersRead));
  ASSERT_TRUE(make_private_folder(games / "home/launcher"));
  ASSERT_TRUE(make_folders(games / "logs", FolderAccess::OwnerOnly));
  for (const char* made :
       {"Vantor", "Vantor/game", "Vantor/game/data", "Vantor/game/data/saves", "home", "home/launcher", "logs"}) {
    SCOPED_TRACE(made);
    EXPECT_FALSE(test::has_acl(games / made, AclKind::Default));
  }
  EXPECT_EQ(mode_of(games / "Vantor/game/data/saves"), 0755u);

  // The game makes its save file as games do, readable and writable by all but for the umask.
  const int save = ::open((games / "Vantor/game/data/saves/save.dat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(save, 0);
  ::close(save);
  EXPECT_EQ(mode_of(games / "Vantor/game/data/saves/save.dat"), 0644u);
  EXPECT_TRUE(check_file_not_shared(*held, "data/saves/save.dat").has_value());
  EXPECT_TRUE(check_every_folder_not_shared(*held).has_value());
}

// A folder the launcher closes loses a default list that lets others write; one that shares
// nothing stays as the player set it.
TEST(DefaultAccessLists, ClosingAFolderRemovesOneThatLetsOthersWrite) {
  TempDir dir;
  const fs::path game = dir / "game";
  for (const char* folder : {"game", "game/data", "game/bin", "game/maps"}) {
    fs::create_directory(dir / folder);
    ASSERT_EQ(::chmod((dir / folder).c_str(), 0755), 0);
  }
  const std::string open = test::acl_for_user(test::kStrangerId, kAclAll, kAclAll);
  SKIP_WITHOUT_ACCESS_LISTS(test::set_acl(game, AclKind::Default, open));
  ASSERT_TRUE(test::set_acl(game / "data", AclKind::Default, open));
  ASSERT_TRUE(test::set_acl(game / "bin", AclKind::Default, open));
  ASSERT_EQ(::chmod((game / "bin").c_str(), 0777), 0);
  ASSERT_TRUE(test::set_acl(game / "maps", AclKind::Default, test::acl_for_user(test::kStrangerId, kReadRun, kAclAll)));

  const auto refused = check_folder_not_shared(game);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().reason, FolderRefusal::Reason::WritableByOther);
  EXPECT_EQ(close_own_folder_to_others(game, 0755), AccessSet::Changed);
  EXPECT_FALSE(test::has_acl(game, AclKind::Default));
  EXPECT_TRUE(check_folder_not_shared(game).has_value());

  EXPECT_EQ(close_folder_to_others(game, "data", 0755), AccessSet::Changed);
  EXPECT_FALSE(test::has_acl(game / "data", AclKind::Default));
  EXPECT_EQ(close_folder_to_others(game, "bin", 0755), AccessSet::Changed);
  EXPECT_FALSE(test::has_acl(game / "bin", AclKind::Default));
  EXPECT_EQ(mode_of(game / "bin"), 0755u);
  EXPECT_EQ(close_folder_to_others(game, "maps", 0755), AccessSet::AlreadySo);
  EXPECT_TRUE(test::has_acl(game / "maps", AclKind::Default));

  auto held = hold_private_folder(game);
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(check_every_folder_not_shared(*held).has_value());
}

// Every check sees a folder open by one rule: the walk of the game's folders refuses exactly the
// folders that the closing of a game folder (walked to from the install folder) and the closing of
// the install folder itself change, and after either closing the walk passes them.
TEST(AccessLists, TheWalkAndBothClosersJudgeAFolderOpenAlike) {
  struct Case {
    const char* name;
    unsigned mode;
    bool strangers_group = false;  // the folder's group is one the player doesn't own alone
    std::string access;            // the access list's bytes, none when empty
    std::string inherited;         // the default list's bytes, none when empty
    bool open;
  };
  const std::string named_all = test::acl_for_user(test::kStrangerId, kAclAll, kAclAll);
  const std::string named_masked = test::acl_for_user(test::kStrangerId, kAclAll, kReadRun);
  const std::string inherited_read = test::acl_for_user(test::kStrangerId, kReadRun, kAclAll);
  const Case cases[] = {
      {.name = "the game's own access", .mode = 0755, .open = false},
      {.name = "group-writable, the group the player's own", .mode = 0775, .open = false},
      {.name = "group-writable, a group others share", .mode = 0775, .strangers_group = true, .open = true},
      {.name = "writable by everyone", .mode = 0777, .open = true},
      {.name = "a stranger's entry that may write", .mode = 0775, .access = named_all, .open = true},
      {.name = "a stranger's entry the mask holds back", .mode = 0755, .access = named_masked, .open = false},
      {.name = "a default list that hands a stranger write", .mode = 0755, .inherited = named_all, .open = true},
      {.name = "a default list that hands a stranger read", .mode = 0755, .inherited = inherited_read, .open = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.strangers_group && !test::can_play_stranger()) {
      continue;
    }
    TempDir dir;
    const fs::path game = dir / "game";
    for (const char* folder : {"game", "game/walked", "other"}) {
      fs::create_directory(dir / folder);
      ASSERT_EQ(::chmod((dir / folder).c_str(), 0755), 0);
    }
    bool lists_kept = true;
    for (const fs::path& folder : {game / "walked", dir / "other"}) {
      if (c.strangers_group) {
        ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), kStrangersGroup), 0);
      }
      if (!c.access.empty()) lists_kept = lists_kept && test::set_acl(folder, AclKind::Access, c.access);
      if (!c.inherited.empty()) lists_kept = lists_kept && test::set_acl(folder, AclKind::Default, c.inherited);
      ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    }
    SKIP_WITHOUT_ACCESS_LISTS(lists_kept);

    auto held = hold_private_folder(game);
    ASSERT_TRUE(held.has_value());
    const auto walked = check_every_folder_not_shared(*held);
    EXPECT_EQ(!walked.has_value(), c.open);
    if (!walked) {
      EXPECT_EQ(walked.error().folder, game / "walked");
    }
    EXPECT_EQ(check_folder_not_shared(dir / "other").has_value(), !c.open);

    const AccessSet changed = c.open ? AccessSet::Changed : AccessSet::AlreadySo;
    EXPECT_EQ(close_folder_to_others(game, "walked", 0755), changed);
    EXPECT_EQ(close_own_folder_to_others(dir / "other", 0755), changed);
    EXPECT_TRUE(check_every_folder_not_shared(*held).has_value());
    EXPECT_TRUE(check_folder_not_shared(dir / "other").has_value());
    if (c.open) {
      EXPECT_EQ(mode_of(game / "walked") & 022, 0u);
      EXPECT_EQ(mode_of(dir / "other") & 022, 0u);
    } else {
      EXPECT_EQ(mode_of(game / "walked"), c.mode) << "a folder that isn't open is left as it is";
    }
  }
}

#undef SKIP_WITHOUT_ACCESS_LISTS

}  // namespace files_acl_test
}  // namespace vantor::platform
