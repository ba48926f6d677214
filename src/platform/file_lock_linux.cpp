#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/last_error.h"

namespace vantor::platform {

std::expected<std::optional<FileLock>, std::error_code> FileLock::try_take(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!fd.valid()) return std::unexpected(last_error());
  // flock, not fcntl's record locks: those belong to the process, so a second taker in the same
  // process would be given the lock it already holds, and closing any handle of the file lets go.
  int taken = 0;
  do {
    taken = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return std::unexpected(last_error());
  }
  return std::optional<FileLock>(FileLock(std::move(fd)));
}

}  // namespace vantor::platform
