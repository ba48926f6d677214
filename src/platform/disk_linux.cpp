/*
 * Linux side of the disk functions: entries are read with stat, lstat, fstat or fstatat and turned
 * into an EntryInfo by `files_internal::entry_info`, and the costlier `AccessJudge` is asked only
 * when a group or other write bit is set. Questions about a path that may not exist yet (same
 * drive, free space, mount point) first climb to the nearest ancestor that stat can read, and
 * mount points are then found in /proc/self/mountinfo. ReadOnlyFile holds one descriptor from
 * `open` onward, and `info`, `read` and `rewind` all act on that same file, retrying reads cut
 * short by a signal.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/disk.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/last_error.h"

namespace vantor::platform {
namespace {

FileTime to_file_time(const struct timespec& ts) {
  // A negative tv_sec is a time before 1970, which the header maps to zero; tv_nsec lies in
  // 0..999999999, so it fits the 32-bit field.
  if (ts.tv_sec < 0) return {};
  return {.seconds = static_cast<std::int64_t>(ts.tv_sec), .nanos = static_cast<std::uint32_t>(ts.tv_nsec)};
}

}  // namespace

// Anything neither a folder nor a link (a FIFO, socket or device) counts as File. `open_to_others`
// stays false here and is set by the callers that look at access lists. With an effective user of
// 1000, an owner of 0 gives others_own false, and an owner of 1001 gives others_own true and mine
// false.
EntryInfo files_internal::entry_info(const struct stat& st) {
  EntryKind kind = EntryKind::File;
  if (S_ISDIR(st.st_mode)) kind = EntryKind::Folder;
  if (S_ISLNK(st.st_mode)) kind = EntryKind::Link;
  const uid_t me = ::geteuid();
  return {.kind = kind,
          .size = static_cast<std::uint64_t>(st.st_size),
          .mtime = to_file_time(st.st_mtim),
          .access = static_cast<unsigned>(st.st_mode & 07777),
          .others_own = st.st_uid != me && st.st_uid != 0,
          .mine = st.st_uid == me,
          .owner = static_cast<std::uint32_t>(st.st_uid)};
}

namespace {

EntryInfo to_info(const struct stat& st) {
  return files_internal::entry_info(st);
}

// The nearest ancestor of `path` (itself included) that stat can read, with what stat said.
struct StatedPath {
  std::filesystem::path path;
  struct stat st;
};

// The path is made absolute first, so the climb ends at the root and not at an empty relative
// path. For a missing /mnt/games/new/a it stats /mnt/games/new/a, then /mnt/games/new, then stops
// at /mnt/games if that exists. Any stat failure, not only a missing entry, moves one level up.
// Past "/" it gives none.
std::optional<StatedPath> nearest_stated(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path p = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
  if (ec) return std::nullopt;
  while (true) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return StatedPath{p, st};
    if (!p.has_relative_path()) return std::nullopt;
    p = p.parent_path();
  }
}

}  // namespace

std::expected<EntryInfo, std::error_code> look_at(const std::filesystem::path& path) {
  struct stat st {};
  // lstat, so that a link at the end is described as the link itself, as EntryInfo promises.
  if (::lstat(path.c_str(), &st) != 0) {
    // A file where a folder was expected means the entry isn't there either.
    if (errno == ENOTDIR) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return std::unexpected(last_error());
  }
  EntryInfo info = to_info(st);
  // Most entries' modes rule out any write of others without a look at their access lists.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    info.open_to_others = files_internal::AccessJudge().entry_open_to_others(st, AT_FDCWD, path.c_str());
  }
  return info;
}

std::optional<LooksBelow> LooksBelow::open(const std::filesystem::path& folder) {
  // O_PATH gives a handle usable only as a starting point for the *at calls, and O_DIRECTORY makes
  // the open fail when `folder` is not a folder.
  UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  return LooksBelow(std::move(fd));
}

std::expected<EntryInfo, std::error_code> LooksBelow::look_at(const std::string& relative) const {
  struct stat st {};
  // `relative` is resolved from the held folder, and AT_SYMLINK_NOFOLLOW leaves a link at its end
  // unfollowed, matching the free `look_at`.
  if (::fstatat(fd_.get(), relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOTDIR) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return std::unexpected(last_error());
  }
  EntryInfo info = to_info(st);
  // A judge of its own for each such look: looks are made side by side, and rarely need one.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    info.open_to_others = files_internal::AccessJudge().entry_open_to_others(st, fd_.get(), relative.c_str());
  }
  return info;
}

std::string account_name(std::uint32_t id) {
  std::string name = files_internal::account_name(static_cast<uid_t>(id));
  // An empty name means the system had none: id 1234 gives "user 1234".
  return name.empty() ? "user " + std::to_string(id) : name;
}

std::error_code rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE makes the kernel check that `to` is free and do the rename as one step,
  // failing with EEXIST when `to` exists, so no other process can slip a file in between the check
  // and the rename.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  return last_error();
}

FileTime last_write_time(const std::filesystem::path& path) {
  struct stat st {};
  // Plain stat follows links, so this is the target's time; any failure gives the zero time.
  if (::stat(path.c_str(), &st) != 0) return {};
  return to_file_time(st.st_mtim);
}

std::expected<std::filesystem::path, std::error_code> canonical_path(const std::filesystem::path& path) {
  // realpath with a null buffer allocates the result, and the unique_ptr hands it back to free on
  // every return.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(last_error());
  return std::filesystem::path(resolved.get());
}

bool same_file_system(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto ea = nearest_stated(a);
  auto eb = nearest_stated(b);
  // Both sides use their nearest existing ancestors, so /home/a/new (missing) and /home/b compare
  // the devices of /home/a and /home/b.
  return ea && eb && ea->st.st_dev == eb->st.st_dev;
}

std::optional<std::uint64_t> free_space_at(const std::filesystem::path& path) {
  auto existing = nearest_stated(path);
  if (!existing) return std::nullopt;
  struct statvfs vfs {};
  if (::statvfs(existing->path.c_str(), &vfs) != 0) return std::nullopt;
  // f_bavail counts blocks free to unprivileged users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000.
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

namespace {

// A mount point as mountinfo writes it: space, tab, newline and backslash as octal escapes.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Only a backslash followed by three octal digits is decoded, so "\040" becomes 0*64+4*8+0 =
    // 32, a space, and "/mnt/my\040games" reads "/mnt/my games". Any other backslash is copied as
    // it stands.
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    field.begin() + static_cast<std::ptrdiff_t>(i) + 4, [](char c) { return c >= '0' && c <= '7'; })) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// Whether `mount` is `path` or one of its ancestors, component by component.
bool holds_path(const std::filesystem::path& mount, const std::filesystem::path& path) {
  // Comparing whole components means /mnt/games does not hold /mnt/gamesx, as a plain string
  // prefix test would suggest. "/" has the single component "/" and so holds every absolute path.
  auto m = mount.begin();
  auto p = path.begin();
  for (; m != mount.end(); ++m, ++p) {
    if (m->empty()) continue;  // a trailing separator
    if (p == path.end() || *m != *p) return false;
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> mount_point_in(std::string_view mountinfo, const std::filesystem::path& path) {
  std::optional<std::filesystem::path> best;
  std::size_t best_depth = 0;
  while (!mountinfo.empty()) {
    // When there is no newline, find gives npos and the min makes the last line run to the end of
    // the text.
    const std::size_t end = std::min(mountinfo.find('\n'), mountinfo.size());
    std::string_view line = mountinfo.substr(0, end);
    mountinfo.remove_prefix(std::min(end + 1, mountinfo.size()));
    // id, parent id, major:minor, root, mount point, ...
    std::string_view field;
    // Fields are split on single spaces. After the fifth pass `field` holds the mount point.
    for (int i = 0; i < 5 && !line.empty(); ++i) {
      const std::size_t space = std::min(line.find(' '), line.size());
      field = line.substr(0, space);
      line.remove_prefix(std::min(space + 1, line.size()));
    }
    // Lines whose mount point is empty or not absolute are skipped.
    if (field.empty() || field.front() != '/') continue;
    const std::filesystem::path mount(unescape_mount_field(field));
    const auto depth = static_cast<std::size_t>(std::distance(mount.begin(), mount.end()));
    // The deepest holder wins: for /home/bob/game, "/" has depth 1 and "/home" depth 2, so /home
    // is chosen. With >=, a later line at the same depth replaces an earlier one.
    if (holds_path(mount, path) && (!best || depth >= best_depth)) {
      best = mount;
      best_depth = depth;
    }
  }
  return best;
}

std::optional<std::filesystem::path> mount_point_of(const std::filesystem::path& path) {
  auto existing = nearest_stated(path);
  if (!existing) return std::nullopt;
  // Links are resolved because the table lists real paths, so a link into /mnt/games is matched as
  // /mnt/games.
  auto resolved = canonical_path(existing->path);
  if (!resolved) return std::nullopt;
  // A file of the kernel's, whose size reads as 0: read to its end.
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return std::nullopt;
  const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return mount_point_in(table, *resolved);
}

std::filesystem::path drive_of(const std::filesystem::path& path) {
  return mount_point_of(path).value_or(path);
}

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return std::unexpected(file.error());
  auto info = file->info();
  if (!info) return std::unexpected(info.error());
  // open() succeeds on a folder, so a folder is refused here before any read is tried.
  if (info->kind == EntryKind::Folder) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (info->size > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  std::string out;
  // One byte more than the file holds, where the read that finds its end lands: the buffer is
  // never grown just to learn that nothing follows.
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(info->size, max_bytes)) + 1);
  std::size_t have = 0;
  while (true) {
    if (have == out.size()) {
      // A full buffer that already exceeds the limit means the file grew past `max_bytes`, so
      // reading stops there and does not buffer the rest.
      if (out.size() > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
      // The file grew since fstat (or reports no size, like /proc): read on in steps.
      out.resize(out.size() + 65536);
    }
    auto got = file->read(std::as_writable_bytes(std::span(out.data() + have, out.size() - have)));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    have += *got;
  }
  // This catches growth past the limit that ended before the buffer was full.
  if (have > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  out.resize(have);
  return out;
}

bool drive_runs_programs(const std::filesystem::path& path) {
  struct statvfs vfs {};
  // A failed statvfs reports true, as the header promises.
  if (::statvfs(path.c_str(), &vfs) != 0) return true;
  return (vfs.f_flag & ST_NOEXEC) == 0;
}

bool may_run(const std::filesystem::path& path) {
  // AT_EACCESS checks with the effective ids, the same ones that matter when the file is actually
  // run.
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

unsigned processor_count() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure. The fallback may give 0, which is the header's unknown.
  if (n > 0 && n < INT_MAX) return static_cast<unsigned>(n);
  return std::thread::hardware_concurrency();
}

std::expected<ReadOnlyFile, std::error_code> ReadOnlyFile::open(const std::filesystem::path& path, Follow follow) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  // With O_NOFOLLOW, a link as the last component makes open fail with ELOOP, while links earlier
  // in the path are still followed.
  if (follow == Follow::NoLinkAtEnd) flags |= O_NOFOLLOW;
  // A FIFO at the path would block open() forever; a plain file ignores O_NONBLOCK.
  flags |= O_NONBLOCK;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP && follow == Follow::NoLinkAtEnd) {
      return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    return std::unexpected(last_error());
  }
  // The descriptor is wrapped before anything else runs, so it is closed on every later return.
  ReadOnlyFile file(fd);
  // Reads are sequential and large; the hint doubles the kernel's read-ahead.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

std::expected<AccessSet, std::error_code> make_runnable(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  // Only a plain file gets the mode; folders, devices and FIFOs are refused.
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // A group or others who may write a program the player runs could make it theirs.
  return give_access(fd, 0755);
}

std::expected<EntryInfo, std::error_code> ReadOnlyFile::info() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return std::unexpected(last_error());
  return to_info(st);
}

std::expected<std::size_t, std::error_code> ReadOnlyFile::read(std::span<std::byte> buffer) {
  while (true) {
    // A short count is returned as it is; the caller loops until 0. Only EINTR is retried.
    ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

std::expected<void, std::error_code> ReadOnlyFile::rewind() {
  if (::lseek(fd_.get(), 0, SEEK_SET) < 0) return std::unexpected(last_error());
  return {};
}
}  // namespace vantor::platform
