// Who may write in an entry besides this user and root: the accounts, the groups of the player's
// own, and the extended access lists (POSIX ACLs), read from their extended attributes in the
// kernel's own form, so that no library is needed.

#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/account_buffer.h"
#include "platform/files_internal.h"
#include "platform/last_error.h"

namespace vantor::platform::files_internal {
namespace {

constexpr const char* kAccessList = "system.posix_acl_access";
constexpr const char* kDefaultList = "system.posix_acl_default";

// The number of the account named `name`; none when the system has no such account.
std::optional<uid_t> uid_of_account(const std::string& name) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  const int error = read_with_room(buffer, [&](std::vector<char>& room) {
    return ::getpwnam_r(name.c_str(), &entry, room.data(), room.size(), &found);
  });
  if (error != 0 || found == nullptr) return std::nullopt;
  return found->pw_uid;
}

bool player_is_in_group(gid_t gid) {
  if (gid == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The names listed as members of group `gid`; none when the system can't describe the group.
std::optional<std::vector<std::string>> listed_group_members(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  const int error = read_with_room(
      buffer, [&](std::vector<char>& room) { return ::getgrgid_r(gid, &entry, room.data(), room.size(), &found); });
  if (error != 0 || found == nullptr) return std::nullopt;
  std::vector<std::string> names;
  for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) names.emplace_back(*member);
  return names;
}

// Whether an account other than this user and root has `gid` as its own group. The account
// list is read whole; its reader shares one position for the whole process.
bool another_account_has_primary_group(gid_t gid) {
  static std::mutex accounts_mutex;
  const std::lock_guard lock(accounts_mutex);
  std::vector<char> buffer(16384);
  bool found_other = false;
  ::setpwent();  // NOLINT(concurrency-mt-unsafe): the account list is only read under accounts_mutex
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = read_with_room(buffer, [&](std::vector<char>& room) {
      // NOLINTNEXTLINE(concurrency-mt-unsafe): as above
      return ::getpwent_r(&entry, room.data(), room.size(), &found);
    });
    if (error != 0 || found == nullptr) break;
    if (found->pw_gid == gid && !trusted_account(found->pw_uid)) {
      found_other = true;
      break;
    }
  }
  ::endpwent();  // NOLINT(concurrency-mt-unsafe): as above
  return found_other;
}

// Whether group `gid` holds this user and nobody else but root: a group of the user's own.
bool holds_only_the_player(gid_t gid) {
  if (!player_is_in_group(gid)) return false;
  const auto members = listed_group_members(gid);
  if (!members) return false;
  for (const std::string& name : *members) {
    const auto uid = uid_of_account(name);
    if (!uid || !trusted_account(*uid)) return false;
  }
  return !another_account_has_primary_group(gid);
}

// Reads the extended attribute `attribute` of `fd` into `bytes`: its length, or -1 with errno. An
// O_PATH descriptor takes no fgetxattr; its link in /proc leads to the very entry it holds.
ssize_t read_list(int fd, const char* attribute, std::array<unsigned char, 4096>& bytes) {
  const ssize_t n = ::fgetxattr(fd, attribute, bytes.data(), bytes.size());
  if (n >= 0 || errno != EBADF) return n;
  return ::getxattr(through_descriptor(fd).c_str(), attribute, bytes.data(), bytes.size());
}

}  // namespace

bool trusted_account(uid_t uid) {
  return uid == ::geteuid() || uid == 0;
}

std::string account_name(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  const int error = read_with_room(
      buffer, [&](std::vector<char>& room) { return ::getpwuid_r(uid, &entry, room.data(), room.size(), &found); });
  if (error != 0 || found == nullptr || found->pw_name == nullptr) return {};
  return found->pw_name;
}

bool AccessJudge::group_of_own(gid_t gid) {
  const auto known = own_groups_.find(gid);
  if (known != own_groups_.end()) return known->second;
  const bool own = holds_only_the_player(gid);
  own_groups_.emplace(gid, own);
  return own;
}

// An entry grants what the mask leaves of it (a list without a mask has no named entries); others
// are held to their own entry. `new_entries_group` is the group the owning-group entry speaks for:
// the entry's own for an access list, that of what is made in the folder for a default one.
bool AccessJudge::list_lets_others_write(int fd, const char* attribute, gid_t new_entries_group) {
  // A list longer than 4 KiB (over 500 entries) is never one a player set to share with nobody:
  // it isn't read, and counts as letting others write.
  std::array<unsigned char, 4096> bytes{};
  const ssize_t n = read_list(fd, attribute, bytes);
  if (n < 0) {
    if (errno == ENOTSUP) list_unsupported_ = true;
    return errno != ENODATA && errno != ENOTSUP;
  }
  const auto size = static_cast<std::size_t>(n);
  constexpr std::size_t kHeader = sizeof(posix_acl_xattr_header);
  constexpr std::size_t kEntry = sizeof(posix_acl_xattr_entry);
  if (size < kHeader || (size - kHeader) % kEntry != 0) return true;
  posix_acl_xattr_header header{};
  std::memcpy(&header, bytes.data(), kHeader);
  if (le32toh(header.a_version) != POSIX_ACL_XATTR_VERSION) return true;
  std::vector<posix_acl_xattr_entry> entries((size - kHeader) / kEntry);
  std::memcpy(entries.data(), bytes.data() + kHeader, size - kHeader);
  bool mask_writes = true;
  for (const auto& entry : entries) {
    if (le16toh(entry.e_tag) == ACL_MASK) mask_writes = (le16toh(entry.e_perm) & ACL_WRITE) != 0;
  }
  for (const auto& entry : entries) {
    if ((le16toh(entry.e_perm) & ACL_WRITE) == 0) continue;
    const auto id = static_cast<uid_t>(le32toh(entry.e_id));
    switch (le16toh(entry.e_tag)) {
      case ACL_USER:
        if (mask_writes && !trusted_account(id)) return true;
        break;
      case ACL_GROUP:
        if (mask_writes && !group_of_own(static_cast<gid_t>(id))) return true;
        break;
      case ACL_GROUP_OBJ:
        if (mask_writes && !group_of_own(new_entries_group)) return true;
        break;
      case ACL_OTHER:
        return true;
      default:  // the owner, and the mask itself
        break;
    }
  }
  return false;
}

bool AccessJudge::others_may_write(const struct stat& st, int fd) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  // With an extended list the mode's group bits show its mask, which is why only a mode whose
  // group may write needs the list read at all.
  if ((st.st_mode & S_IWGRP) == 0) return false;
  return !group_of_own(st.st_gid) || list_lets_others_write(fd, kAccessList, st.st_gid);
}

bool AccessJudge::entry_open_to_others(const struct stat& st, int folder, const char* name) {
  if (S_ISLNK(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
  if ((st.st_mode & S_IWOTH) != 0) return true;
  const UniqueFd fd(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  // Gone since: nothing of it is in the game; otherwise what its list grants can't be ruled out.
  if (!fd.valid()) return errno != ENOENT;
  return others_may_write(st, fd.get());
}

bool AccessJudge::default_lets_others_write(const struct stat& st, int fd) {
  if (!S_ISDIR(st.st_mode)) return false;
  // A drive that keeps no lists (exFAT, most drives through FUSE) says so for every folder: asked
  // once. Nothing in the mode shows a default list where one is kept.
  if (listless_device_ == st.st_dev) return false;
  // What is made in the folder gets the maker's group, or the folder's where its set-group bit
  // says so.
  const gid_t made_group = (st.st_mode & S_ISGID) != 0 ? st.st_gid : ::getegid();
  list_unsupported_ = false;
  const bool lets = list_lets_others_write(fd, kDefaultList, made_group);
  if (list_unsupported_) listless_device_ = st.st_dev;
  return lets;
}

std::error_code clear_default_access_list(int fd) {
  int removed = ::fremovexattr(fd, kDefaultList);
  if (removed != 0 && errno == EBADF) removed = ::removexattr(through_descriptor(fd).c_str(), kDefaultList);
  if (removed == 0 || errno == ENODATA || errno == ENOTSUP) return {};
  return last_error();
}

}  // namespace vantor::platform::files_internal
