#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <memory>

#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/unique_fd.h"

namespace vantor::platform {
namespace {

// Small enough that a raised stop is seen within a few milliseconds on the slowest disk, large
// enough that the calls cost nothing beside the bytes.
constexpr std::size_t kCopyPiece = 1 << 20;

std::expected<void, std::error_code> write_all(int fd, const std::byte* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::expected<void, std::error_code> copy_file_stoppable(const std::filesystem::path& from,
                                                         const std::filesystem::path& to,
                                                         const std::atomic<bool>& stop) {
  const UniqueFd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!source.valid()) {
    if (errno == ELOOP) return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    return std::unexpected(last_error());
  }
  struct stat st {};
  if (::fstat(source.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  const mode_t mode = st.st_mode & 0755;
  const UniqueFd copy(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!copy.valid()) return std::unexpected(last_error());
  // The umask may have taken bits away; a drive that keeps modes of its own serves as it shows
  // the copy unless that leaves it open to other users.
  if (auto access = give_access(copy.get(), mode); !access) return std::unexpected(access.error());

  auto buffer = std::make_unique_for_overwrite<std::array<std::byte, kCopyPiece>>();
  for (;;) {
    if (stop.load()) return std::unexpected(std::make_error_code(std::errc::operation_canceled));
    const ssize_t n = ::read(source.get(), buffer->data(), buffer->size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return {};
    if (auto written = write_all(copy.get(), buffer->data(), static_cast<std::size_t>(n)); !written) return written;
  }
}

std::expected<void, std::error_code> sync_file_system(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(last_error());
  if (::syncfs(fd.get()) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace vantor::platform
