#pragma once

// Copying a file so that the copy can be stopped at any moment, and making what was written to
// a file system durable at once: the folder move copies whole installs between file systems and
// must end promptly when the launcher closes.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/disk.h"

namespace vantor::platform {

// Copies the plain file `from` to `to`, which is created anew (anything there, a link included,
// is std::errc::file_exists), piece by piece. `stop` is read before each piece: once it is
// raised the copy ends with std::errc::operation_canceled, leaving what it wrote. A link at
// `from` is refused (std::errc::too_many_symbolic_link_levels). The copy gets the original's
// permission bits (at most rwxr-xr-x), whatever the umask, so that a program stays runnable; on
// a drive that keeps modes of its own it is judged as `give_access` judges it. It also gets the
// original's modification time (as finely as its drive keeps one), so that a copy is known by
// the size and time its original was recorded with, and its access time with it: exFAT through
// FUSE stamps the present time on a copy given a modification time alone.
//
// A copy that doesn't hold exactly the bytes the original had when the copy began (the original
// shrank, grew or was written meanwhile, or every way of copying ended early) is the error
// std::errc::io_error, leaving what it wrote. Gives the copy as its drive keeps it (its length,
// and its time as finely as the drive keeps one).
//
// The bytes go from file to file inside the kernel; where it refuses (an old kernel, a driver
// without the calls) they go through a buffer on the stack. Nothing is allocated per file, so a
// move of many small files costs no more than their bytes and names.
[[nodiscard]] std::expected<EntryInfo, std::error_code> copy_file_stoppable(const std::filesystem::path& from,
                                                                            const std::filesystem::path& to,
                                                                            const std::atomic<bool>& stop);

// How tests follow a copy: the kernel's own copying refused with an error (as an old kernel or a
// driver without it refuses: ENOSYS, EXDEV, EINVAL, EOPNOTSUPP), or ended early (as a driver that
// copies nothing its way says so: by an end of file before the file's length), and a call after
// each piece with the bytes copied so far.
struct CopyTrial {
  int kernel_refusal = 0;  // 0: the kernel copies as it can
  // Not 0: the kernel's ways report an end of file once this many bytes are copied.
  std::uint64_t kernel_ends_at = 0;
  std::function<void(std::uint64_t copied)> after_piece;
};

// For the life of the object every copy goes as `trial` says. Make it before any thread that
// copies starts, and let it go after they have ended.
class ScopedCopyTrial {
 public:
  explicit ScopedCopyTrial(CopyTrial trial);
  ~ScopedCopyTrial();
  ScopedCopyTrial(const ScopedCopyTrial&) = delete;
  ScopedCopyTrial& operator=(const ScopedCopyTrial&) = delete;

 private:
  CopyTrial trial_;
  const CopyTrial* previous_;
};

// Writes everything this system holds in memory for the file system of `path` (a file or folder
// there) to its disk, the names of renamed and new files included.
[[nodiscard]] std::expected<void, std::error_code> sync_file_system(const std::filesystem::path& path);

}  // namespace vantor::platform
