// Writing files whole or appending to them, and the modes of what the launcher makes: set exactly,
// whatever the umask, or judged as the drive keeps them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"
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

class DriveModesCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "drive modes"; }
  [[nodiscard]] std::string message(int /*value*/) const override {
    return "the drive keeps no permissions of its own and lets other users of this computer change it";
  }
};

std::atomic<const ChangeMode*> replaced_change_mode{nullptr};

}  // namespace

std::error_code drive_leaves_open_error() {
  static const DriveModesCategory category;
  return {1, category};
}

std::error_code change_mode(int fd, unsigned mode) {
  if (::fchmod(fd, static_cast<mode_t>(mode)) == 0) return {};
  if (errno != EBADF) return last_error();
  // An O_PATH descriptor takes no fchmod; its link in /proc leads to the very entry it holds.
  if (::chmod(files_internal::through_descriptor(fd).c_str(), static_cast<mode_t>(mode)) == 0) return {};
  return last_error();
}

ScopedModeChange::ScopedModeChange(ChangeMode change)
    : change_(std::move(change)), previous_(replaced_change_mode.exchange(&change_)) {}

ScopedModeChange::~ScopedModeChange() {
  replaced_change_mode.store(previous_);
}

std::expected<AccessSet, std::error_code> give_access(int fd, unsigned mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  return files_internal::give_access_as_stated(fd, mode, st);
}

std::expected<AccessSet, std::error_code> files_internal::give_access_as_stated(int fd, unsigned mode, struct stat st) {
  const bool already = (st.st_mode & 07777) == mode;
  // A drive that a test plays is asked every time, as a real one shows its own modes from the
  // moment an entry is made.
  const ChangeMode* replaced = replaced_change_mode.load();
  if (already && replaced == nullptr) return AccessSet::AlreadySo;
  const std::error_code changed = replaced != nullptr ? (*replaced)(fd, mode) : change_mode(fd, mode);
  // Only the owner (or root) may change a mode: for anyone else EPERM says nothing of the drive.
  const bool may_change = st.st_uid == ::geteuid() || ::geteuid() == 0;
  if (changed && (changed != std::errc::operation_not_permitted || !may_change)) return std::unexpected(changed);
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  if (!changed && (st.st_mode & 07777) == mode) return already ? AccessSet::AlreadySo : AccessSet::Changed;
  // Refused, or taken and not kept: the drive's own modes stand, and decide.
  if (!files_internal::trusted_account(st.st_uid) || files_internal::AccessJudge().others_may_write(st, fd)) {
    return std::unexpected(drive_leaves_open_error());
  }
  return AccessSet::KeptByDrive;
}

namespace files_internal {

std::expected<AccessSet, FolderRefusal> take_others_write(int fd, unsigned mode, bool mode_open, bool default_open,
                                                          const std::filesystem::path& shown) {
  if (!mode_open && !default_open) return AccessSet::AlreadySo;
  if (default_open) {
    if (const std::error_code cleared = clear_default_access_list(fd)) return std::unexpected(unusable(shown, cleared));
  }
  if (!mode_open) return AccessSet::Changed;
  auto given = give_access(fd, mode);
  if (!given) return std::unexpected(unusable(shown, given.error()));
  return *given;
}

}  // namespace files_internal

std::expected<void, std::error_code> make_folders(const std::filesystem::path& folder, FolderAccess access) {
  const mode_t mode = access == FolderAccess::OwnerOnly ? 0700 : 0755;
  std::filesystem::path innermost = folder.has_filename() ? folder : folder.parent_path();
  // The missing folders, innermost first.
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (auto at = innermost; !at.empty(); at = at.parent_path()) {
    if (std::filesystem::exists(at, ec)) break;
    if (ec) return std::unexpected(ec);
    missing.push_back(at);
    if (!at.has_relative_path() || at == at.parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (::mkdir(at->c_str(), mode) == 0) {
      // The umask, or the default access list inherited, may have taken bits away; the list
      // would be handed on to what is made in the folder later.
      const UniqueFd made(::open(at->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!made.valid()) return std::unexpected(last_error());
      if (auto given = give_access(made.get(), mode); !given) return std::unexpected(given.error());
      if (const std::error_code cleared = files_internal::clear_default_access_list(made.get())) {
        return std::unexpected(cleared);
      }
    } else if (errno != EEXIST) {
      return std::unexpected(last_error());
    }
  }
  if (!std::filesystem::is_directory(innermost, ec)) {
    return std::unexpected(ec ? ec : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

std::expected<void, std::error_code> write_whole_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                                             FileAccess access) {
  return write_file_synced_in_pieces(
      path, [bytes](const PieceWriter& write) { return write(bytes); }, access);
}

std::expected<void, std::error_code> write_file_synced_in_pieces(const std::filesystem::path& path,
                                                                 const WritePieces& pieces, FileAccess access) {
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  // The file was made just now (O_EXCL): its mode is the umask's cut of `mode`, set back whole.
  std::expected<void, std::error_code> written;
  if (auto given = give_access(fd, mode); !given) written = std::unexpected(given.error());
  if (written) written = pieces([fd](std::string_view piece) { return write_all(fd, piece); });
  if (written && ::fsync(fd) != 0) written = std::unexpected(last_error());
  // What this write made goes with its failure: a drive that refuses every such file would
  // otherwise gather one more at each try. Only while the name still leads to that very file.
  struct stat made {};
  const bool known = !written && ::fstat(fd, &made) == 0;
  if (::close(fd) != 0 && written) written = std::unexpected(last_error());
  if (known) {
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0 && there.st_dev == made.st_dev && there.st_ino == made.st_ino) {
      ::unlink(path.c_str());
    }
  }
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
