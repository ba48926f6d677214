// Folders judged from the root and held from that moment, and which folder a folder is: the walk
// that follows only trusted links, the private and held folders made on it, and a folder found
// again by its name and identity.

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/last_error.h"

namespace vantor::platform {

namespace files_internal {

std::filesystem::path through_descriptor(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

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

FolderRefusal unusable(const std::filesystem::path& folder, std::error_code error) {
  return {.reason = FolderRefusal::Reason::Unusable, .folder = folder, .error = error};
}

FolderRefusal refusal_of(FolderRefusal::Reason reason, const std::filesystem::path& folder, const struct stat& st) {
  FolderRefusal refusal{.reason = reason, .folder = folder};
  if ((reason == FolderRefusal::Reason::OwnedByOther || reason == FolderRefusal::Reason::LinkOfOther) &&
      !trusted_account(st.st_uid)) {
    refusal.owner = st.st_uid;
    refusal.owner_name = account_name(st.st_uid);
  }
  return refusal;
}

std::optional<FolderRefusal> judge_folder(AccessJudge& judge, const struct stat& st, int fd,
                                          const std::filesystem::path& path, FolderPlace place) {
  if (!trusted_account(st.st_uid)) return refusal_of(FolderRefusal::Reason::OwnedByOther, path, st);
  // On the way a sticky bit keeps strangers from renaming or replacing what isn't theirs, and the
  // walk passes only what is this user's or root's; in the folder itself, a stranger's file
  // would be the launcher's file, and so would one that a default access list opens to them.
  if (place == FolderPlace::OnTheWay) {
    if ((st.st_mode & S_ISVTX) != 0 || !judge.others_may_write(st, fd)) return std::nullopt;
  } else if (!judge.folder_open_to_others(st, fd)) {
    return std::nullopt;
  }
  return refusal_of(FolderRefusal::Reason::WritableByOther, path, st);
}

std::error_code make_one_folder(int folder, const char* name, mode_t mode) {
  if (::mkdirat(folder, name, mode) != 0) return errno == EEXIST ? std::error_code() : last_error();
  // The umask, or the inherited list, may have taken bits away.
  const UniqueFd made(::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!made.valid()) return last_error();
  if (auto given = give_access(made.get(), mode); !given) return given.error();
  return clear_default_access_list(made.get());
}

namespace {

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

// The target of the link held by `link` (opened O_PATH | O_NOFOLLOW): the very link judged.
std::expected<std::string, std::error_code> held_link_target(int link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(link, "", target.data(), target.size());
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
std::expected<WalkedFolder, FolderRefusal> walk_folder(AccessJudge& judge, const std::filesystem::path& folder,
                                                       WhenMissing missing, mode_t new_folder_mode = 0700) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(folder, ec);
  if (ec) return std::unexpected(unusable(folder, ec));

  std::vector<WalkedFolder> chain;
  chain.push_back({UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"});
  struct stat st {};
  if (!chain.back().fd.valid() || ::fstat(chain.back().fd.get(), &st) != 0) {
    return std::unexpected(unusable("/", last_error()));
  }
  if (auto refused = judge_folder(judge, st, chain.back().fd.get(), "/", FolderPlace::OnTheWay))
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
    auto opened = open_name(here.fd.get(), name.c_str());
    if (!opened && opened.error() == std::errc::no_such_file_or_directory) {
      if (missing == WhenMissing::Stop) return WalkedFolder{.path = path};
      // The folder holding it passed the walk, so no stranger can put a link in its place
      // between these calls; a stranger's folder made meanwhile is refused below.
      if (const std::error_code made = make_one_folder(here.fd.get(), name.c_str(), new_folder_mode)) {
        return std::unexpected(unusable(path, made));
      }
      opened = open_name(here.fd.get(), name.c_str());
    }
    if (!opened) return std::unexpected(unusable(path, opened.error()));
    if (S_ISLNK(opened->st.st_mode)) {
      if (!trusted_account(opened->st.st_uid)) {
        return std::unexpected(refusal_of(FolderRefusal::Reason::LinkOfOther, path, opened->st));
      }
      if (++links > kMostLinksOnTheWay) {
        return std::unexpected(unusable(path, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
      }
      const auto target = held_link_target(opened->fd.get());
      if (!target) return std::unexpected(unusable(path, target.error()));
      const std::filesystem::path target_path(*target);
      if (target_path.is_absolute()) chain.resize(1);
      const auto target_names = path_names(target_path);
      names.insert(names.begin(), target_names.begin(), target_names.end());
      continue;
    }
    if (!S_ISDIR(opened->st.st_mode)) {
      return std::unexpected(unusable(path, std::make_error_code(std::errc::not_a_directory)));
    }
    if (auto refused = judge_folder(judge, opened->st, opened->fd.get(), path, FolderPlace::OnTheWay))
      return std::unexpected(*refused);
    chain.push_back({std::move(opened->fd), path});
  }
  return WalkedFolder{.fd = std::move(chain.back().fd), .path = chain.back().path};
}

// The walk's last folder judged as the folder itself.
std::expected<void, FolderRefusal> judge_walked_folder(AccessJudge& judge, const WalkedFolder& walked) {
  if (!walked.fd.valid()) return {};  // not there yet: the folders that are passed
  struct stat st {};
  if (::fstat(walked.fd.get(), &st) != 0) return std::unexpected(unusable(walked.path, last_error()));
  if (auto refused = judge_folder(judge, st, walked.fd.get(), walked.path, FolderPlace::Itself))
    return std::unexpected(*refused);
  return {};
}

}  // namespace
}  // namespace files_internal

std::filesystem::path HeldFolder::path() const {
  return files_internal::through_descriptor(fd_.get());
}

std::expected<void, FolderRefusal> check_folder_not_shared(const std::filesystem::path& folder) {
  using namespace files_internal;
  AccessJudge judge;
  auto walked = walk_folder(judge, folder, WhenMissing::Stop);
  if (!walked) return std::unexpected(walked.error());
  return judge_walked_folder(judge, *walked);
}

std::expected<HeldFolder, FolderRefusal> hold_private_folder(const std::filesystem::path& folder) {
  using namespace files_internal;
  AccessJudge judge;
  auto walked = walk_folder(judge, folder, WhenMissing::Stop);
  if (!walked) return std::unexpected(walked.error());
  if (!walked->fd.valid()) {
    return std::unexpected(unusable(folder, std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  if (auto judged = judge_walked_folder(judge, *walked); !judged) return std::unexpected(judged.error());
  return HeldFolder(std::move(walked->fd), folder);
}

std::expected<AccessSet, FolderRefusal> close_own_folder_to_others(const std::filesystem::path& folder, unsigned mode) {
  using namespace files_internal;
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
  AccessJudge judge;
  auto walked = walk_folder(judge, parent, WhenMissing::Stop);
  if (!walked) return std::unexpected(walked.error());
  if (!walked->fd.valid()) return AccessSet::AlreadySo;  // not there yet: made closed
  const std::filesystem::path path = walked->path / name;
  auto opened = open_name(walked->fd.get(), name.c_str());
  // Nothing there, or a link (judged where it leads by the callers' own walk): nothing changes.
  if (!opened) {
    if (opened.error() == std::errc::no_such_file_or_directory || opened.error() == std::errc::not_a_directory) {
      return AccessSet::AlreadySo;
    }
    return std::unexpected(unusable(path, opened.error()));
  }
  const struct stat& st = opened->st;
  const int fd = opened->fd.get();
  if (!S_ISDIR(st.st_mode)) return AccessSet::AlreadySo;
  if (!trusted_account(st.st_uid)) return std::unexpected(refusal_of(FolderRefusal::Reason::OwnedByOther, path, st));
  const bool mode_open = judge.others_may_write(st, fd);
  const bool default_open = judge.default_lets_others_write(st, fd);
  if (!mode_open && !default_open) return AccessSet::AlreadySo;
  // Root's folder stays as root left it: the player can't change it.
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(refusal_of(FolderRefusal::Reason::WritableByOther, path, st));
  }
  return take_others_write(fd, mode, mode_open, default_open, path);
}

std::expected<void, FolderRefusal> make_private_folder(const std::filesystem::path& folder) {
  using namespace files_internal;
  AccessJudge judge;
  auto walked = walk_folder(judge, folder, WhenMissing::Create);
  if (!walked) return std::unexpected(walked.error());
  const std::filesystem::path held = through_descriptor(walked->fd.get());
  struct stat st {};
  if (::fstat(walked->fd.get(), &st) != 0) return std::unexpected(unusable(walked->path, last_error()));
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(refusal_of(FolderRefusal::Reason::OwnedByOther, walked->path, st));
  }
  // Changed through the descriptor: the folder judged is the folder changed.
  if ((st.st_mode & 077) != 0 && ::chmod(held.c_str(), st.st_mode & 07700) != 0) {
    return std::unexpected(unusable(walked->path, last_error()));
  }
  if (judge.default_lets_others_write(st, walked->fd.get())) {
    if (const std::error_code cleared = clear_default_access_list(walked->fd.get())) {
      return std::unexpected(unusable(walked->path, cleared));
    }
  }
  return judge_walked_folder(judge, *walked);
}

std::expected<HeldFolder, FolderRefusal> make_held_folder(const std::filesystem::path& folder, FolderAccess access) {
  using namespace files_internal;
  AccessJudge judge;
  auto walked = walk_folder(judge, folder, WhenMissing::Create, access == FolderAccess::OwnerOnly ? 0700 : 0755);
  if (!walked) return std::unexpected(walked.error());
  if (auto judged = judge_walked_folder(judge, *walked); !judged) return std::unexpected(judged.error());
  return HeldFolder(std::move(walked->fd), folder);
}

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
  return files_internal::through_held(path).has_value();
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
  using namespace files_internal;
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
  AccessJudge judge;
  auto parent = walk_folder(judge, absolute.parent_path(), WhenMissing::Stop);
  if (!parent) {
    const std::error_code& error = parent.error().error;
    const bool gone = parent.error().reason == FolderRefusal::Reason::Unusable &&
                      (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory);
    return not_held(gone ? Reason::Missing : Reason::Unreachable, parent.error());
  }
  if (!parent->fd.valid()) return not_held(Reason::Missing);

  // The name itself is opened without following it: a link put there (or a folder made, or
  // another drive mounted, since the identity was taken) is told apart and left alone.
  auto opened = open_name(parent->fd.get(), name.c_str());
  if (!opened) {
    if (opened.error() == std::errc::no_such_file_or_directory) return not_held(Reason::Missing);
    return not_held(Reason::Unreachable, unusable(absolute, opened.error()));
  }
  const struct stat& st = opened->st;
  if (S_ISLNK(st.st_mode)) return not_held(Reason::Link);
  if (!S_ISDIR(st.st_mode)) return not_held(Reason::Different);
  if (identity != nullptr && (st.st_dev != identity->device || st.st_ino != identity->inode)) {
    return not_held(Reason::Different);
  }
  if (auto refused = judge_folder(judge, st, opened->fd.get(), absolute, FolderPlace::Itself))
    return not_held(Reason::Unreachable, *refused);
  return HeldFolder(std::move(opened->fd), folder);
}

std::expected<HeldFolder, std::error_code> hold_sync_point(const HeldFolder& folder) {
  struct stat own {};
  struct stat above {};
  if (::fstat(folder.native_handle(), &own) != 0) return std::unexpected(last_error());
  UniqueFd parent(::openat(folder.native_handle(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid() || ::fstat(parent.get(), &above) != 0) return std::unexpected(last_error());
  if (above.st_dev == own.st_dev) return HeldFolder(std::move(parent), folder.named().parent_path());
  // ".." of a drive's root leads off the drive, to the folder it is mounted on.
  UniqueFd itself(::openat(folder.native_handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!itself.valid()) return std::unexpected(last_error());
  return HeldFolder(std::move(itself), folder.named());
}

std::expected<void, std::error_code> sync_at(const HeldFolder& point) {
  if (::fsync(point.native_handle()) != 0 && errno != EINVAL && errno != EROFS) return std::unexpected(last_error());
  if (::syncfs(point.native_handle()) != 0) return std::unexpected(last_error());
  // A drive through FUSE (exFAT's driver on many systems) may take neither call to its program,
  // which writes to the device beneath through the page cache: only a sync of everything reaches
  // that device. The move syncs a few times in all, so its cost is a few of these.
  struct statfs fs {};
  if (::fstatfs(point.native_handle(), &fs) == 0 && fs.f_type == FUSE_SUPER_MAGIC) ::sync();
  return {};
}

}  // namespace vantor::platform
