#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/openat2.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/account_buffer.h"
#include "platform/files.h"
#include "platform/last_error.h"

namespace vantor::platform {
namespace {

// Writes every byte, going on after short writes and interruptions.
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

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

bool trusted_account(uid_t uid) {
  return uid == ::geteuid() || uid == 0;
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
bool group_of_own(gid_t gid) {
  if (!player_is_in_group(gid)) return false;
  const auto members = listed_group_members(gid);
  if (!members) return false;
  for (const std::string& name : *members) {
    const auto uid = uid_of_account(name);
    if (!uid || !trusted_account(*uid)) return false;
  }
  return !another_account_has_primary_group(gid);
}

std::filesystem::path through_descriptor(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Whether the extended access list of `fd` (any descriptor, O_PATH included) lets a user other
// than this one and root, or a group not of this user's own, write. An entry grants what the
// mask leaves of it; with an extended list the mode's group bits show that mask, which is why
// only a mode whose group may write needs the list read at all. A list that can't be read or
// understood counts as letting others write: nothing it might grant can be ruled out.
bool access_list_lets_others_write(int fd, const struct stat& st) {
  std::array<unsigned char, 4096> bytes{};
  // An O_PATH descriptor takes no fgetxattr; its link in /proc leads to the very entry it holds.
  ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", bytes.data(), bytes.size());
  if (n < 0 && errno == EBADF) {
    n = ::getxattr(through_descriptor(fd).c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
  }
  if (n < 0) return errno != ENODATA && errno != ENOTSUP;
  const auto size = static_cast<std::size_t>(n);
  constexpr std::size_t kHeader = sizeof(posix_acl_xattr_header);
  constexpr std::size_t kEntry = sizeof(posix_acl_xattr_entry);
  if (size < kHeader || (size - kHeader) % kEntry != 0) return true;
  posix_acl_xattr_header header{};
  std::memcpy(&header, bytes.data(), kHeader);
  if (le32toh(header.a_version) != POSIX_ACL_XATTR_VERSION) return true;
  std::vector<posix_acl_xattr_entry> entries((size - kHeader) / kEntry);
  std::memcpy(entries.data(), bytes.data() + kHeader, size - kHeader);
  bool mask_writes = true;  // a list without a mask has no named entries
  for (const auto& entry : entries) {
    if (le16toh(entry.e_tag) == ACL_MASK) mask_writes = (le16toh(entry.e_perm) & ACL_WRITE) != 0;
  }
  if (!mask_writes) return false;
  for (const auto& entry : entries) {
    if ((le16toh(entry.e_perm) & ACL_WRITE) == 0) continue;
    const auto id = static_cast<uid_t>(le32toh(entry.e_id));
    switch (le16toh(entry.e_tag)) {
      case ACL_USER:
        if (!trusted_account(id)) return true;
        break;
      case ACL_GROUP:
        if (!group_of_own(static_cast<gid_t>(id))) return true;
        break;
      case ACL_GROUP_OBJ:
        if (!group_of_own(st.st_gid)) return true;
        break;
      default:  // the owner, the mask, and others (whose bits the mode shows)
        break;
    }
  }
  return false;
}

// Whether a user other than this one and root may change what the entry `fd` (with the facts
// `st`) holds.
bool others_may_write(const struct stat& st, int fd) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  if ((st.st_mode & S_IWGRP) == 0) return false;
  return !group_of_own(st.st_gid) || access_list_lets_others_write(fd, st);
}

bool trusted_owner(const struct stat& st) {
  return trusted_account(st.st_uid);
}

FolderRefusal unusable(const std::filesystem::path& folder, std::error_code error) {
  return {.reason = FolderRefusal::Reason::Unusable, .folder = folder, .error = error};
}

FolderRefusal folder_refusal(FolderRefusal::Reason reason, const std::filesystem::path& folder) {
  return {.reason = reason, .folder = folder};
}

// Where a folder stands in the walk.
enum class FolderPlace {
  OnTheWay,  // a folder the path passes through
  Itself,    // the folder the path names
};

// Why the folder with these facts can't be trusted at that place; none when it can.
std::optional<FolderRefusal> judge_folder(const struct stat& st, int fd, const std::filesystem::path& path,
                                          FolderPlace place) {
  if (!trusted_owner(st)) return folder_refusal(FolderRefusal::Reason::OwnedByOther, path);
  // On the way a sticky bit keeps strangers from renaming or replacing what isn't theirs, and the
  // walk passes only what is this user's or root's; in the folder itself, a stranger's file
  // would be the launcher's file.
  const bool sticky_on_the_way = place == FolderPlace::OnTheWay && (st.st_mode & S_ISVTX) != 0;
  if (!sticky_on_the_way && others_may_write(st, fd))
    return folder_refusal(FolderRefusal::Reason::WritableByOther, path);
  return std::nullopt;
}

// The kernel's own limit on links followed while resolving one path.
constexpr int kMostLinksOnTheWay = 40;

enum class WhenMissing {
  Stop,    // the rest of the path doesn't exist yet: judged by what does
  Create,  // create it, with the walk's mode for new folders
};

// A folder the walk passed, held open (O_PATH) so that the next name is looked up in exactly it;
// as the walk's answer, the fd is invalid when the walk stopped at a missing folder.
struct WalkedFolder {
  UniqueFd fd;
  std::filesystem::path path;
};

std::vector<std::string> path_names(const std::filesystem::path& path) {
  std::vector<std::string> names;
  for (const auto& part : path.relative_path()) {
    if (!part.empty() && part != ".") names.push_back(part.string());
  }
  return names;
}

std::expected<std::string, std::error_code> link_target(int folder_fd, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(folder_fd, name.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(last_error());
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    if (target.size() >= 65536) return std::unexpected(std::make_error_code(std::errc::filename_too_long));
    target.resize(target.size() * 2);
  }
}

// Walks `folder` from the root as `check_folder_not_shared` describes, each folder opened
// without following a link and judged by its descriptor, so that what was judged is what the
// next name is looked up in.
std::expected<WalkedFolder, FolderRefusal> walk_folder(const std::filesystem::path& folder, WhenMissing missing,
                                                       mode_t new_folder_mode = 0700) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(folder, ec);
  if (ec) return std::unexpected(unusable(folder, ec));

  std::vector<WalkedFolder> chain;
  chain.push_back({UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"});
  struct stat st {};
  if (!chain.back().fd.valid() || ::fstat(chain.back().fd.get(), &st) != 0) {
    return std::unexpected(unusable("/", last_error()));
  }
  if (auto refused = judge_folder(st, chain.back().fd.get(), "/", FolderPlace::OnTheWay))
    return std::unexpected(*refused);

  const auto first = path_names(absolute);
  std::deque<std::string> names(first.begin(), first.end());
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (chain.size() > 1) chain.pop_back();
      continue;
    }
    const WalkedFolder& here = chain.back();
    const std::filesystem::path path = here.path / name;
    if (::fstatat(here.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return std::unexpected(unusable(path, last_error()));
      if (missing == WhenMissing::Stop) return WalkedFolder{.path = path};
      // The folder holding it passed the walk, so no stranger can put a link in its place
      // between these calls; a stranger's folder made meanwhile is refused below.
      if (::mkdirat(here.fd.get(), name.c_str(), new_folder_mode) == 0) {
        // The umask may have taken bits away.
        const UniqueFd made(::openat(here.fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!made.valid()) return std::unexpected(unusable(path, last_error()));
        if (auto given = give_access(made.get(), new_folder_mode); !given) {
          return std::unexpected(unusable(path, given.error()));
        }
      } else if (errno != EEXIST) {
        return std::unexpected(unusable(path, last_error()));
      }
      if (::fstatat(here.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(unusable(path, last_error()));
      }
    }
    if (S_ISLNK(st.st_mode)) {
      if (!trusted_owner(st)) return std::unexpected(folder_refusal(FolderRefusal::Reason::LinkOfOther, path));
      if (++links > kMostLinksOnTheWay) {
        return std::unexpected(unusable(path, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
      }
      const auto target = link_target(here.fd.get(), name);
      if (!target) return std::unexpected(unusable(path, target.error()));
      const std::filesystem::path target_path(*target);
      if (target_path.is_absolute()) chain.resize(1);
      const auto target_names = path_names(target_path);
      names.insert(names.begin(), target_names.begin(), target_names.end());
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return std::unexpected(unusable(path, std::make_error_code(std::errc::not_a_directory)));
    UniqueFd next(::openat(here.fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid() || ::fstat(next.get(), &st) != 0) return std::unexpected(unusable(path, last_error()));
    if (auto refused = judge_folder(st, next.get(), path, FolderPlace::OnTheWay)) return std::unexpected(*refused);
    chain.push_back({std::move(next), path});
  }
  return WalkedFolder{.fd = std::move(chain.back().fd), .path = chain.back().path};
}

// The walk's last folder judged as the folder itself.
std::expected<void, FolderRefusal> judge_walked_folder(const WalkedFolder& walked) {
  if (!walked.fd.valid()) return {};  // not there yet: the folders that are passed
  struct stat st {};
  if (::fstat(walked.fd.get(), &st) != 0) return std::unexpected(unusable(walked.path, last_error()));
  if (auto refused = judge_folder(st, walked.fd.get(), walked.path, FolderPlace::Itself))
    return std::unexpected(*refused);
  return {};
}

class DriveModesCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "drive modes"; }
  [[nodiscard]] std::string message(int /*value*/) const override {
    return "the drive keeps no permissions of its own and lets other users of this computer change it";
  }
};

std::atomic<const ChangeMode*> replaced_change_mode{nullptr};

}  // namespace

std::error_code drive_leaves_open_error() {
  static const DriveModesCategory category;
  return {1, category};
}

std::error_code change_mode(int fd, unsigned mode) {
  if (::fchmod(fd, static_cast<mode_t>(mode)) == 0) return {};
  if (errno != EBADF) return last_error();
  // An O_PATH descriptor takes no fchmod; its link in /proc leads to the very entry it holds.
  if (::chmod(through_descriptor(fd).c_str(), static_cast<mode_t>(mode)) == 0) return {};
  return last_error();
}

ScopedModeChange::ScopedModeChange(ChangeMode change)
    : change_(std::move(change)), previous_(replaced_change_mode.exchange(&change_)) {}

ScopedModeChange::~ScopedModeChange() {
  replaced_change_mode.store(previous_);
}

std::expected<AccessSet, std::error_code> give_access(int fd, unsigned mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  const bool already = (st.st_mode & 07777) == mode;
  // A drive that a test plays is asked every time, as a real one shows its own modes from the
  // moment an entry is made.
  const ChangeMode* replaced = replaced_change_mode.load();
  if (already && replaced == nullptr) return AccessSet::AlreadySo;
  const std::error_code changed = replaced != nullptr ? (*replaced)(fd, mode) : change_mode(fd, mode);
  // Only the owner (or root) may change a mode: for anyone else EPERM says nothing of the drive.
  const bool may_change = st.st_uid == ::geteuid() || ::geteuid() == 0;
  if (changed && (changed != std::errc::operation_not_permitted || !may_change)) return std::unexpected(changed);
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  if (!changed && (st.st_mode & 07777) == mode) return already ? AccessSet::AlreadySo : AccessSet::Changed;
  // Refused, or taken and not kept: the drive's own modes stand, and decide.
  if (!trusted_owner(st) || others_may_write(st, fd)) return std::unexpected(drive_leaves_open_error());
  return AccessSet::KeptByDrive;
}

std::filesystem::path HeldFolder::path() const {
  return through_descriptor(fd_.get());
}

std::expected<void, FolderRefusal> check_folder_not_shared(const std::filesystem::path& folder) {
  auto walked = walk_folder(folder, WhenMissing::Stop);
  if (!walked) return std::unexpected(walked.error());
  return judge_walked_folder(*walked);
}

std::expected<HeldFolder, FolderRefusal> hold_private_folder(const std::filesystem::path& folder) {
  auto walked = walk_folder(folder, WhenMissing::Stop);
  if (!walked) return std::unexpected(walked.error());
  if (!walked->fd.valid()) {
    return std::unexpected(unusable(folder, std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  if (auto judged = judge_walked_folder(*walked); !judged) return std::unexpected(judged.error());
  return HeldFolder(std::move(walked->fd), folder);
}

std::expected<AccessSet, FolderRefusal> close_own_folder_to_others(const std::filesystem::path& folder, unsigned mode) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(folder, ec);
  if (ec) return std::unexpected(unusable(folder, ec));
  const std::filesystem::path name = absolute.has_filename() ? absolute.filename() : absolute.parent_path().filename();
  const std::filesystem::path parent =
      absolute.has_filename() ? absolute.parent_path() : absolute.parent_path().parent_path();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(unusable(folder, std::make_error_code(std::errc::invalid_argument)));
  }
  // The folders on the way are judged as they stand; only the folder itself may change.
  auto walked = walk_folder(parent, WhenMissing::Stop);
  if (!walked) return std::unexpected(walked.error());
  if (!walked->fd.valid()) return AccessSet::AlreadySo;  // not there yet: made closed
  const std::filesystem::path path = walked->path / name;
  const UniqueFd fd(::openat(walked->fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // Nothing there, or a link (judged where it leads by the callers' own walk): nothing changes.
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return AccessSet::AlreadySo;
    return std::unexpected(unusable(path, last_error()));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(unusable(path, last_error()));
  if (!S_ISDIR(st.st_mode)) return AccessSet::AlreadySo;
  if (!trusted_owner(st)) return std::unexpected(folder_refusal(FolderRefusal::Reason::OwnedByOther, path));
  if (!others_may_write(st, fd.get())) return AccessSet::AlreadySo;
  // Root's folder stays as root left it: the player can't change it.
  if (st.st_uid != ::geteuid()) return std::unexpected(folder_refusal(FolderRefusal::Reason::WritableByOther, path));
  auto given = give_access(fd.get(), mode);
  if (!given) return std::unexpected(unusable(path, given.error()));
  return *given;
}

std::expected<void, FolderRefusal> make_private_folder(const std::filesystem::path& folder) {
  auto walked = walk_folder(folder, WhenMissing::Create);
  if (!walked) return std::unexpected(walked.error());
  const std::filesystem::path held = through_descriptor(walked->fd.get());
  struct stat st {};
  if (::fstat(walked->fd.get(), &st) != 0) return std::unexpected(unusable(walked->path, last_error()));
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(folder_refusal(FolderRefusal::Reason::OwnedByOther, walked->path));
  }
  // Changed through the descriptor: the folder judged is the folder changed.
  if ((st.st_mode & 077) != 0 && ::chmod(held.c_str(), st.st_mode & 07700) != 0) {
    return std::unexpected(unusable(walked->path, last_error()));
  }
  return judge_walked_folder(*walked);
}

std::expected<HeldFolder, FolderRefusal> make_held_folder(const std::filesystem::path& folder, FolderAccess access) {
  auto walked = walk_folder(folder, WhenMissing::Create, access == FolderAccess::OwnerOnly ? 0700 : 0755);
  if (!walked) return std::unexpected(walked.error());
  if (auto judged = judge_walked_folder(*walked); !judged) return std::unexpected(judged.error());
  return HeldFolder(std::move(walked->fd), folder);
}

namespace {

// A path through a held folder: the descriptor that holds it, and whether the path goes on below.
struct ThroughHeld {
  int fd = -1;
  bool below = false;
};

std::optional<ThroughHeld> through_held(const std::filesystem::path& path) {
  auto part = path.begin();
  for (const char* name : {"/", "proc", "self", "fd"}) {
    if (part == path.end() || *part != name) return std::nullopt;
    ++part;
  }
  if (part == path.end()) return std::nullopt;
  const std::string number = part->string();
  // Nine digits at most: a descriptor's number is an int.
  if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  ++part;
  return ThroughHeld{.fd = std::stoi(number), .below = part != path.end() && !part->empty()};
}

// Whether the kernel has openat2 (Linux 5.6 and later); the walk asks once and remembers a no.
std::atomic<bool> openat2_missing{false};

// Opens the folder at `parent` below `folder` (a path of plain names) in one call that the kernel
// refuses when it would pass a symbolic link or lead out of `folder`; -1 with errno when it can't.
int open_folder_beneath(int folder, const char* parent) {
#ifdef SYS_openat2
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, folder, parent, &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    openat2_missing.store(true, std::memory_order_relaxed);
  }
#endif
  errno = ENOSYS;
  return -1;
}

// What the walk finds at `name` in `folder`, looked at without following it: its mode, or none when
// nothing is there (nor below it: a name on the way that is no folder counts as missing). A link
// stops the walk, counted to `names` names.
std::expected<std::optional<mode_t>, WalkStop> look_without_following(int folder, const char* name, std::size_t names) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return std::unexpected(WalkStop{.names = names, .error = last_error()});
  }
  if (S_ISLNK(st.st_mode)) {
    return std::unexpected(
        WalkStop{.names = names, .error = std::make_error_code(std::errc::too_many_symbolic_link_levels)});
  }
  return st.st_mode;
}

// The walk's answer once the folder that holds the last name is reached.
std::expected<void, WalkStop> look_at_last_name(int parent, const char* name, std::size_t names) {
  if (auto found = look_without_following(parent, name, names); !found) return std::unexpected(found.error());
  return {};
}

// The walk name by name, for a kernel without the one-call open, and to find which name stopped
// that open (or that none does now, when the folders changed in between). `names` holds the
// path's names, each ended by a NUL.
std::expected<void, WalkStop> walk_name_by_name(int folder, const std::string& names, std::size_t count) {
  UniqueFd held;
  int here = folder;
  const char* name = names.c_str();
  for (std::size_t i = 1; i < count; ++i, name += std::strlen(name) + 1) {
    auto found = look_without_following(here, name, i);
    if (!found) return std::unexpected(found.error());
    if (!*found || !S_ISDIR(**found)) return {};
    // Not followed even now: a folder replaced by a link since the look above is refused.
    UniqueFd next(::openat(here, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return std::unexpected(WalkStop{.names = i, .error = last_error()});
    held = std::move(next);
    here = held.get();
  }
  return look_at_last_name(here, name, count);
}

// The folder a walk below `folder` starts from: a held folder's own descriptor (resolved again for
// every file, its path would cost the system a walk through /proc each time), or `folder` opened
// into `opened`; -1 with errno when it can't be opened.
int walk_start(const std::filesystem::path& folder, UniqueFd& opened) {
  if (const auto held = through_held(folder); held && !held->below) return held->fd;
  opened = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return opened.valid() ? opened.get() : -1;
}

}  // namespace

std::string with_held_folder_named(std::string text, const std::filesystem::path& held_path,
                                   const std::filesystem::path& named) {
  const std::string& held = held_path.native();
  if (held.empty()) return text;
  std::string out;
  std::size_t from = 0;
  for (auto at = text.find(held); at != std::string::npos; at = text.find(held, from)) {
    const std::size_t end = at + held.size();
    const bool whole = end == text.size() || text[end] < '0' || text[end] > '9';
    out.append(text, from, at - from);
    out += whole ? named.native() : held;
    from = end;
  }
  out.append(text, from);
  return out;
}

std::string HeldFolder::named_in(std::string text) const {
  if (!is_open()) return text;
  return with_held_folder_named(std::move(text), path(), named_);
}

bool through_held_folder(const std::filesystem::path& path) {
  return through_held(path).has_value();
}

std::expected<void, WalkStop> walk_without_links(const std::filesystem::path& folder, std::string_view relative) {
  std::size_t count = 0;
  for (std::size_t start = 0;; ++count) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view name = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (name.empty() || name == "." || name == "..") {
      return std::unexpected(WalkStop{.names = count + 1, .error = std::make_error_code(std::errc::invalid_argument)});
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  ++count;

  UniqueFd opened;
  const int from = walk_start(folder, opened);
  if (from < 0) return std::unexpected(WalkStop{.names = 0, .error = last_error()});

  // The folders on the way in one call, then the last name; a refusal or a missing folder is
  // looked into name by name.
  std::string names(relative);
  const std::size_t last_slash = names.rfind('/');
  if (last_slash == std::string::npos) return look_at_last_name(from, names.c_str(), 1);
  names[last_slash] = '\0';
  const UniqueFd parent(open_folder_beneath(from, names.c_str()));
  if (parent.valid()) return look_at_last_name(parent.get(), names.c_str() + last_slash + 1, count);
  std::ranges::replace(names, '/', '\0');
  return walk_name_by_name(from, names, count);
}

std::expected<std::size_t, std::error_code> remove_link_on_the_way(const std::filesystem::path& folder,
                                                                   std::string_view relative) {
  auto walked = walk_without_links(folder, relative);
  if (walked) return 0;
  const WalkStop& stop = walked.error();
  // A walk stopped short by anything else meets no link to remove.
  if (stop.names == 0 || stop.error != std::errc::too_many_symbolic_link_levels) return 0;

  // The folders before the link are opened again one by one, none followed: the link removed lies
  // in a folder below `folder`, whatever changed since the walk.
  UniqueFd opened;
  int here = walk_start(folder, opened);
  if (here < 0) return std::unexpected(last_error());
  UniqueFd held;
  std::string_view rest = relative;
  for (std::size_t i = 1;; ++i) {
    const std::size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    if (i == stop.names) {
      struct stat st {};
      if (::fstatat(here, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_error());
      // Something else stands there by now: there is no link to remove.
      if (!S_ISLNK(st.st_mode)) return 0;
      if (::unlinkat(here, name.c_str(), 0) != 0) return std::unexpected(last_error());
      return stop.names;
    }
    if (slash == std::string_view::npos) return 0;  // the walk counts no further names than the path has
    UniqueFd next(::openat(here, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return std::unexpected(last_error());
    held = std::move(next);
    here = held.get();
    rest.remove_prefix(slash + 1);
  }
}

namespace {

// Opens the folder at `relative` (plain names between '/') below `folder` as `walk_without_links`
// walks: a held folder's own path from the held folder itself, and no link followed anywhere on
// the way, the last name's included (ELOOP or ENOTDIR).
std::expected<UniqueFd, std::error_code> open_folder_without_links(const std::filesystem::path& folder,
                                                                   const std::string& relative) {
  UniqueFd opened;
  int from = -1;
  if (const auto held = through_held(folder); held && !held->below) {
    from = held->fd;
  } else {
    opened = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened.valid()) return std::unexpected(last_error());
    from = opened.get();
  }
  UniqueFd beneath(open_folder_beneath(from, relative.c_str()));
  if (beneath.valid()) return beneath;
  if (errno != ENOSYS) return std::unexpected(last_error());
  UniqueFd here;
  for (std::size_t start = 0;;) {
    const std::size_t slash = relative.find('/', start);
    const std::string name = relative.substr(start, slash == std::string::npos ? slash : slash - start);
    UniqueFd next(
        ::openat(here.valid() ? here.get() : from, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return std::unexpected(last_error());
    // O_PATH with O_NOFOLLOW may open a link itself.
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return std::unexpected(last_error());
    if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    here = std::move(next);
    if (slash == std::string::npos) return here;
    start = slash + 1;
  }
}

}  // namespace

std::expected<AccessSet, FolderRefusal> close_folder_to_others(const std::filesystem::path& folder,
                                                               std::string_view relative, unsigned mode) {
  const std::filesystem::path shown = folder / relative;
  const std::string names(relative);
  for (std::size_t start = 0;;) {
    const std::size_t slash = names.find('/', start);
    const std::string_view name =
        std::string_view(names).substr(start, slash == std::string::npos ? slash : slash - start);
    if (name.empty() || name == "." || name == "..") {
      return std::unexpected(unusable(shown, std::make_error_code(std::errc::invalid_argument)));
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  auto opened = open_folder_without_links(folder, names);
  if (!opened) {
    // Nothing there, or something that is no folder of the game's (a link, a file): nothing to
    // close. The checks of the files refuse what isn't a plain file at its listed place.
    const std::error_code& error = opened.error();
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
        error == std::errc::too_many_symbolic_link_levels) {
      return AccessSet::AlreadySo;
    }
    return std::unexpected(unusable(shown, error));
  }
  const int fd = opened->get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(unusable(shown, last_error()));
  // Whatever its mode, a folder's owner may change what it holds.
  if (!trusted_owner(st)) return std::unexpected(folder_refusal(FolderRefusal::Reason::OwnedByOther, shown));
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return AccessSet::AlreadySo;
  if (st.st_uid != ::geteuid()) return std::unexpected(folder_refusal(FolderRefusal::Reason::OwnedByOther, shown));
  auto given = give_access(fd, mode);
  if (!given) return std::unexpected(unusable(shown, given.error()));
  return *given;
}

std::expected<void, FolderRefusal> check_file_not_shared(const HeldFolder& folder,
                                                         const std::filesystem::path& relative) {
  const std::vector<std::string> names = path_names(relative);
  if (names.empty() || !folder.is_open()) {
    return std::unexpected(unusable(folder.named() / relative, std::make_error_code(std::errc::invalid_argument)));
  }
  UniqueFd here(::fcntl(folder.native_handle(), F_DUPFD_CLOEXEC, 0));
  if (!here.valid()) return std::unexpected(unusable(folder.named(), last_error()));
  std::filesystem::path shown = folder.named();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    shown /= name;
    if (name == "..") return std::unexpected(unusable(shown, std::make_error_code(std::errc::invalid_argument)));
    const bool last = i + 1 == names.size();
    const int flags = O_CLOEXEC | O_NOFOLLOW | (last ? O_PATH : O_PATH | O_DIRECTORY);
    UniqueFd next(::openat(here.get(), name.c_str(), flags));
    if (!next.valid()) return std::unexpected(unusable(shown, last_error()));
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return std::unexpected(unusable(shown, last_error()));
    // O_PATH with O_NOFOLLOW opens a link itself rather than failing.
    if (S_ISLNK(st.st_mode)) {
      return std::unexpected(unusable(shown, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    if (last) {
      if (!S_ISREG(st.st_mode))
        return std::unexpected(unusable(shown, std::make_error_code(std::errc::invalid_argument)));
      if (!trusted_owner(st)) return std::unexpected(folder_refusal(FolderRefusal::Reason::OwnedByOther, shown));
      if (others_may_write(st, next.get())) {
        return std::unexpected(folder_refusal(FolderRefusal::Reason::WritableByOther, shown));
      }
      return {};
    }
    // Inside the game's folder a sticky bit is no excuse: a stranger could still add the file.
    if (auto refused = judge_folder(st, next.get(), shown, FolderPlace::Itself)) return std::unexpected(*refused);
    here = std::move(next);
  }
  return {};
}

std::expected<void, std::error_code> make_folders(const std::filesystem::path& folder, FolderAccess access) {
  const mode_t mode = access == FolderAccess::OwnerOnly ? 0700 : 0755;
  std::filesystem::path innermost = folder.has_filename() ? folder : folder.parent_path();
  // The missing folders, innermost first.
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (auto at = innermost; !at.empty(); at = at.parent_path()) {
    if (std::filesystem::exists(at, ec)) break;
    if (ec) return std::unexpected(ec);
    missing.push_back(at);
    if (!at.has_relative_path() || at == at.parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (::mkdir(at->c_str(), mode) == 0) {
      // The umask may have taken bits away.
      const UniqueFd made(::open(at->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!made.valid()) return std::unexpected(last_error());
      if (auto given = give_access(made.get(), mode); !given) return std::unexpected(given.error());
    } else if (errno != EEXIST) {
      return std::unexpected(last_error());
    }
  }
  if (!std::filesystem::is_directory(innermost, ec)) {
    return std::unexpected(ec ? ec : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

std::expected<void, std::error_code> write_whole_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                                             FileAccess access) {
  return write_file_synced_in_pieces(
      path, [bytes](const PieceWriter& write) { return write(bytes); }, access);
}

std::expected<void, std::error_code> write_file_synced_in_pieces(const std::filesystem::path& path,
                                                                 const WritePieces& pieces, FileAccess access) {
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  // The file was made just now (O_EXCL): its mode is the umask's cut of `mode`, set back whole.
  std::expected<void, std::error_code> written;
  if (auto given = give_access(fd, mode); !given) written = std::unexpected(given.error());
  if (written) written = pieces([fd](std::string_view piece) { return write_all(fd, piece); });
  if (written && ::fsync(fd) != 0) written = std::unexpected(last_error());
  if (::close(fd) != 0 && written) written = std::unexpected(last_error());
  return written;
}

std::expected<AppendFile, std::error_code> AppendFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return std::unexpected(last_error());
  return AppendFile(fd);
}

std::expected<std::uint64_t, std::error_code> AppendFile::size() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<void, std::error_code> AppendFile::append(std::string_view bytes) {
  if (!fd_.valid()) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  return write_all(fd_.get(), bytes);
}
std::expected<FolderIdentity, std::error_code> folder_identity(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  return FolderIdentity{.device = st.st_dev, .inode = st.st_ino};
}

std::expected<bool, std::error_code> folder_lies_within(const std::filesystem::path& inner,
                                                        const FolderIdentity& outer) {
  std::error_code ec;
  std::filesystem::path place = std::filesystem::absolute(inner, ec);
  if (ec) return std::unexpected(ec);
  UniqueFd here;
  for (;;) {
    here = UniqueFd(::open(place.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (here.valid()) break;
    if (errno != ENOENT && errno != ENOTDIR) return std::unexpected(last_error());
    if (!place.has_relative_path()) return std::unexpected(last_error());
    place = place.has_filename() ? place.parent_path() : place.parent_path().parent_path();
  }
  // Up through "..", which the system answers from the folder itself, whatever name led to it.
  struct stat st {};
  if (::fstat(here.get(), &st) != 0) return std::unexpected(last_error());
  for (;;) {
    if (st.st_dev == outer.device && st.st_ino == outer.inode) return true;
    UniqueFd up(::openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (!up.valid() || ::fstat(up.get(), &above) != 0) return std::unexpected(last_error());
    if (above.st_dev == st.st_dev && above.st_ino == st.st_ino) return false;  // the root
    here = std::move(up);
    st = above;
  }
}

std::expected<HeldFolder, FolderNotHeld> hold_same_folder(const std::filesystem::path& folder,
                                                          const FolderIdentity* identity) {
  using Reason = FolderNotHeld::Reason;
  auto not_held = [](Reason reason, FolderRefusal refusal = {}) {
    return std::unexpected(FolderNotHeld{.reason = reason, .refusal = std::move(refusal)});
  };
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (!absolute.has_filename()) absolute = absolute.parent_path();  // a trailing '/'
  const std::string name = absolute.filename().string();
  if (ec || name.empty() || name == "." || name == ".." || absolute == absolute.root_path()) {
    return not_held(Reason::Unreachable, unusable(folder, std::make_error_code(std::errc::invalid_argument)));
  }
  auto parent = walk_folder(absolute.parent_path(), WhenMissing::Stop);
  if (!parent) {
    const std::error_code& error = parent.error().error;
    const bool gone = parent.error().reason == FolderRefusal::Reason::Unusable &&
                      (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory);
    return not_held(gone ? Reason::Missing : Reason::Unreachable, parent.error());
  }
  if (!parent->fd.valid()) return not_held(Reason::Missing);

  struct stat st {};
  if (::fstatat(parent->fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return not_held(Reason::Missing);
    return not_held(Reason::Unreachable, unusable(absolute, last_error()));
  }
  if (S_ISLNK(st.st_mode)) return not_held(Reason::Link);
  if (!S_ISDIR(st.st_mode)) return not_held(Reason::Different);
  // Not followed even now: a link put at the name since the look above is refused.
  UniqueFd fd(::openat(parent->fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return not_held(Reason::Missing);
    if (errno == ELOOP || errno == ENOTDIR) return not_held(Reason::Different);
    return not_held(Reason::Unreachable, unusable(absolute, last_error()));
  }
  if (::fstat(fd.get(), &st) != 0) return not_held(Reason::Unreachable, unusable(absolute, last_error()));
  if (identity != nullptr && (st.st_dev != identity->device || st.st_ino != identity->inode)) {
    return not_held(Reason::Different);
  }
  if (auto refused = judge_folder(st, fd.get(), absolute, FolderPlace::Itself))
    return not_held(Reason::Unreachable, *refused);
  return HeldFolder(std::move(fd), folder);
}

}  // namespace vantor::platform
