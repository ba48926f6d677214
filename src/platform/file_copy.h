#pragma once

// Copying a file so that the copy can be stopped at any moment, and making what was written to
// a file system durable at once: the folder move copies whole installs between file systems and
// must end promptly when the launcher closes.

#include <atomic>
#include <expected>
#include <filesystem>
#include <system_error>

namespace vantor::platform {

// Copies the plain file `from` to `to`, which is created anew (anything there, a link included,
// is std::errc::file_exists), piece by piece. `stop` is read before each piece: once it is
// raised the copy ends with std::errc::operation_canceled, leaving what it wrote. A link at
// `from` is refused (std::errc::too_many_symbolic_link_levels). The copy gets the original's
// permission bits (at most rwxr-xr-x), whatever the umask, so that a program stays runnable; on
// a drive that keeps modes of its own it is judged as `give_access` judges it.
[[nodiscard]] std::expected<void, std::error_code> copy_file_stoppable(const std::filesystem::path& from,
                                                                       const std::filesystem::path& to,
                                                                       const std::atomic<bool>& stop);

// Writes everything this system holds in memory for the file system of `path` (a file or folder
// there) to its disk, the names of renamed and new files included.
[[nodiscard]] std::expected<void, std::error_code> sync_file_system(const std::filesystem::path& path);

}  // namespace vantor::platform
