#pragma once

// An exclusive lock on a file, held from the moment it is taken until the holder lets go or its
// process ends (a crash or kill -9 included: the system lets go then). Two holders never have
// the same file at once, whether they are two processes or two takers in one process.
//
// The lock is advisory: it guards nothing against a program that doesn't ask for it. Its
// handle is close-on-exec, so a child process never holds the lock on.

#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/unique_fd.h"

namespace vantor::platform {

class FileLock {
 public:
  FileLock() = default;

  // Opens `path` (created when missing, owner-only; a link at its place is refused with
  // std::errc::too_many_symbolic_link_levels, never followed) and takes the lock without
  // waiting. None when another holder has it; an error when the file can't be opened or the
  // file system has no locks.
  [[nodiscard]] static std::expected<std::optional<FileLock>, std::error_code> try_take(
      const std::filesystem::path& path);

  [[nodiscard]] bool held() const { return fd_.valid(); }
  // Lets go; so does the object going.
  void release() { fd_.reset(); }

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace vantor::platform
