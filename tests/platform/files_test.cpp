/*
 * Checks the platform file helpers against real folders, each test or case in a fresh TempDir. It
 * covers owner-only append logs that refuse a link at their name and giving access on drives that
 * may keep modes of their own. It also covers closing folders to others, judging and holding
 * private folders, walking names without following links, and finding a folder again by its
 * identity. Shared helpers set the umask for a scope, fake a drive of fixed modes, set access
 * lists and hand entries to a second user. Tests needing that user skip when
 * test::can_play_stranger() is false, and access-list tests skip where the file system keeps no
 * lists.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/access_list.h"
#include "support/fixed_modes_drive.h"
#include "support/scoped_umask.h"
#include "support/stranger.h"
#include "support/temp_dir.h"

namespace vantor::platform {
namespace files_test {

namespace fs = std::filesystem;
using test::FixedModesDrive;
using test::mode_of;
using test::read_file;
using test::ScopedUmask;
using test::target_mode_of;
using test::TempDir;
using test::write_file;

// A new log comes out 0600 whatever the umask, and a link at a log's name makes open fail rather
// than append to the file it leads to.
TEST(AppendFile, IsOwnerOnlyAndNeverWritesThroughALink) {
  // Under umask 022 a plain create asking for 0666 gives 0644, so a result of 0600 shows the mode
  // doesn't come from the umask.
  const ScopedUmask umask(022);
  TempDir dir;
  auto created = AppendFile::open(dir / "new.log");
  ASSERT_TRUE(created.has_value());
  ASSERT_TRUE(created->append("line\n"));
  EXPECT_EQ(target_mode_of(dir / "new.log"), 0600u);

  // Another's link at the log's place, to a file the player owns.
  write_file(dir / "victim", "secret\n");
  // The link sits where the log would go and leads to a file the player can write.
  fs::create_symlink(dir / "victim", dir / "planted.log");
  const auto through_link = AppendFile::open(dir / "planted.log");
  ASSERT_FALSE(through_link.has_value());
  // The refusal is expected as the errc of ELOOP, the error POSIX gives an open with O_NOFOLLOW at
  // a link.
  EXPECT_EQ(through_link.error(), std::errc::too_many_symbolic_link_levels);
  // The target's content is unchanged, so nothing was written through the link.
  EXPECT_EQ(read_file(dir / "victim"), "secret\n");
}

// A drive that keeps modes of its own serves a file or folder as it shows it when no one else may
// change it there, and leaves it open (the error the install names the drive by) otherwise.
TEST(GiveAccess, GoesOnWhereTheDriveKeepsItsOwnModesOnlyWhenOthersCantChangeTheEntry) {
  using Refusal = FixedModesDrive::Refusal;
  // One row per drive: what the entry starts as, what is asked for, and what give_access must
  // answer and leave behind.
  struct Case {
    const char* name;
    // A captureless lambda turned function pointer, so each row makes its drive inside the loop
    // and the drive lives only for that iteration; nullopt leaves the real file system's own
    // modes.
    std::optional<FixedModesDrive> (*drive)();
    unsigned before;  // the entry's mode before (on a drive of fixed modes, what the mount fixes)
    unsigned wanted;
    bool folder = false;
    // Either how the access was set or the error give_access must return.
    std::expected<AccessSet, std::error_code> result;
    // The mode mode_of must read after the call; where the drive keeps its modes it equals before.
    unsigned after;
  } cases[] = {
      {.name = "a drive of Unix modes, group-writable file",
       .drive = [] { return std::optional<FixedModesDrive>(); },
       .before = 0664,
       .wanted = 0644,
       .result = AccessSet::Changed,
       .after = 0644},
      {.name = "a drive of Unix modes, file as wanted",
       .drive = [] { return std::optional<FixedModesDrive>(); },
       .before = 0644,
       .wanted = 0644,
       .result = AccessSet::AlreadySo,
       .after = 0644},
      {.name = "exFAT mounted by the desktop (0755), EPERM",
       .drive = [] { return std::optional<FixedModesDrive>(std::in_place, 0755, 0755, Refusal::Eperm); },
       .before = 0755,
       .wanted = 0644,
       .result = AccessSet::KeptByDrive,
       .after = 0755},
      {.name = "FUSE exFAT (0755), change taken and not kept",
       .drive = [] { return std::optional<FixedModesDrive>(std::in_place, 0755, 0755, Refusal::Ignored); },
       .before = 0755,
       .wanted = 0644,
       .result = AccessSet::KeptByDrive,
       .after = 0755},
      {.name = "FAT with showexec: a program without its run bit",
       .drive = [] { return std::optional<FixedModesDrive>(std::in_place, 0644, 0755, Refusal::Eperm); },
       .before = 0644,
       .wanted = 0755,
       .result = AccessSet::KeptByDrive,
       .after = 0644},
      {.name = "a drive mounted umask=000: every file open to others",
       .drive = [] { return std::optional<FixedModesDrive>(std::in_place, 0777, 0777, Refusal::Eperm); },
       .before = 0777,
       .wanted = 0644,
       .result = std::unexpected(drive_leaves_open_error()),
       .after = 0777},
      {.name = "FUSE exFAT mounted without umask: folders open to others",
       .drive = [] { return std::optional<FixedModesDrive>(std::in_place, 0777, 0777, Refusal::Ignored); },
       .before = 0777,
       .wanted = 0755,
       .folder = true,
       .result = std::unexpected(drive_leaves_open_error()),
       .after = 0777},
  };
  // Each row gets a fresh TempDir, so no mode or entry carries over between rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path entry = dir / "entry";
    if (c.folder) {
      fs::create_directory(entry);
    } else {
      write_file(entry, "bytes");
    }
    // The starting mode is set before the row's drive is made, by a plain chmod in every row.
    ASSERT_EQ(::chmod(entry.c_str(), c.before), 0);
    const auto drive = c.drive();
    // A folder is opened with O_PATH | O_DIRECTORY, which needs no read right on it, and a file
    // read-only; give_access works on the descriptor, and O_CLOEXEC keeps it out of any child
    // process.
    const int fd = ::open(entry.c_str(), (c.folder ? O_PATH | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // For example, 0664 wanted as 0644 gives Changed and ends at 0644; a drive showing 0777 with
    // 0644 wanted gives drive_leaves_open_error() and stays 0777, since others may still change
    // the entry.
    EXPECT_EQ(give_access(fd, c.wanted), c.result);
    ::close(fd);
    // The mode is read after the descriptor is closed, showing whether the change held.
    EXPECT_EQ(mode_of(entry), c.after);
  }
}

// The game's folders that others may write get the game's access back, unless they are another's.
TEST(CloseFolderToOthers, MendsTheFoldersOfThePlayerAndNamesTheOthers) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  ASSERT_EQ(::chmod((dir / "bin").c_str(), 0777), 0);
  // A 0777 folder closed to 0755 answers Changed; the second call finds nothing to do and answers
  // AlreadySo.
  EXPECT_EQ(close_folder_to_others(dir.path(), "bin", 0755), AccessSet::Changed);
  EXPECT_EQ(mode_of(dir / "bin"), 0755u);
  EXPECT_EQ(close_folder_to_others(dir.path(), "bin", 0755), AccessSet::AlreadySo);
  // A missing name counts as already closed, not as an error.
  EXPECT_EQ(close_folder_to_others(dir.path(), "missing", 0755), AccessSet::AlreadySo);
  fs::create_directory(dir / "elsewhere");
  ASSERT_EQ(::chmod((dir / "elsewhere").c_str(), 0777), 0);
  // The link leads to a folder open to all; closing by the link's name must leave that folder at
  // 0777.
  fs::create_directory_symlink(dir / "elsewhere", dir / "link");
  EXPECT_EQ(close_folder_to_others(dir.path(), "link", 0755), AccessSet::AlreadySo) << "a link is never followed";
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0777u);
  {
    // With this drive in place, closing elsewhere answers Unusable with the drive's error; the
    // braces end the drive before the checks that follow.
    const FixedModesDrive drive(0755, 0777, FixedModesDrive::Refusal::Eperm);
    const auto open = close_folder_to_others(dir.path(), "elsewhere", 0755);
    ASSERT_FALSE(open.has_value());
    EXPECT_EQ(open.error().reason, FolderRefusal::Reason::Unusable);
    EXPECT_EQ(open.error().error, drive_leaves_open_error());
  }

  // The rest needs a second user to own a folder; without one the test stops here as skipped.
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  // Both 0775 and 0755 are refused: the owner of a folder may change what it holds whatever its
  // mode.
  for (const unsigned mode : {0775u, 0755u}) {
    SCOPED_TRACE(mode);
    fs::create_directory(dir / "theirs");
    // The mode is set while the folder is still the player's, before it is given away.
    ASSERT_EQ(::chmod((dir / "theirs").c_str(), mode), 0);
    test::give_to_stranger(dir / "theirs");
    const auto theirs = close_folder_to_others(dir.path(), "theirs", 0755);
    ASSERT_FALSE(theirs.has_value()) << "its owner may change what it holds whatever its mode";
    EXPECT_EQ(theirs.error().reason, FolderRefusal::Reason::OwnedByOther);
    EXPECT_EQ(theirs.error().folder, dir / "theirs");
    EXPECT_EQ(mode_of(dir / "theirs"), mode) << "left alone, though root could change it";
    // Removed so the next mode can make the folder afresh.
    fs::remove(dir / "theirs");
  }
}

// A folder on the way that is a link leads out of the install folder: nothing below it is
// changed, through the held folder as through a plain path.
TEST(CloseFolderToOthers, NeverChangesAFolderBehindALinkOnTheWay) {
  // data/maps is a link to outside, so data/maps/city names outside/city, left at 0775 to show any
  // change.
  TempDir dir;
  fs::create_directories(dir / "outside" / "city");
  ASSERT_EQ(::chmod((dir / "outside" / "city").c_str(), 0775), 0);
  fs::create_directories(dir / "game" / "data");
  fs::create_directory_symlink(dir / "outside", dir / "game" / "data" / "maps");
  auto held = hold_private_folder(dir / "game");
  ASSERT_TRUE(held.has_value());
  // Both the plain path and the held folder's path must stop at the link.
  for (const fs::path& from : {dir / "game", held->path()}) {
    SCOPED_TRACE(from);
    // The link on the way ends the walk: AlreadySo, and outside/city keeps 0775.
    EXPECT_EQ(close_folder_to_others(from, "data/maps/city", 0755), AccessSet::AlreadySo);
    EXPECT_EQ(mode_of(dir / "outside" / "city"), 0775u);
  }
  // Names that are empty or hold "..", "." or a doubled slash are refused with invalid_argument,
  // not tidied first.
  for (const std::string_view bad : {"", "data/../data", "./data", "data//maps"}) {
    const auto refused = close_folder_to_others(dir / "game", bad, 0755);
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(refused.error().error, std::errc::invalid_argument) << bad;
  }
}

// Sets `user:{uid}:rwx` with a mask of `mask` on `path`; false when its file system keeps none.
bool give_access_list(const fs::path& path, uid_t uid, unsigned mask) {
  // The mask caps the named user's rwx: 7 leaves the write and 5 (read and run) takes it away.
  // Gives set_acl's answer, and callers read errno after a false one.
  return test::set_acl(path, test::AclKind::Access, test::acl_for_user(uid, test::kAclAll, mask));
}

// A named user's write in an extended access list shows only as the group's write bit of the
// player's own group: the judges read the list, and closing the folder (its mode sets the mask)
// takes that write away.
TEST(AccessLists, AWriteGrantedToANamedUserCountsAsOthers) {
  // game and game/bin are 0755 and bin/start is a file, so only the access lists decide the
  // judging.
  TempDir dir;
  fs::create_directories(dir / "game" / "bin");
  write_file(dir / "game" / "bin" / "start", "#!/bin/sh\n");
  ASSERT_EQ(::chmod((dir / "game").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "game" / "bin").c_str(), 0755), 0);
  // Before any list the folder passes, which shows its group isn't shared with others here.
  ASSERT_TRUE(check_folder_not_shared(dir / "game").has_value()) << "the group isn't the player's own here";
  if (!give_access_list(dir / "game", test::kStrangerId, 7)) {
    GTEST_SKIP() << "the temporary folder's file system keeps no access lists (" << std::strerror(errno) << ")";
  }
  // With a list the mode's group bits show the mask, so mask 7 reads as 070.
  ASSERT_EQ(mode_of(dir / "game") & 070, 070u) << "the mask shows as the group's bits";

  // A named user's write counts as others writing: the check refuses, and so does holding the
  // folder.
  const auto folder = check_folder_not_shared(dir / "game");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().reason, FolderRefusal::Reason::WritableByOther);
  EXPECT_FALSE(hold_private_folder(dir / "game").has_value());

  // A mask without write leaves the named user nothing to write with.
  ASSERT_TRUE(give_access_list(dir / "game", test::kStrangerId, 5));
  auto held = hold_private_folder(dir / "game");
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(check_file_not_shared(*held, "bin/start").has_value());

  // A write granted on the folder holding the file, or on the file itself, refuses the file; the
  // mask goes back to 5 after each so the next entry starts clean.
  for (const fs::path& entry : {dir / "game" / "bin", dir / "game" / "bin" / "start"}) {
    SCOPED_TRACE(entry);
    ASSERT_TRUE(give_access_list(entry, test::kStrangerId, 7));
    const auto file = check_file_not_shared(*held, "bin/start");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().reason, FolderRefusal::Reason::WritableByOther);
    ASSERT_TRUE(give_access_list(entry, test::kStrangerId, 5));
  }

  ASSERT_TRUE(give_access_list(dir / "game" / "bin", test::kStrangerId, 7));
  // Setting mode 0755 sets the mask from its group bits to r-x; the group bits were 7, so the
  // answer is Changed.
  EXPECT_EQ(close_folder_to_others(held->path(), "bin", 0755), AccessSet::Changed);
  EXPECT_TRUE(check_file_not_shared(*held, "bin/start").has_value()) << "the mode's mask took the write away";

  ASSERT_TRUE(give_access_list(dir / "game", test::kStrangerId, 7));
  // The same holds when closing the install folder itself.
  EXPECT_EQ(close_own_folder_to_others(dir / "game", 0755), AccessSet::Changed);
  EXPECT_EQ(mode_of(dir / "game"), 0755u);
  EXPECT_TRUE(check_folder_not_shared(dir / "game").has_value());
}

// The install folder itself, the player's and open to others, is closed; the folders it lies in
// are only judged.
TEST(CloseOwnFolderToOthers, ClosesOnlyTheFolderItself) {
  // Only the named folder is changed; a folder above it that others may write is reported, not
  // mended.
  TempDir dir;
  fs::create_directories(dir / "open" / "game");
  ASSERT_EQ(::chmod((dir / "open" / "game").c_str(), 0777), 0);
  EXPECT_EQ(close_own_folder_to_others(dir / "open" / "game", 0755), AccessSet::Changed);
  EXPECT_EQ(mode_of(dir / "open" / "game"), 0755u);
  EXPECT_EQ(close_own_folder_to_others(dir / "open" / "game", 0755), AccessSet::AlreadySo);
  // A missing install folder counts as already closed.
  EXPECT_EQ(close_own_folder_to_others(dir / "open" / "missing", 0755), AccessSet::AlreadySo);

  // open becomes 0777 with no sticky bit, so others could rename game away; the call refuses
  // instead of closing game.
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0777), 0);
  const auto above = close_own_folder_to_others(dir / "open" / "game", 0755);
  ASSERT_FALSE(above.has_value());
  EXPECT_EQ(above.error().reason, FolderRefusal::Reason::WritableByOther);
  // The refusal names the folder above, not game.
  EXPECT_EQ(above.error().folder, dir / "open");
  EXPECT_EQ(mode_of(dir / "open"), 0777u) << "a folder on the way is never changed";
}

// named_in puts the player's name for the folder wherever the held path appears in a text.
TEST(HeldFolder, TextsNameTheFolderAsThePlayerNamedIt) {
  TempDir dir;
  fs::create_directory(dir / "game");
  auto held = hold_private_folder(dir / "game");
  ASSERT_TRUE(held.has_value());
  // through is the path the held folder is reached by; named is the path the player gave.
  const std::string through = held->path().string();
  const std::string named = (dir / "game").string();
  // Both occurrences are replaced, not only the first.
  EXPECT_EQ(held->named_in(through + "/bin/x is a link. " + through + " again."),
            named + "/bin/x is a link. " + named + " again.");
  // Descriptor 1's path is no part of descriptor 12's.
  EXPECT_EQ(with_held_folder_named("/proc/self/fd/12/a", "/proc/self/fd/1", "/home/p/game"), "/proc/self/fd/12/a");
  // Followed by a slash the held path is replaced, even when it starts after other words.
  EXPECT_EQ(with_held_folder_named("at /proc/self/fd/1/a", "/proc/self/fd/1", "/home/p/game"), "at /home/p/game/a");
  // A default-made HeldFolder leaves any text unchanged.
  EXPECT_EQ(HeldFolder{}.named_in("unchanged"), "unchanged");
}

// Only the link goes, from the folder the walk reached below the install folder; what it leads
// to, a file, a folder of files or nothing, stays as it was.
TEST(RemoveLinkOnTheWay, RemovesTheLinkItselfAndNothingItLeadsTo) {
  struct Case {
    const char* name;
    const char* link;  // below the folder; "" for none
    bool to_folder;
    // Counts names from the start of bin/game: a link at bin is the first name, a link at game the
    // second.
    std::size_t names;  // what the removal gives
  } cases[] = {
      {"a link at the file's name", "bin/game", false, 2},
      {"a link at a folder on the way", "bin", true, 1},
      {"no link", "", false, 0},
  };
  // Each row runs once from the plain path and once from the held folder's path.
  for (const bool held_folder : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (held_folder ? ", through the held folder" : ""));
      TempDir dir;
      const fs::path game = dir / "game";
      fs::create_directories(game / "bin");
      // Both outside files must come through every row unchanged.
      write_file(dir / "outside/game", "someone's own");
      write_file(dir / "outside/bin/game", "someone's own");
      // The real file exists only in the row without a link.
      if (std::string_view(c.link).empty()) write_file(game / "bin/game", "the game");
      if (c.to_folder) {
        // The real bin folder goes so a link can take its name.
        fs::remove(game / c.link);
        fs::create_directory_symlink(dir / "outside/bin", game / c.link);
      } else if (!std::string_view(c.link).empty()) {
        fs::create_symlink(dir / "outside/game", game / c.link);
      }
      auto held = hold_private_folder(game);
      ASSERT_TRUE(held.has_value());
      auto removed = remove_link_on_the_way(held_folder ? held->path() : game, "bin/game");
      ASSERT_TRUE(removed.has_value()) << removed.error().message();
      EXPECT_EQ(*removed, c.names);
      // Afterwards the path walks with no link on it.
      EXPECT_TRUE(walk_without_links(game, "bin/game").has_value());
      EXPECT_EQ(read_file(dir / "outside/game"), "someone's own");
      EXPECT_EQ(read_file(dir / "outside/bin/game"), "someone's own");
      // Without a link nothing was removed, and the game's file is left.
      if (c.names == 0) {
        EXPECT_EQ(read_file(game / "bin/game"), "the game");
      }
    }
  }
}

// make_private_folder gives 0700 to the folder and to every folder it makes on the way, and
// tightens one that exists, under each umask.
TEST(PrivateFolder, CreatedOrMadeOwnerOnlyWhateverTheUmask) {
  // A mkdir asking for 0777 gives 0755 under 022 and 0775 under 002, so the mode has to be set
  // apart from the umask.
  for (const mode_t mask : {022, 002, 077}) {
    SCOPED_TRACE(mask);
    const ScopedUmask umask(mask);
    TempDir dir;
    ASSERT_TRUE(make_private_folder(dir / "new/home"));
    EXPECT_EQ(target_mode_of(dir / "new/home"), 0700u);
    EXPECT_EQ(target_mode_of(dir / "new"), 0700u) << "folders made on the way are private too";

    fs::create_directory(dir / "open");
    // 0775: the group may write and others may read and enter; it must come out 0700.
    fs::permissions(dir / "open",
                    fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec);
    ASSERT_TRUE(make_private_folder(dir / "open"));
    EXPECT_EQ(target_mode_of(dir / "open"), 0700u);
  }
}

// make_folders gives each folder it makes the mode of the access asked for, independent of the
// umask, and leaves folders already there as they are.
TEST(MakeFolders, GivesEveryFolderItMakesItsModeWhateverTheUmask) {
  for (const mode_t mask : {022, 002, 077}) {
    SCOPED_TRACE(mask);
    const ScopedUmask umask(mask);
    TempDir dir;
    fs::create_directory(dir / "there");
    fs::permissions(dir / "there", fs::perms::owner_all);
    // OthersRead gives 0755 in the checks below; a trailing slash is accepted.
    ASSERT_TRUE(make_folders(dir / "there/game/bin/", FolderAccess::OthersRead));
    EXPECT_EQ(target_mode_of(dir / "there"), 0700u) << "a folder that was there is left alone";
    EXPECT_EQ(target_mode_of(dir / "there/game"), 0755u);
    EXPECT_EQ(target_mode_of(dir / "there/game/bin"), 0755u);
    ASSERT_TRUE(make_folders(dir / "own/logs", FolderAccess::OwnerOnly));
    EXPECT_EQ(target_mode_of(dir / "own"), 0700u);
    EXPECT_EQ(target_mode_of(dir / "own/logs"), 0700u);
    // Called again on folders already there, it succeeds.
    ASSERT_TRUE(make_folders(dir / "own/logs", FolderAccess::OwnerOnly)) << "already there";

    write_file(dir / "file", "");
    // A file on the way fails with not_a_directory, the errc of ENOTDIR.
    const auto blocked = make_folders(dir / "file/below", FolderAccess::OwnerOnly);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), std::errc::not_a_directory);
  }
}

// check_folder_not_shared refuses a path when others may change a folder on it, and names that
// folder.
TEST(PrivateFolder, FoldersOthersCanChangeAreRefused) {
  TempDir dir;
  fs::create_directories(dir / "everyone/inside");
  // perms::all is 0777: writable by all, with no sticky bit.
  fs::permissions(dir / "everyone", fs::perms::all);
  fs::create_directories(dir / "shared-tmp/mine");
  // 01777, a shared folder like /tmp: others may add entries but not rename or remove the
  // player's.
  fs::permissions(dir / "shared-tmp", fs::perms::all | fs::perms::sticky_bit);
  fs::create_directories(dir / "own/game");
  // The player's own links: followed where only the player can change them, or where a sticky
  // bit keeps others from replacing them; the folder a link leads to is judged too.
  fs::create_directory_symlink(dir / "own/game", dir / "shared-tmp/my-link");
  fs::create_directory_symlink(dir / "own/game", dir / "everyone/my-link");
  fs::create_directory_symlink(dir / "everyone", dir / "own/to-everyone");
  // A relative link is read from the folder holding it: own/../own/./game, a folder of the
  // player's own.
  fs::create_directory_symlink("../own/./game", dir / "own/relative");
  // A link to itself, checked after the table as a loop.
  fs::create_directory_symlink(dir / "own/loop", dir / "own/loop");
  using Reason = FolderRefusal::Reason;
  struct Case {
    const char* name;
    fs::path folder;
    std::optional<Reason> refused;  // nothing: accepted
    fs::path blamed;
  } cases[] = {
      {"own", dir.path(), std::nullopt, {}},
      {"writable_by_all", dir / "everyone", Reason::WritableByOther, dir / "everyone"},
      {"inside_a_folder_writable_by_all", dir / "everyone/inside", Reason::WritableByOther, dir / "everyone"},
      {"not_yet_there_inside_it", dir / "everyone/new/game", Reason::WritableByOther, dir / "everyone"},
      // The sticky bit keeps others from renaming what isn't theirs.
      {"inside_a_sticky_shared_folder", dir / "shared-tmp/mine", std::nullopt, {}},
      {"not_yet_there_in_a_sticky_folder", dir / "shared-tmp/new", std::nullopt, {}},
      {"the_sticky_shared_folder_itself", dir / "shared-tmp", Reason::WritableByOther, dir / "shared-tmp"},
      {"own_link_in_a_sticky_folder", dir / "shared-tmp/my-link", std::nullopt, {}},
      {"own_link_in_a_folder_writable_by_all", dir / "everyone/my-link", Reason::WritableByOther, dir / "everyone"},
      {"own_link_to_a_folder_writable_by_all", dir / "own/to-everyone/inside", Reason::WritableByOther,
       dir / "everyone"},
      {"relative_link_with_dots", dir / "own/relative", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = check_folder_not_shared(c.folder);
    ASSERT_EQ(checked.has_value(), !c.refused.has_value());
    if (!c.refused) continue;
    EXPECT_EQ(checked.error().reason, *c.refused);
    // The refused folder is compared as a resolved path, so the expectation is resolved too.
    EXPECT_EQ(checked.error().folder, fs::canonical(c.blamed));
  }
  const auto loop = check_folder_not_shared(dir / "own/loop");
  ASSERT_FALSE(loop.has_value());
  // The loop can't be resolved: Unusable with ELOOP's errc.
  EXPECT_EQ(loop.error().reason, Reason::Unusable);
  EXPECT_EQ(loop.error().error, std::errc::too_many_symbolic_link_levels);
  // Making a folder where the check refuses fails for the same reason.
  const auto made = make_private_folder(dir / "everyone/inside");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().reason, Reason::WritableByOther);
}

TEST(PrivateFolder, AnotherUsersFolderIsRefusedAndLeftAlone) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  TempDir dir;
  fs::create_directories(dir / "theirs/below");
  test::give_to_stranger(dir / "theirs");
  test::give_to_stranger(dir / "theirs/below");
  fs::create_directories(dir / "mine");
  test::give_to_stranger(dir / "mine");
  // Its parent is the stranger's, and the owner of a folder may rename or replace what it holds,
  // so this one is refused too.
  fs::create_directories(dir / "mine/own");  // root's, inside a folder the stranger owns

  for (const fs::path& folder : {dir / "theirs", dir / "theirs/below", dir / "mine/own"}) {
    SCOPED_TRACE(folder);
    const auto checked = check_folder_not_shared(folder);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().reason, FolderRefusal::Reason::OwnedByOther);
  }
  // The mode is taken before, to show a refused make leaves it as it was.
  const unsigned before = target_mode_of(dir / "theirs");
  const auto made = make_private_folder(dir / "theirs");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().reason, FolderRefusal::Reason::OwnedByOther);
  EXPECT_EQ(target_mode_of(dir / "theirs"), before);
}

// Another user's link in a sticky shared folder: they can point it anywhere at any moment, so
// neither it nor anything reached through it is ever used.
TEST(PrivateFolder, AnotherUsersLinkIsNeverFollowed) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  TempDir dir;
  fs::create_directories(dir / "shared");
  fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
  fs::create_directories(dir / "mine/Vantor");
  // Both links lie in a 01777 folder and lead to mine; only the owner of the link differs.
  fs::create_directory_symlink(dir / "mine", dir / "shared/theirs");
  test::give_to_stranger(dir / "shared/theirs");
  fs::create_directory_symlink(dir / "mine", dir / "shared/ours");

  for (const fs::path& folder : {dir / "shared/theirs", dir / "shared/theirs/Vantor"}) {
    SCOPED_TRACE(folder);
    const auto checked = check_folder_not_shared(folder);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().reason, FolderRefusal::Reason::LinkOfOther);
    // For the link and for a name below it, the link itself is blamed.
    EXPECT_EQ(checked.error().folder, dir / "shared/theirs");
    const auto held = hold_private_folder(folder);
    ASSERT_FALSE(held.has_value());
    EXPECT_EQ(held.error().reason, FolderRefusal::Reason::LinkOfOther);
    const auto made = make_private_folder(folder / "home");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().reason, FolderRefusal::Reason::LinkOfOther);
  }
  // Nothing was made through the link.
  EXPECT_FALSE(fs::exists(dir / "mine/Vantor/home"));
  EXPECT_TRUE(check_folder_not_shared(dir / "shared/ours/Vantor")) << "the player's own link there is followed";
}

// The scheme where every account has a group of its own: umask 002 leaves the player's folders
// writable by that group, which holds nobody else.
TEST(PrivateFolder, WritableByAGroupOfThePlayersOwnOnly) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger << "; and the group to give away";
  TempDir dir;
  const auto group_writable =
      fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec;
  fs::create_directories(dir / "own-group/Vantor");
  fs::permissions(dir / "own-group", group_writable);
  fs::permissions(dir / "own-group/Vantor", group_writable);
  // The group becomes the process's effective group.
  ASSERT_EQ(::chown((dir / "own-group").c_str(), ::geteuid(), ::getegid()), 0);
  // Group-writable folders pass when the group is the player's own.
  EXPECT_TRUE(check_folder_not_shared(dir / "own-group/Vantor")) << "root's group holds only root here";
  EXPECT_TRUE(hold_private_folder(dir / "own-group/Vantor"));

  // The stranger's own group: the player isn't in it, the stranger is.
  fs::create_directories(dir / "their-group/Vantor");
  fs::permissions(dir / "their-group", group_writable);
  ASSERT_EQ(::chown((dir / "their-group").c_str(), ::geteuid(), test::kStrangerId), 0);
  const auto checked = check_folder_not_shared(dir / "their-group/Vantor");
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().reason, FolderRefusal::Reason::WritableByOther);
  // The folder blamed is the one writable by that group, not the folder below it.
  EXPECT_EQ(checked.error().folder, dir / "their-group");
}

// A folder found again by its name and identity: only the very folder is held, and a link at
// the name is never followed.
TEST(HoldSameFolder, HoldsOnlyTheFolderWithTheIdentity) {
  TempDir temp;
  const fs::path folder = temp / "Vantor";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  // The identity is taken first, so a folder made later at the same name can be told apart from
  // this one.
  const FolderIdentity identity = *folder_identity(folder);

  // A trailing slash doesn't stop the name from finding the folder.
  auto held = hold_same_folder(fs::path(folder.string() + "/"), &identity);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(folder_identity(held->path()), identity);

  using Reason = FolderNotHeld::Reason;
  // Gives nullopt when the folder is held, else the reason it isn't.
  auto reason = [&](const fs::path& name) {
    auto found = hold_same_folder(name, &identity);
    return found ? std::optional<Reason>() : found.error().reason;
  };
  fs::create_directory_symlink(folder, temp / "link");
  write_file(temp / "plain", "");
  // Even a link to the very folder is refused as Link.
  EXPECT_EQ(reason(temp / "link"), Reason::Link) << "even to the very folder";
  EXPECT_EQ(reason(temp / "plain"), Reason::Different);
  EXPECT_EQ(reason(temp / "gone"), Reason::Missing);
  // A file on the way makes the name Missing, not Different.
  EXPECT_EQ(reason(temp / "plain" / "below"), Reason::Missing);

  // Renamed away, then a new folder made at the same name: same name, other identity.
  fs::rename(folder, temp / "away");
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(reason(folder), Reason::Different) << "a folder made at the name since";
  // With a null identity, any folder at the name is held.
  EXPECT_TRUE(hold_same_folder(folder, nullptr).has_value()) << "any folder when no identity is asked for";
}

TEST(FolderLiesWithin, ClimbsFromTheFolderItself) {
  TempDir temp;
  fs::create_directories(temp / "a" / "b");
  // a holds b, and into is a link to a/b.
  fs::create_directory_symlink(temp / "a" / "b", temp / "into");
  const FolderIdentity a = *folder_identity(temp / "a");
  // The climb starts from the folder itself, reached through the link, so into counts as lying
  // within a.
  EXPECT_EQ(folder_lies_within(temp / "into", a), true);
  // Names not there yet below it count as within too.
  EXPECT_EQ(folder_lies_within(temp / "into" / "not" / "yet", a), true);
  // A folder lies within itself.
  EXPECT_EQ(folder_lies_within(temp / "a", a), true);
  // The folder holding a doesn't lie within it.
  EXPECT_EQ(folder_lies_within(temp.path(), a), false);
  // A missing name beside a answers false.
  EXPECT_EQ(folder_lies_within(temp / "elsewhere", a), false);
}

}  // namespace files_test
}  // namespace vantor::platform
