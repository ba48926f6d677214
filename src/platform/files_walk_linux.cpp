// Names below a folder, reached one way: each looked up in the folder reached before it, no
// symbolic link followed, in one call where the kernel allows it and name by name wherever it
// doesn't. On it: the checks of a path below the install folder, the removal of a link on the
// way, the closing of a game folder, the judging of a file, the move of an entry out of the game's
// folders (the walk of every folder is files_game_walk_linux.cpp).

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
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

}  // namespace vantor::platform
