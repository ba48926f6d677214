#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files.h"

namespace vantor::platform {
namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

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

}  // namespace

std::expected<void, std::error_code> write_whole_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                                             FileAccess access) {
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  auto written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = std::unexpected(last_error());
  if (::close(fd) != 0 && written) written = std::unexpected(last_error());
  return written;
}

std::expected<AppendFile, std::error_code> AppendFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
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
}  // namespace vantor::platform
