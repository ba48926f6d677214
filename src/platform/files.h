#pragma once

// File operations that need more than the C++ library offers: flushing a file to the disk,
// owner-only permissions, and handles that running children never inherit.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.h"

namespace vantor::platform {

enum class FileAccess {
  Default,    // the user's usual permissions (umask applies)
  OwnerOnly,  // readable and writable by the owner only (0600): tokens and other secrets
};

// Creates `path`, which must not exist yet (anything there, a link included, is the error
// std::errc::file_exists: nothing is ever written through a link or into another's file),
// writes all of `bytes`, flushes them to the disk and closes the file. On failure the file is
// closed and may hold part of the bytes.
[[nodiscard]] std::expected<void, std::error_code> write_whole_file_synced(const std::filesystem::path& path,
                                                                           std::string_view bytes, FileAccess access);

// A file opened for appending, created when missing. Other processes may read, write, rename
// and delete it meanwhile. The handle is not inherited by child processes.
class AppendFile {
 public:
  AppendFile() = default;

  [[nodiscard]] static std::expected<AppendFile, std::error_code> open(const std::filesystem::path& path);

  [[nodiscard]] bool is_open() const { return fd_.valid(); }
  // The file's present size.
  [[nodiscard]] std::expected<std::uint64_t, std::error_code> size() const;
  // Appends all of `bytes`; a failure may leave part of them written.
  [[nodiscard]] std::expected<void, std::error_code> append(std::string_view bytes);
  void close() { fd_.reset(); }

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  UniqueFd fd_;
};

}  // namespace vantor::platform
