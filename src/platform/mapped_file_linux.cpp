/*
 * Opens a regular file read-only, checks its size against the caller's limit, and maps all of it
 * privately and read-only. The descriptor is closed at once, since the mapping keeps the file. A
 * move hands the mapping over and leaves the source empty, so that only one object ever unmaps it;
 * the destructor and move assignment unmap whatever the object still holds.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/last_error.h"
#include "platform/mapped_file.h"

namespace vantor::platform {

std::expected<MappedFile, std::error_code> MappedFile::open(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  // A directory, a device or an empty file is refused here, before mmap, which can't map zero
  // bytes.
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // errno is taken before close, which could overwrite it.
  const int error = errno;
  ::close(fd);  // the mapping keeps the file
  if (data == MAP_FAILED) return std::unexpected(std::error_code(error, std::generic_category()));
  return MappedFile(static_cast<const unsigned char*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    // The mapping held until now is unmapped first, so assigning over a live mapping doesn't leave
    // it behind.
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace vantor::platform
