#pragma once

// File operations that need more than the C++ library offers: flushing a file to the disk,
// owner-only permissions, and handles that running children never inherit.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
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

// Writes one piece of a file; an error ends the write.
using PieceWriter = std::function<std::expected<void, std::error_code>(std::string_view piece)>;
// Produces a file's text piece by piece through the writer it is given, so that a large text
// never has to stand whole in memory; its error (or the writer's) ends the write.
using WritePieces = std::function<std::expected<void, std::error_code>(const PieceWriter& write)>;

// As `write_whole_file_synced`, with the text handed over in pieces.
[[nodiscard]] std::expected<void, std::error_code> write_file_synced_in_pieces(const std::filesystem::path& path,
                                                                               const WritePieces& pieces,
                                                                               FileAccess access);

// Why a folder can't hold the launcher's files: another user could change what is in it.
struct FolderRefusal {
  enum class Reason {
    OwnedByOther,     // the folder, or one it lies in, belongs to another user (root aside)
    WritableByOther,  // the folder, or one it lies in, lets other users add, rename or delete
    Unusable,         // it couldn't be created or examined (`error` says why)
  };
  Reason reason = Reason::Unusable;
  std::filesystem::path folder;  // the folder the reason applies to
  std::error_code error;         // Unusable only
};

// Whether only this user (and the system's administrator) can change what `folder` holds: the
// folder and every folder above it belong to this user or root, and none may be written by
// others, except above it a folder whose sticky bit stops others from renaming what isn't
// theirs (/tmp). Links are followed. A folder that doesn't exist yet is judged by the nearest
// existing one, which then must be this user's or allow it no stranger.
[[nodiscard]] std::expected<void, FolderRefusal> check_folder_not_shared(const std::filesystem::path& folder);

// Makes `folder` a private folder: created with owner-only access (0700) when missing (missing
// folders above it are made with the usual permissions), an existing one of this user's own made
// owner-only. Refuses a folder of another user's and any folder that `check_folder_not_shared`
// refuses.
[[nodiscard]] std::expected<void, FolderRefusal> make_private_folder(const std::filesystem::path& folder);

// A file opened for appending, created when missing with owner-only access (0600); a link at
// its place is refused (std::errc::too_many_symbolic_link_levels), never followed. Other
// processes of this user may read, write, rename and delete it meanwhile. The handle is not
// inherited by child processes.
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
