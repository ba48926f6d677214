/*
 * Creates a sparse image file beside the mount point, formats it, attaches it to a loop device and
 * mounts it with the FUSE exFAT driver for the effective user. A missing tool or loop device
 * returns early with mounted_ false. The destructor unmounts only what was seen mounted and
 * detaches only a device that was attached.
 */
#include "support/exfat_drive.h"

#include <unistd.h>

#include <fstream>

#include "platform/disk.h"
#include "support/plain_child.h"

namespace vantor::test {

namespace fs = std::filesystem;

ScopedExfat::ScopedExfat(const fs::path& at, const std::string& modes, std::uintmax_t bytes) : at_(at) {
  const fs::path image = fs::path(at.string() + ".img");
  fs::create_directories(at);
  std::ofstream(image).close();
  fs::resize_file(image, bytes);
  if (!fs::exists("/usr/sbin/mkfs.exfat") || !fs::exists("/usr/sbin/mount.exfat-fuse")) return;
  (void)output_of_plain_child({"/usr/sbin/mkfs.exfat", image.string()});
  std::string device = output_of_plain_child({"/usr/sbin/losetup", "--find", "--show", image.string()});
  while (!device.empty() && device.back() == '\n') device.pop_back();
  if (device.empty()) return;
  device_ = device;
  const std::string options =
      "allow_other,uid=" + std::to_string(::geteuid()) + ",gid=" + std::to_string(::getegid()) + "," + modes;
  (void)output_of_plain_child({"/usr/sbin/mount.exfat-fuse", "-o", options, device_, at.string()});
  // Counts as mounted only when `at` is itself a mount point, not merely a folder on another
  // drive.
  mounted_ = platform::mount_point_of(at) == at;
}

ScopedExfat::~ScopedExfat() {
  if (mounted_) (void)output_of_plain_child({"/usr/bin/umount", at_.string()});
  if (!device_.empty()) (void)output_of_plain_child({"/usr/sbin/losetup", "--detach", device_});
}

}  // namespace vantor::test
