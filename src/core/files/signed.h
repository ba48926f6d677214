#pragma once

// The signed file list kept in the install folder (`.vantor/manifest.json` with its signature),
// and the two guards every listed path passes before the launcher touches the disk: the
// resolution inside the install folder that passes no link, and the proof that a listed file
// still has its listed content.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/files/install_state.h"
#include "core/files/manifest.h"
#include "platform/disk.h"

namespace vantor {

// Keeps the list's exact bytes and its signature document: the signature first, so that a
// failure half-way leaves a pair that fails its check (and costs only a new fetch).
[[nodiscard]] std::expected<void, std::string> write_kept_file_list(const std::filesystem::path& install_folder,
                                                                    std::string_view list, std::string_view signature);

// The same in two steps, for a run that should not hold the list's bytes until it ends:
// `stage_kept_file_list` writes them to the disk now, under the temporary name beside
// `manifest.json` that `write_file_atomically` gives this process; `keep_staged_file_list` later
// writes the signature and then puts the staged list in place with one rename, so the kept pair
// changes exactly as `write_kept_file_list` changes it. A staged list that is never kept stays a
// temporary file of that name (as a write cut short leaves one), for the install run to remove.
struct StagedFileList {
  std::filesystem::path path;
};
[[nodiscard]] std::expected<StagedFileList, std::string> stage_kept_file_list(
    const std::filesystem::path& install_folder, std::string_view list);
[[nodiscard]] std::expected<void, std::string> keep_staged_file_list(const std::filesystem::path& install_folder,
                                                                     const StagedFileList& staged,
                                                                     std::string_view signature);

// Reads the kept pair and passes it through the same signature check and rules as a fetched
// list. The error is a short text for the log, such as "it isn't on this PC (No such file or
// directory)". The caller compares the version with the installed build.
[[nodiscard]] std::expected<LoadedFileList, std::string> check_kept_file_list(
    const std::filesystem::path& install_folder, const SigningTrust& trust, std::string_view os, LoopbackHttp loopback);

// Copies the kept pair to the new install folder (when both parts can be read). Failures are
// ignored: the launch checks fetch the list again.
void copy_kept_file_list(const std::filesystem::path& old_folder, const std::filesystem::path& new_folder);

// The full path of listed `relative` inside the install folder: below its canonical path, or below
// the folder itself when it is a held folder's path (`platform::through_held_folder`). Refused
// when the path breaks the list's path rules, when anything on the way is a symbolic link, or
// when it would lie outside the folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> check_inside_install_folder(
    const std::filesystem::path& install_folder, std::string_view relative);

// The leading names of listed `relative` that are a symbolic link below the install folder, as
// the list writes them: a folder on the way ("bin") or the file's own place ("bin/game"). None
// when no link stands there, or the path can't be walked.
[[nodiscard]] std::optional<std::string> link_in_listed_place(const std::filesystem::path& install_folder,
                                                              std::string_view relative);

// Removes the link `link_in_listed_place` finds, the link itself (nothing it leads to is touched),
// so that the listed file can be put in its place: a listed place holds the game's own file or
// folder, never a link. Gives the link's leading names, none when no link stood there, or the file
// system's error.
[[nodiscard]] std::expected<std::optional<std::string>, std::error_code> remove_link_in_listed_place(
    const std::filesystem::path& install_folder, std::string_view relative);

// A listed file proven to hold its listed content. `file` stays open on exactly the file that was
// hashed: whatever is run or copied afterwards must be read through it, never by `path` again,
// so that a file put in its place after the check is never used. The caller closes it.
struct MatchedFile {
  std::filesystem::path path;
  std::string sha256;
  std::uint64_t size = 0;
  platform::ReadOnlyFile file;  // positioned at the start
};

struct FileCheckError {
  enum class Kind {
    NotListed,  // no entry has this path
    NoSha256,   // the entry lists no SHA-256
    Missing,    // no file at the path
    Mismatch,   // size, MD5 or SHA-256 differ from the entry
    Failed,     // refused path, not a plain file, or a file-system failure: `text` says which
  };
  Kind kind = Kind::Failed;
  std::string text;
};

// Proves the listed file `relative` against its entry in `manifest`, reading it once.
[[nodiscard]] std::expected<MatchedFile, FileCheckError> check_file_sha256(const std::filesystem::path& install_folder,
                                                                           const Manifest& manifest,
                                                                           std::string_view relative);

}  // namespace vantor
