#pragma once

// The write side of a partial download: D.part is opened for writing without ever following a
// symbolic link at its own name, so a link put there can't redirect the launcher's writes out
// of the install folder. Also the finishing touches of a downloaded file: made executable, and
// moved onto its final name by a rename that replaces what is there.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.h"

namespace vantor::platform {

class DownloadFile {
 public:
  enum class Start {
    Append,    // keep what is there and write after it (created when missing)
    Truncate,  // start empty (created when missing)
  };

  DownloadFile() = default;

  // A symbolic link at `path` is the error std::errc::too_many_symbolic_link_levels; so is
  // anything that is not a plain file (a folder, a pipe). The file gets the access of the game's
  // files (0644: only the owner writes) whatever the umask; on a drive that keeps modes of its
  // own it keeps the drive's, unless others may change it there (`give_access`). Not inherited by
  // child processes.
  [[nodiscard]] static std::expected<DownloadFile, std::error_code> open(const std::filesystem::path& path,
                                                                         Start start);

  [[nodiscard]] bool is_open() const { return fd_.valid(); }
  // Writes every byte (retrying short writes); a failure may leave some of them written. Every
  // few MiB written, the system is asked to start writing them to the disk, so that a large
  // file's `sync` has little left to do.
  [[nodiscard]] std::expected<void, std::error_code> write_all(std::span<const std::byte> bytes);
  // Flushes the file's data to the disk.
  [[nodiscard]] std::expected<void, std::error_code> sync();
  // Gives the file the access of the game's programs (0755: only the owner writes), whatever the
  // umask, or as `make_runnable` says on a drive that keeps modes of its own.
  [[nodiscard]] std::expected<void, std::error_code> make_executable();
  void close() { fd_.reset(); }

 private:
  explicit DownloadFile(int fd) : fd_(fd) {}
  UniqueFd fd_;
  std::uint64_t not_started_ = 0;  // bytes written since the disk was last asked to take them
};

// Moves `from` onto `to`, replacing a file at `to`. Tests replace it to make moves fail.
using MoveFile = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
[[nodiscard]] std::error_code move_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vantor::platform
