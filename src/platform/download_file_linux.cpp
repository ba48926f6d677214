#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/disk.h"
#include "platform/download_file.h"
#include "platform/files.h"
#include "platform/last_error.h"

namespace vantor::platform {
namespace {

// Large enough that the request is cheap, small enough that the disk works beside the download.
constexpr std::uint64_t kStartWritingEvery = 2 * 1024 * 1024;

// Everyone may read a game file, only its owner may change it: a group or others who may write
// one could change what the player runs.
constexpr mode_t kGameFileMode = 0644;

}  // namespace

std::expected<DownloadFile, std::error_code> DownloadFile::open(const std::filesystem::path& path, Start start) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  flags |= start == Start::Append ? O_APPEND : O_TRUNC;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, kGameFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // O_NOFOLLOW reports a link as ELOOP (or EMLINK on some systems): one error for both.
    if (errno == ELOOP || errno == EMLINK)
      return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    return std::unexpected(last_error());
  }
  DownloadFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  // O_NONBLOCK only kept a FIFO from blocking the open; a plain file ignores it.
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
  // The umask narrowed or widened the mode of a file made now, and a kept one may be older. A drive
  // that keeps modes of its own serves the file as it shows it, unless others may change it there.
  if (auto given = give_access(fd, kGameFileMode); !given) return std::unexpected(given.error());
  return file;
}

std::expected<void, std::error_code> DownloadFile::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    not_started_ += static_cast<std::uint64_t>(n);
  }
  if (not_started_ >= kStartWritingEvery) {
    // Starts the write-out of the file's dirty pages without waiting for it; pages already on
    // their way are skipped. Only a hint: a failure shows up at `sync` or not at all.
    (void)::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    not_started_ = 0;
  }
  return {};
}

std::expected<void, std::error_code> DownloadFile::sync() {
  if (::fsync(fd_.get()) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> DownloadFile::make_executable() {
  if (auto made = make_runnable(fd_.get()); !made) return std::unexpected(made.error());
  return {};
}

std::error_code move_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

}  // namespace vantor::platform
