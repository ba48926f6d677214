#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files.h"
#include "platform/last_error.h"

namespace vantor::platform {
namespace {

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

bool others_may_write(const struct stat& st) {
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool trusted_owner(const struct stat& st) {
  return st.st_uid == ::geteuid() || st.st_uid == 0;
}

FolderRefusal unusable(const std::filesystem::path& folder, std::error_code error) {
  return {.reason = FolderRefusal::Reason::Unusable, .folder = folder, .error = error};
}

// `folder`, or its nearest existing ancestor, with links resolved; `is_folder` tells which.
struct Existing {
  std::filesystem::path path;
  bool is_folder = true;
};
std::expected<Existing, FolderRefusal> nearest_existing(const std::filesystem::path& folder) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(folder, ec);
  if (ec) return std::unexpected(unusable(folder, ec));
  auto existing = absolute.lexically_normal();
  if (!existing.has_filename()) existing = existing.parent_path();  // a trailing '/'
  bool is_folder = true;
  while (!std::filesystem::exists(existing, ec)) {
    is_folder = false;
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(unusable(existing, ec));
    if (!existing.has_relative_path()) break;
    existing = existing.parent_path();
  }
  auto canonical = std::filesystem::canonical(existing, ec);
  if (ec) return std::unexpected(unusable(existing, ec));
  return Existing{.path = canonical, .is_folder = is_folder};
}

}  // namespace

std::expected<void, FolderRefusal> check_folder_not_shared(const std::filesystem::path& folder) {
  auto start = nearest_existing(folder);
  if (!start) return std::unexpected(start.error());
  bool innermost = start->is_folder;
  for (std::filesystem::path at = start->path;; at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0) return std::unexpected(unusable(at, last_error()));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(unusable(at, std::make_error_code(std::errc::not_a_directory)));
    if (!trusted_owner(st))
      return std::unexpected(FolderRefusal{.reason = FolderRefusal::Reason::OwnedByOther, .folder = at});
    // Above the folder a sticky bit keeps strangers from renaming it away; in it, a stranger's
    // file would be the launcher's file.
    const bool sticky_above = !innermost && (st.st_mode & S_ISVTX) != 0;
    if (others_may_write(st) && !sticky_above) {
      return std::unexpected(FolderRefusal{.reason = FolderRefusal::Reason::WritableByOther, .folder = at});
    }
    innermost = false;
    if (!at.has_relative_path()) return {};
  }
}

std::expected<void, FolderRefusal> make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (const auto parent = folder.parent_path(); !parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(unusable(parent, ec));
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(unusable(folder, last_error()));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::unexpected(unusable(folder, last_error()));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(unusable(folder, std::make_error_code(std::errc::not_a_directory)));
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(FolderRefusal{.reason = FolderRefusal::Reason::OwnedByOther, .folder = folder});
  }
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), st.st_mode & 07700) != 0) {
    return std::unexpected(unusable(folder, last_error()));
  }
  return check_folder_not_shared(folder);
}

std::expected<void, std::error_code> write_whole_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                                             FileAccess access) {
  return write_file_synced_in_pieces(
      path, [bytes](const PieceWriter& write) { return write(bytes); }, access);
}

std::expected<void, std::error_code> write_file_synced_in_pieces(const std::filesystem::path& path,
                                                                 const WritePieces& pieces, FileAccess access) {
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  auto written = pieces([fd](std::string_view piece) { return write_all(fd, piece); });
  if (written && ::fsync(fd) != 0) written = std::unexpected(last_error());
  if (::close(fd) != 0 && written) written = std::unexpected(last_error());
  return written;
}

std::expected<AppendFile, std::error_code> AppendFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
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
