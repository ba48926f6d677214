/*
 * Makes a folder unwritable in one of two ways, chosen by the effective user: as root, a bind
 * mount of the folder onto itself remounted read-only; otherwise the write bits removed from it
 * and every folder below. how_ records the way, so release undoes that one only and then does
 * nothing.
 */
#include "support/read_only_folder.h"

#include <sys/mount.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

// The folder and every folder in it, deepest last.
std::vector<fs::path> folders_of(const fs::path& folder) {
  std::vector<fs::path> out = {folder};
  std::error_code ec;
  // Walk errors end the list quietly, and symlinked folders are left out so permissions never
  // change outside the tree.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) out.push_back(it->path());
  }
  return out;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
  if (::geteuid() == 0) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
    // The read-only flag takes this second remount; if it fails the bind is detached so nothing
    // stays mounted.
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      ::umount2(folder.c_str(), MNT_DETACH);
      return;
    }
    how_ = How::Mounted;
    return;
  }
  std::error_code ec;
  for (const fs::path& dir : folders_of(folder)) {
    fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
  }
  how_ = How::Permissions;
}

ReadOnlyFolder::~ReadOnlyFolder() {
  release();
}

void ReadOnlyFolder::release() {
  if (how_ == How::Mounted) ::umount2(folder_.c_str(), MNT_DETACH);
  if (how_ == How::Permissions) {
    std::error_code ec;
    for (const fs::path& dir : folders_of(folder_))
      fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add, ec);
  }
  how_ = How::None;
}

}  // namespace vantor::test
