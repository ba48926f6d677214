#include "platform/disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace vantor::platform {
namespace disk_test {

// Lines in the form of /proc/self/mountinfo: id, parent, device, root, mount point, options...
constexpr std::string_view kTable =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
    "24 22 8:3 / /mnt/games rw,relatime shared:3 - ext4 /dev/sdb1 rw\n"
    "25 22 8:4 / /mnt/games\\040two rw,relatime shared:4 - ext4 /dev/sdc1 rw\n"
    "26 22 0:5 / /mnt/gam rw - tmpfs tmpfs rw\n";

TEST(MountPoint, TheLongestMountThatHoldsThePath) {
  const struct {
    const char* path;
    std::optional<std::string> mount;
  } cases[] = {
      {"/home/rook/Games/Vantor", "/home"},
      {"/mnt/games/Vantor", "/mnt/games"},
      {"/mnt/games", "/mnt/games"},
      {"/mnt/games two/Vantor", "/mnt/games two"},  // an escaped space
      {"/mnt/gamesx/Vantor", "/"},                  // a mount point is matched by whole names
      {"/opt/Vantor", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto found = mount_point_in(kTable, c.path);
    ASSERT_EQ(found.has_value(), c.mount.has_value());
    if (found) {
      EXPECT_EQ(found->string(), *c.mount);
    }
  }
  EXPECT_EQ(mount_point_in("", "/home/rook"), std::nullopt);
  EXPECT_EQ(mount_point_in("garbage without fields\n", "/home/rook"), std::nullopt);
}

TEST(MountPoint, OfAFolderThatDoesNotExistYetIsItsParentsMount) {
  const auto mount = mount_point_of("/proc/self/no-such-folder/Vantor");
  ASSERT_TRUE(mount.has_value());
  EXPECT_EQ(mount->string(), "/proc");
}

// Looks below a folder held open say what a look at each full path says, through a held folder's
// /proc/self/fd name too: a file (whether others may write in it), a folder, a link (not followed),
// a link on the way (followed),
// and what isn't there (also below a file).
TEST(LooksBelow, SayWhatALookAtTheFullPathSays) {
  namespace fs = std::filesystem;
  const test::TempDir dir;
  const fs::path game = dir.path() / "Vantor";
  test::write_file(game / "data/world.pak", "the world");
  test::write_file(game / "data/open.pak", "anyone's to change");
  fs::permissions(game / "data/world.pak", fs::perms(0644));
  fs::permissions(game / "data/open.pak", fs::perms(0646));
  fs::create_symlink("open.pak", game / "data/link");
  fs::create_directory_symlink(game / "data", game / "linked");
  const auto held = hold_private_folder(game);
  ASSERT_TRUE(held.has_value());
  for (const fs::path& folder : {game, held->path()}) {
    SCOPED_TRACE(folder);
    const std::optional<LooksBelow> below = LooksBelow::open(folder);
    ASSERT_TRUE(below.has_value());
    for (const char* relative : {"data/world.pak", "data/open.pak", "data", "data/link", "linked/world.pak",
                                 "data/none", "none/world.pak", "data/world.pak/x"}) {
      SCOPED_TRACE(relative);
      const auto seen = below->look_at(relative);
      const auto whole = look_at(game / relative);
      ASSERT_EQ(seen.has_value(), whole.has_value());
      if (seen) {
        EXPECT_EQ(seen->kind, whole->kind);
        EXPECT_EQ(seen->size, whole->size);
        EXPECT_EQ(seen->mtime, whole->mtime);
        // Only the file others may write in; a link's own mode means nothing.
        EXPECT_EQ(seen->open_to_others, std::string_view(relative) == "data/open.pak");
        EXPECT_EQ(whole->open_to_others, seen->open_to_others);
      } else {
        EXPECT_EQ(seen.error(), whole.error());
      }
    }
  }
  EXPECT_FALSE(LooksBelow::open(dir.path() / "none").has_value());
  EXPECT_FALSE(LooksBelow::open(game / "data/world.pak").has_value());
}

}  // namespace disk_test
}  // namespace vantor::platform
