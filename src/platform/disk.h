#pragma once

// The file-system facts the install code needs that the standard library either doesn't give
// (a file's own metadata with nanosecond times, an open file whose identity can't change under
// us) or gives only through a path that may be swapped between two calls.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/unique_fd.h"

namespace vantor::platform {

// A last-write time: whole seconds and nanoseconds since 1970-01-01 UTC.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

enum class EntryKind {
  File,  // a plain file (or anything else that is neither a folder nor a link)
  Folder,
  Link,  // a symbolic link: never followed by the install code
};

// What a path's own directory entry says, links not followed.
struct EntryInfo {
  EntryKind kind = EntryKind::File;
  std::uint64_t size = 0;
  FileTime mtime;       // before 1970: zero
  unsigned access = 0;  // the permission bits (07777) as the drive shows them
  // It belongs to a user other than this one and root, who may change it whatever its mode.
  bool others_own = false;
  bool mine = false;  // it belongs to this user
  // A user other than this one and root may write in it: its mode, or its access list after the
  // mask (group write counts as `check_folder_not_shared` says). False for a link.
  bool open_to_others = false;
  std::uint32_t owner = 0;  // the owner's user id
};

// The account name of the user `id`, as the player knows that user ("bob"), or "user {id}" when
// the system has no name for it.
[[nodiscard]] std::string account_name(std::uint32_t id);

// Renames the entry at `from` to `to` in one step, and only when nothing stands at `to`
// (std::errc::file_exists otherwise): nothing is ever replaced. A link at `from` is renamed as the
// link itself; the folders on the way are the caller's to have walked.
[[nodiscard]] std::error_code rename_without_replacing(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

// The entry at `path` without following a link at its end. A missing entry is the error
// std::errc::no_such_file_or_directory (also when a folder on the way is missing or a file).
[[nodiscard]] std::expected<EntryInfo, std::error_code> look_at(const std::filesystem::path& path);

// A folder held open to look at many entries below it: each look walks from the folder itself,
// not from the root again, and, for a folder named through /proc/self/fd, without taking the
// process's lock that every path through there takes (which threads looking side by side would
// wait on). Links on the way below it are followed, a link at an entry's end is not, as `look_at`
// does.
class LooksBelow {
 public:
  // None when `folder` can't be opened as a folder (missing, not a folder, no access).
  [[nodiscard]] static std::optional<LooksBelow> open(const std::filesystem::path& folder);
  // As `look_at(folder / relative)`, for a `relative` path that names an entry below the folder.
  [[nodiscard]] std::expected<EntryInfo, std::error_code> look_at(const std::string& relative) const;

 private:
  explicit LooksBelow(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// The last-write time of `path`, following links; zero when it can't be read or lies before 1970.
[[nodiscard]] FileTime last_write_time(const std::filesystem::path& path);

// The absolute path with every link, "." and ".." resolved; the path must exist.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> canonical_path(const std::filesystem::path& path);

// True when both paths (or, for paths that don't exist yet, their nearest existing ancestors)
// lie on the same mounted file system; false when either can't be looked at.
[[nodiscard]] bool same_file_system(const std::filesystem::path& a, const std::filesystem::path& b);

// Free bytes available to this user on the file system of `path`'s nearest existing ancestor;
// absent when none exists or the file system can't be asked.
[[nodiscard]] std::optional<std::uint64_t> free_space_at(const std::filesystem::path& path);

// Where the file system that holds `path` (its nearest existing ancestor, links resolved) is
// mounted, as the player knows the place ("/", "/home", "/mnt/games"); absent when unknown.
[[nodiscard]] std::optional<std::filesystem::path> mount_point_of(const std::filesystem::path& path);
// The drive that holds `path` as the player knows it: its mount point, or `path` itself when that
// isn't known.
[[nodiscard]] std::filesystem::path drive_of(const std::filesystem::path& path);
// The longest mount point of a mount table (the text of /proc/self/mountinfo) that holds the
// absolute path `path`; absent when none does.
[[nodiscard]] std::optional<std::filesystem::path> mount_point_in(std::string_view mountinfo,
                                                                  const std::filesystem::path& path);

// The whole file at `path`; refused with std::errc::file_too_large when it holds more than
// `max_bytes`.
[[nodiscard]] std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                                          std::uint64_t max_bytes = UINT64_MAX);

// Gives the open file `fd` exactly the access of a program of the game: the owner may read, write
// and run it, everyone else only read and run it (0755), whatever the umask left; on a drive that
// keeps modes of its own, as `give_access` says. std::errc::invalid_argument for anything but a
// plain file.
[[nodiscard]] std::expected<AccessSet, std::error_code> make_runnable(int fd);

// Whether the drive that holds `path` lets the programs on it run: false when it is mounted
// `noexec`; true when that can't be found out (the start says why, if it fails).
[[nodiscard]] bool drive_runs_programs(const std::filesystem::path& path);

// Whether this user may run the file at `path` as its permission bits stand.
[[nodiscard]] bool may_run(const std::filesystem::path& path);

// The number of logical processors this process may use; 0 when unknown.
[[nodiscard]] unsigned processor_count();

// A file opened for reading. The descriptor pins the file that was checked: a file put at the
// same path later is a different file and is never read through this object. Move-only; closes
// itself when it goes.
class ReadOnlyFile {
 public:
  enum class Follow { Links, NoLinkAtEnd };

  ReadOnlyFile() = default;

  // Opens `path`. With NoLinkAtEnd a symbolic link at the path's end is an error
  // (std::errc::too_many_symbolic_link_levels) rather than followed.
  [[nodiscard]] static std::expected<ReadOnlyFile, std::error_code> open(const std::filesystem::path& path,
                                                                         Follow follow = Follow::Links);

  [[nodiscard]] bool is_open() const { return fd_.valid(); }
  // What the open file is (never a link: the descriptor refers to the file itself).
  [[nodiscard]] std::expected<EntryInfo, std::error_code> info() const;
  // Reads up to buffer.size() bytes from the current position; 0 at the end of the file.
  [[nodiscard]] std::expected<std::size_t, std::error_code> read(std::span<std::byte> buffer);
  // Back to the first byte, so that the same pinned file can be read (copied, run) again.
  [[nodiscard]] std::expected<void, std::error_code> rewind();
  // The operating system's handle, for running or copying exactly this file.
  [[nodiscard]] int native_handle() const { return fd_.get(); }
  void close() { fd_.reset(); }

 private:
  explicit ReadOnlyFile(int fd) : fd_(fd) {}
  UniqueFd fd_;
};

}  // namespace vantor::platform
