#include "platform/disk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace disk_test
}  // namespace vantor::platform
