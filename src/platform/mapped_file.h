#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace vantor::platform {

// A file's bytes mapped read-only into memory: only the pages that are read take memory, and
// the system may drop them again. For large files read in small parts (a font of thousands of
// glyphs). A file that is cut short in place while mapped would fault on reading; packages
// replace files whole, which leaves the mapped copy intact.
class MappedFile {
 public:
  // Refused with std::errc::file_too_large above `max_bytes`, std::errc::invalid_argument when
  // empty.
  [[nodiscard]] static std::expected<MappedFile, std::error_code> open(const std::filesystem::path& path,
                                                                       std::uint64_t max_bytes);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const unsigned char> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vantor::platform
