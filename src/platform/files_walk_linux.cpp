// Names below a folder, reached one way: each looked up in the folder reached before it, no
// symbolic link followed, in one call where the kernel allows it and name by name wherever it
// doesn't. On it: the checks of a path below the install folder, the removal of a link on the
// way, the closing of a game folder, the judging of a file and of every folder of the game.

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/last_error.h"

namespace vantor::platform {
namespace files_internal {
namespace {

// Whether the kernel lacks openat2 (before Linux 5.6); asked once, a no remembered.
std::atomic<bool> openat2_missing{false};
// The error a test has the one-call open refused with; 0 when none.
std::atomic<int> refused_one_call_open{0};

// Opens the folder at `relative` below `folder` in one call that the kernel refuses when it would
// pass a symbolic link or lead out of `folder`; -1 with errno when it can't.
int open_in_one_call(int folder, const char* relative) {
  if (const int refused = refused_one_call_open.load(std::memory_order_relaxed); refused != 0) {
    errno = refused;
    return -1;
  }
#ifdef SYS_openat2
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, folder, relative, &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    openat2_missing.store(true, std::memory_order_relaxed);
  }
#endif
  errno = ENOSYS;
  return -1;
}

// The names of `relative`, split at '/'; or, when one isn't plain ("", ".", ".."), its place
// counted from 1.
std::expected<std::vector<std::string_view>, std::size_t> plain_names(std::string_view relative) {
  std::vector<std::string_view> names;
  for (std::size_t start = 0;;) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view name = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (name.empty() || name == "." || name == "..") return std::unexpected(names.size() + 1);
    names.push_back(name);
    if (slash == std::string_view::npos) return names;
    start = slash + 1;
  }
}

WalkStop stopped_at(std::size_t names, std::errc error) {
  return {.names = names, .error = std::make_error_code(error)};
}

// What the walk finds at the last name, looked at in the folder that holds it without following
// it: nothing there (nor a folder to hold it) ends the walk well, a link stops it.
std::expected<void, WalkStop> look_at_last_name(int parent, const char* name, std::size_t names) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return std::unexpected(WalkStop{.names = names, .error = last_error()});
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected(stopped_at(names, std::errc::too_many_symbolic_link_levels));
  return {};
}

}  // namespace

std::expected<OpenedName, std::error_code> open_name(int folder, const char* name) {
  // O_PATH with O_NOFOLLOW opens a link itself rather than failing.
  OpenedName opened{.fd = UniqueFd(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC))};
  if (!opened.fd.valid() || ::fstat(opened.fd.get(), &opened.st) != 0) return std::unexpected(last_error());
  return opened;
}

std::expected<UniqueFd, WalkStop> open_folder_beneath(int from, std::string_view relative) {
  const std::string names(relative);
  UniqueFd beneath(open_in_one_call(from, names.c_str()));
  if (beneath.valid()) return beneath;
  // Whatever the refusal, the same walk name by name, which also tells which name stopped it.
  UniqueFd here;
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t slash = names.find('/', start);
    const std::string name = names.substr(start, slash == std::string::npos ? slash : slash - start);
    ++count;
    auto next = open_name(here.valid() ? here.get() : from, name.c_str());
    if (!next) return std::unexpected(WalkStop{.names = count, .error = next.error()});
    if (S_ISLNK(next->st.st_mode)) return std::unexpected(stopped_at(count, std::errc::too_many_symbolic_link_levels));
    if (!S_ISDIR(next->st.st_mode)) return std::unexpected(stopped_at(count, std::errc::not_a_directory));
    here = std::move(next->fd);
    if (slash == std::string::npos) return here;
    start = slash + 1;
  }
}

int walk_start(const std::filesystem::path& folder, UniqueFd& opened) {
  if (const auto held = through_held(folder); held && !held->below) return held->fd;
  opened = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return opened.valid() ? opened.get() : -1;
}

}  // namespace files_internal

ScopedOneCallOpenRefused::ScopedOneCallOpenRefused(std::errc error)
    : previous_(files_internal::refused_one_call_open.exchange(static_cast<int>(error))) {}

ScopedOneCallOpenRefused::~ScopedOneCallOpenRefused() {
  files_internal::refused_one_call_open.store(previous_);
}

std::expected<void, WalkStop> walk_without_links(const std::filesystem::path& folder, std::string_view relative) {
  using namespace files_internal;
  const auto names = plain_names(relative);
  if (!names) return std::unexpected(stopped_at(names.error(), std::errc::invalid_argument));
  const std::size_t count = names->size();

  UniqueFd opened;
  const int from = walk_start(folder, opened);
  if (from < 0) return std::unexpected(WalkStop{.names = 0, .error = last_error()});

  const std::string last(names->back());
  if (count == 1) return look_at_last_name(from, last.c_str(), 1);
  const auto parent = open_folder_beneath(from, relative.substr(0, relative.size() - last.size() - 1));
  if (parent) return look_at_last_name(parent->get(), last.c_str(), count);
  // Nothing there, or a name on the way that is no folder (an update may make a file's name a
  // folder's): nothing below it exists yet.
  const std::error_code& error = parent.error().error;
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return {};
  return std::unexpected(parent.error());
}

std::expected<HeldFolder, WalkStop> hold_folder_below(const HeldFolder& folder, std::string_view relative) {
  using namespace files_internal;
  if (const auto names = plain_names(relative); !names) {
    return std::unexpected(stopped_at(names.error(), std::errc::invalid_argument));
  }
  auto below = open_folder_beneath(folder.native_handle(), relative);
  if (!below) return std::unexpected(below.error());
  return HeldFolder(std::move(*below), folder.named() / relative);
}

bool remove_folder_if_empty(const std::filesystem::path& path) {
  return ::rmdir(path.c_str()) == 0;
}

std::expected<std::size_t, std::error_code> remove_link_on_the_way(const std::filesystem::path& folder,
                                                                   std::string_view relative) {
  using namespace files_internal;
  auto walked = walk_without_links(folder, relative);
  if (walked) return 0;
  const WalkStop& stop = walked.error();
  // A walk stopped short by anything else meets no link to remove.
  if (stop.names == 0 || stop.error != std::errc::too_many_symbolic_link_levels) return 0;
  const auto names = plain_names(relative);
  if (!names || stop.names > names->size()) return 0;

  // The folders before the link are opened again, none followed: the link removed lies in a
  // folder below `folder`, whatever changed since the walk.
  UniqueFd opened;
  int here = walk_start(folder, opened);
  if (here < 0) return std::unexpected(last_error());
  UniqueFd parent;
  if (stop.names > 1) {
    const std::string_view& before = (*names)[stop.names - 2];
    auto reached = open_folder_beneath(here, relative.substr(0, before.data() + before.size() - relative.data()));
    if (!reached) return std::unexpected(reached.error().error);
    parent = std::move(*reached);
    here = parent.get();
  }
  const std::string name((*names)[stop.names - 1]);
  struct stat st {};
  if (::fstatat(here, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_error());
  // Something else stands there by now: there is no link to remove.
  if (!S_ISLNK(st.st_mode)) return 0;
  if (::unlinkat(here, name.c_str(), 0) != 0) return std::unexpected(last_error());
  return stop.names;
}

std::expected<AccessSet, FolderRefusal> close_folder_to_others(const std::filesystem::path& folder,
                                                               std::string_view relative, unsigned mode) {
  using namespace files_internal;
  const std::filesystem::path shown = folder / relative;
  if (!plain_names(relative))
    return std::unexpected(unusable(shown, std::make_error_code(std::errc::invalid_argument)));
  // Nothing there, or something that is no folder of the game's (a link, a file): nothing to
  // close. The checks of the files refuse what isn't a plain file at its listed place.
  const auto nothing_to_close = [](const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == std::errc::too_many_symbolic_link_levels;
  };
  UniqueFd start;
  const int from = walk_start(folder, start);
  if (from < 0) {
    const std::error_code error = last_error();
    if (nothing_to_close(error)) return AccessSet::AlreadySo;
    return std::unexpected(unusable(shown, error));
  }
  auto opened = open_folder_beneath(from, relative);
  if (!opened) {
    if (nothing_to_close(opened.error().error)) return AccessSet::AlreadySo;
    return std::unexpected(unusable(shown, opened.error().error));
  }
  const int fd = opened->get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(unusable(shown, last_error()));
  // Whatever its mode, a folder's owner may change what it holds.
  if (!trusted_account(st.st_uid)) return std::unexpected(refusal_of(FolderRefusal::Reason::OwnedByOther, shown, st));
  // Open as every check judges a folder open: the walk of the game's folders, PLAY and the
  // install folder's own closing see the same folders open as this closes.
  AccessJudge judge;
  const bool mode_open = judge.others_may_write(st, fd);
  const bool default_open = judge.default_lets_others_write(st, fd);
  if (!mode_open && !default_open) return AccessSet::AlreadySo;
  if (st.st_uid != ::geteuid()) return std::unexpected(refusal_of(FolderRefusal::Reason::OwnedByOther, shown, st));
  return take_others_write(fd, mode, mode_open, default_open, shown);
}

namespace files_internal {
namespace {

// The folder at `relative` below the held folder `from` (plain names, checked by the caller; empty:
// `from` itself), made where missing as `move_entry_beneath` makes its target, name by name.
std::expected<UniqueFd, std::error_code> own_folder_beneath(int from, std::string_view relative) {
  UniqueFd here(::openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!here.valid()) return std::unexpected(last_error());
  if (relative.empty()) return here;
  for (std::size_t start = 0;;) {
    const std::size_t slash = relative.find('/', start);
    const std::string name(relative.substr(start, slash == std::string_view::npos ? slash : slash - start));
    auto next = open_name(here.get(), name.c_str());
    if (!next && next.error() == std::errc::no_such_file_or_directory) {
      if (const std::error_code made = make_one_folder(here.get(), name.c_str(), 0700)) return std::unexpected(made);
      next = open_name(here.get(), name.c_str());
    }
    if (!next) return std::unexpected(next.error());
    if (S_ISLNK(next->st.st_mode))
      return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    if (!S_ISDIR(next->st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    // What is put in it must stay out of others' reach, so it is this user's alone.
    if (next->st.st_uid != ::geteuid())
      return std::unexpected(std::make_error_code(std::errc::operation_not_permitted));
    here = std::move(next->fd);
    if (slash == std::string_view::npos) return here;
    start = slash + 1;
  }
}

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The folder at `relative` below the held folder `from` (empty: `from` itself), no link followed.
std::expected<UniqueFd, std::error_code> folder_beneath(int from, std::string_view relative) {
  if (relative.empty()) {
    UniqueFd here(::openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!here.valid()) return std::unexpected(last_error());
    return here;
  }
  if (!plain_names(relative)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  auto opened = open_folder_beneath(from, relative);
  if (!opened) return std::unexpected(opened.error().error);
  return std::move(*opened);
}

}  // namespace
}  // namespace files_internal

std::error_code move_entry_beneath(const HeldFolder& folder, std::string_view from, std::string_view name,
                                   std::string_view into, std::string_view new_name) {
  using namespace files_internal;
  if (!folder.is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
  if (!plain_name(name) || !plain_name(new_name) || (!into.empty() && !plain_names(into))) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  auto source = folder_beneath(folder.native_handle(), from);
  if (!source) return source.error();
  auto target = own_folder_beneath(folder.native_handle(), into);
  if (!target) return target.error();
  const std::string old_name(name);
  const std::string made_name(new_name);
  if (::renameat2(source->get(), old_name.c_str(), target->get(), made_name.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL) return last_error();
  // A driver that takes no flags for a rename (the FUSE exFAT driver) refuses the one that keeps
  // what stands at the new name: the name is looked at first instead. The folder is this user's own,
  // where nobody else may add a name before the rename.
  struct stat there {};
  if (::fstatat(target->get(), made_name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::make_error_code(std::errc::file_exists);
  }
  if (errno != ENOENT) return last_error();
  if (::renameat(source->get(), old_name.c_str(), target->get(), made_name.c_str()) != 0) return last_error();
  return {};
}

bool may_write_in_folder_beneath(const std::filesystem::path& folder, std::string_view relative) {
  using namespace files_internal;
  if (relative.empty()) return false;
  UniqueFd start;
  const int from = walk_start(folder, start);
  if (from < 0) return false;
  auto opened = folder_beneath(from, relative);
  if (!opened) return false;
  // The system's own answer, access lists and capabilities included, for this process's ids.
  return ::faccessat(opened->get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

std::expected<void, FolderRefusal> check_file_not_shared(const HeldFolder& folder,
                                                         const std::filesystem::path& relative) {
  using namespace files_internal;
  std::vector<std::string> names;
  for (const auto& part : relative.relative_path()) {
    if (!part.empty() && part != ".") names.push_back(part.string());
  }
  if (names.empty() || !folder.is_open()) {
    return std::unexpected(unusable(folder.named() / relative, std::make_error_code(std::errc::invalid_argument)));
  }
  AccessJudge judge;
  UniqueFd held;
  int here = folder.native_handle();
  std::filesystem::path shown = folder.named();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    shown /= name;
    if (name == "..") return std::unexpected(unusable(shown, std::make_error_code(std::errc::invalid_argument)));
    auto next = open_name(here, name.c_str());
    if (!next) return std::unexpected(unusable(shown, next.error()));
    const struct stat& st = next->st;
    if (S_ISLNK(st.st_mode)) {
      return std::unexpected(unusable(shown, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    if (i + 1 == names.size()) {
      if (!S_ISREG(st.st_mode))
        return std::unexpected(unusable(shown, std::make_error_code(std::errc::invalid_argument)));
      if (!trusted_account(st.st_uid)) {
        return std::unexpected(refusal_of(FolderRefusal::Reason::OwnedByOther, shown, st));
      }
      if (judge.others_may_write(st, next->fd.get())) {
        return std::unexpected(refusal_of(FolderRefusal::Reason::WritableByOther, shown, st));
      }
      return {};
    }
    if (!S_ISDIR(st.st_mode)) return std::unexpected(unusable(shown, std::make_error_code(std::errc::not_a_directory)));
    // Inside the game's folder a sticky bit is no excuse: a stranger could still add the file.
    if (auto refused = judge_folder(judge, st, next->fd.get(), shown, FolderPlace::Itself)) {
      return std::unexpected(*refused);
    }
    held = std::move(next->fd);
    here = held.get();
  }
  return {};
}

namespace files_internal {
namespace {

// A folder is stamped only once it last changed this long before the walk looked at it: a change
// made within the same tick of the file system's clock as the walk's own look (ext4 keeps a tick
// of a few milliseconds, FAT's two seconds) would leave the times the walk saw.
constexpr std::int64_t kSettledNs = 2'000'000'000;

std::int64_t nanoseconds(const struct timespec& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t now_ns() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return nanoseconds(ts);
}

bool same_stamp(const FolderStamps::Stamp& stamp, const struct stat& st) {
  return S_ISDIR(st.st_mode) && stamp.inode == st.st_ino && stamp.changed_ns == nanoseconds(st.st_ctim) &&
         stamp.modified_ns == nanoseconds(st.st_mtim);
}

// The walk of every folder below a held folder: a folder at a time, its subfolders read from its
// listing in byte order, each judged before anything below it; with `entries`, every other entry of
// each folder listed is judged too, before its subfolders.
class EveryFolderWalk {
 public:
  EveryFolderWalk(const HeldFolder& folder, const GameWalk& walk, bool entries)
      : named_(folder.named()), walk_(walk), entries_(entries), listing_(kListingBytes) {}

  std::expected<void, FolderRefusal> walk(int held) {
    FolderStamps* out = walk_.stamps;
    FolderStamps earlier;
    if (out != nullptr) {
      earlier = std::move(*out);
      *out = FolderStamps{};
    }
    auto walked = walk_from(held, earlier);
    if (out != nullptr && walked) *out = std::move(stamps_);
    return walked;
  }

 private:
  static constexpr std::size_t kListingBytes = 65536;

  struct Level {
    UniqueFd fd;                       // opened for listing, or only held (O_PATH) when stamped
    std::vector<std::string> folders;  // its subfolders, in byte order
    std::size_t next = 0;
    std::size_t relative_size = 0;  // the length of its path below the held folder
  };

  std::expected<void, FolderRefusal> walk_from(int held, const FolderStamps& earlier) {
    UniqueFd top(::openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.valid()) return std::unexpected(unusable(named_, last_error()));
    struct stat top_st {};
    if (::fstat(top.get(), &top_st) != 0) return std::unexpected(unusable(named_, last_error()));
    if (walk_.stamps != nullptr) {
      stamps_.device = top_st.st_dev;
      stamps_.inode = top_st.st_ino;
      now_ns_ = now_ns();
      // Another folder's stamps (or none) leave every folder to be listed.
      if (earlier.device == top_st.st_dev && earlier.inode == top_st.st_ino) index(earlier);
    }
    if (auto refused = enter(std::move(top), top_st, 0)) return std::unexpected(*refused);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.folders.size()) {
        levels_.pop_back();
        continue;
      }
      // Copied: entering the folder adds a level, which may move the levels above it.
      const std::string name = std::move(level.folders[level.next++]);
      relative_.resize(level.relative_size);
      if (!relative_.empty()) relative_ += '/';
      relative_ += name;
      if (std::ranges::find(walk_.passed_over, relative_) != walk_.passed_over.end()) continue;
      // The folder would be one level below the deepest the walk holds open.
      if (levels_.size() > kDeepestJudgedFolder) {
        return std::unexpected(FolderRefusal{.reason = FolderRefusal::Reason::TooDeep, .folder = shown()});
      }
      if (auto refused = visit(level.fd.get(), name)) return std::unexpected(*refused);
    }
    if (unusable_) return std::unexpected(*unusable_);
    return {};
  }

  // The earlier walk's stamps by place.
  void index(const FolderStamps& earlier) {
    stamped_.reserve(earlier.folders.size());
    for (const FolderStamps::Stamp& stamp : earlier.folders) stamped_.emplace(stamp.place, &stamp);
  }

  [[nodiscard]] std::filesystem::path shown() const { return relative_.empty() ? named_ : named_ / relative_; }
  [[nodiscard]] std::filesystem::path shown(std::string_view name) const {
    return relative_.empty() ? named_ / name : named_ / relative_ / name;
  }

  // The folder at hand judged; its path is made only for a refusal.
  std::optional<FolderRefusal> judge(const struct stat& st, int fd) {
    auto refused = judge_folder(judge_, st, fd, {}, FolderPlace::Itself);
    if (refused) refused->folder = shown();
    return refused;
  }

  void note_unusable(std::error_code error) {
    if (!unusable_) unusable_ = unusable(shown(), error);
  }

  // Opens the folder `name` of `parent`, never through a link, judges it and lists it; a folder
  // unchanged since the earlier walk stamped it is only held, for the walk to go on below it.
  std::optional<FolderRefusal> visit(int parent, const std::string& name) {
    if (const auto stamp = stamped_.find(relative_); stamp != stamped_.end()) {
      struct stat st {};
      if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same_stamp(*stamp->second, st)) {
        return pass_stamped(parent, name, *stamp->second);
      }
    }
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid()) {
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0) {
        note_unusable(last_error());
        return std::nullopt;
      }
      return enter(std::move(fd), st, relative_.size());
    }
    // A link (or something else) put at the name since the listing isn't followed, nor is a
    // folder gone since looked for: a walk of every entry judges what it finds there.
    if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) {
      if (!entries_ || errno == ENOENT) return std::nullopt;
      const std::size_t slash = relative_.rfind('/');
      const std::string place = relative_;
      relative_.resize(slash == std::string::npos ? 0 : slash);
      auto refused = judge_entry(parent, name.c_str());
      relative_ = place;
      return refused;
    }
    const std::error_code error = last_error();
    // A folder this user may not read is still judged by what can be seen of it.
    auto opened = open_name(parent, name.c_str());
    if (opened && S_ISDIR(opened->st.st_mode)) {
      if (auto refused = judge(opened->st, opened->fd.get())) {
        return refused;
      }
    }
    if (opened && !S_ISDIR(opened->st.st_mode)) return std::nullopt;
    note_unusable(error);
    return std::nullopt;
  }

  // A folder found as an earlier walk stamped it: nothing in it was added, renamed or removed, and
  // its own owner and access are as judged then. Its subfolders are gone into as listed then.
  std::optional<FolderRefusal> pass_stamped(int parent, const std::string& name, const FolderStamps::Stamp& stamp) {
    stamps_.folders.push_back(stamp);
    if (stamp.subfolders.empty()) return std::nullopt;
    UniqueFd fd(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !same_stamp(stamp, st)) {
      // Changed between the two looks: judged afresh.
      stamps_.folders.pop_back();
      fd = UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) note_unusable(last_error());
        return std::nullopt;
      }
      return enter(std::move(fd), st, relative_.size());
    }
    levels_.push_back(Level{.fd = std::move(fd), .folders = stamp.subfolders, .relative_size = relative_.size()});
    return std::nullopt;
  }

  // Judges the folder `fd` (facts `st`) and, when it passes, lists it for the walk to go on below it.
  std::optional<FolderRefusal> enter(UniqueFd fd, const struct stat& st, std::size_t relative_size) {
    if (relative_size == 0 && relative_.empty()) {
      if (const auto stamp = stamped_.find(std::string()); stamp != stamped_.end() && same_stamp(*stamp->second, st)) {
        stamps_.folders.push_back(*stamp->second);
        levels_.push_back(Level{.fd = std::move(fd), .folders = stamp->second->subfolders, .relative_size = 0});
        return std::nullopt;
      }
    }
    if (auto refused = judge(st, fd.get())) return refused;
    // Most of a game's folders hold files alone, and reading their names is most of a walk that
    // judges folders alone; a walk of every entry reads them all.
    if (!entries_ && st.st_nlink == 2 && counts_subfolders(st.st_dev, fd.get())) return std::nullopt;
    Level level{.fd = std::move(fd), .relative_size = relative_size};
    // Entries named by another look are passed over only in a folder listed for the first time.
    const bool first_listing = !stamped_.contains(relative_);
    std::optional<FolderRefusal> refused;
    if (const std::error_code error = list(level, first_listing, refused)) {
      note_unusable(error);
      return std::nullopt;
    }
    if (refused) return refused;
    stamp(st, level.folders);
    levels_.push_back(std::move(level));
    return std::nullopt;
  }

  // Keeps the stamp of the folder at hand, judged and listed, once it has settled.
  void stamp(const struct stat& st, const std::vector<std::string>& subfolders) {
    if (walk_.stamps == nullptr) return;
    if (now_ns_ - std::max(nanoseconds(st.st_ctim), nanoseconds(st.st_mtim)) < kSettledNs) return;
    stamps_.folders.push_back(FolderStamps::Stamp{.place = relative_,
                                                  .inode = st.st_ino,
                                                  .changed_ns = nanoseconds(st.st_ctim),
                                                  .modified_ns = nanoseconds(st.st_mtim),
                                                  .subfolders = subfolders});
  }

  // Whether the file system of the folder `fd` (on `device`) counts a folder's subfolders in its
  // link count (2 + subfolders), so that a count of 2 proves there are none. Only those known to
  // keep it are trusted: others give every folder 1, or a count of their own.
  bool counts_subfolders(dev_t device, int fd) {
    if (counting_device_ && counting_device_->first == device) return counting_device_->second;
    struct statfs fs {};
    bool counts = false;
    if (::fstatfs(fd, &fs) == 0) {
      counts = fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC;
    }
    counting_device_ = {device, counts};
    return counts;
  }

  // Why the entry `name` of the folder `fd` (at `relative_`), which is no folder, can't be vouched
  // for: another user's, a link, or a file others may write in. Looked at without following it.
  std::optional<FolderRefusal> judge_entry(int fd, const char* name) {
    struct stat st {};
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) note_unusable(last_error());
      return std::nullopt;
    }
    const FolderRefusal::Entry entry = S_ISLNK(st.st_mode)   ? FolderRefusal::Entry::Link
                                       : S_ISDIR(st.st_mode) ? FolderRefusal::Entry::Folder
                                                             : FolderRefusal::Entry::File;
    std::optional<FolderRefusal> refused;
    if (!trusted_account(st.st_uid)) {
      refused = refusal_of(FolderRefusal::Reason::OwnedByOther, {}, st);
    } else if (entry == FolderRefusal::Entry::Link) {
      refused = refusal_of(FolderRefusal::Reason::Link, {}, st);
    } else if (entry == FolderRefusal::Entry::File && judge_.entry_open_to_others(st, fd, name)) {
      refused = refusal_of(FolderRefusal::Reason::WritableByOther, {}, st);
    }
    if (refused) {
      refused->folder = shown(name);
      refused->entry = entry;
    }
    return refused;
  }

  // The subfolders of `level`'s folder, their types as the listing gives them (a stat only where
  // the file system leaves a type unknown); links are no folders here. With `entries_`, every other
  // entry is judged (`judge_entry`), except those `judged_elsewhere` names in a first listing; the
  // refusal of the first by name is `refused`.
  std::error_code list(Level& level, bool first_listing, std::optional<FolderRefusal>& refused) {
    const int fd = level.fd.get();
    std::optional<std::string> refused_name;
    for (;;) {
      const ssize_t n = ::getdents64(fd, listing_.data(), listing_.size());
      if (n < 0) return last_error();
      if (n == 0) break;
      for (ssize_t at = 0; at < n;) {
        dirent64 entry{};
        // The record's fixed part, then its name in place: records are packed, not aligned.
        std::memcpy(&entry, listing_.data() + at, offsetof(dirent64, d_name));
        const char* name = listing_.data() + at + offsetof(dirent64, d_name);
        at += entry.d_reclen;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool folder = entry.d_type == DT_DIR;
        if (entry.d_type == DT_UNKNOWN) {
          struct stat st {};
          folder = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder) {
          level.folders.emplace_back(name);
          continue;
        }
        if (!entries_ || (refused_name && *refused_name <= name)) continue;
        if (first_listing && entry.d_type != DT_LNK && walk_.judged_elsewhere) {
          place_.assign(relative_);
          if (!place_.empty()) place_ += '/';
          place_ += name;
          if (walk_.judged_elsewhere(place_)) continue;
        }
        if (auto found = judge_entry(fd, name)) {
          refused = std::move(found);
          refused_name = name;
        }
      }
    }
    std::ranges::sort(level.folders);
    return {};
  }

  std::filesystem::path named_;
  const GameWalk& walk_;
  bool entries_ = false;
  AccessJudge judge_;
  std::vector<char> listing_;
  std::vector<Level> levels_;
  std::string relative_;
  std::string place_;  // an entry's place below the held folder, made for `judged_elsewhere`
  std::optional<FolderRefusal> unusable_;
  std::optional<std::pair<dev_t, bool>> counting_device_;  // the last device asked about
  // The earlier walk's stamps by place (they stay in `walk`'s copy of them), and this walk's.
  std::unordered_map<std::string_view, const FolderStamps::Stamp*> stamped_;
  FolderStamps stamps_;
  std::int64_t now_ns_ = 0;
};

std::expected<void, FolderRefusal> check_every_folder(const HeldFolder& folder, const GameWalk& walk, bool entries) {
  if (!folder.is_open()) {
    if (walk.stamps != nullptr) *walk.stamps = FolderStamps{};
    return std::unexpected(unusable(folder.named(), std::make_error_code(std::errc::bad_file_descriptor)));
  }
  return EveryFolderWalk(folder, walk, entries).walk(folder.native_handle());
}

}  // namespace
}  // namespace files_internal

std::expected<void, FolderRefusal> check_every_folder_not_shared(const HeldFolder& folder,
                                                                 std::span<const std::string> passed_over) {
  return files_internal::check_every_folder(folder, GameWalk{.passed_over = passed_over}, false);
}

std::expected<void, FolderRefusal> check_game_folders(const HeldFolder& folder, const GameWalk& walk) {
  return files_internal::check_every_folder(folder, walk, true);
}

}  // namespace vantor::platform
