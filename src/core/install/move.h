#pragma once

// The file work of moving an installed game to another folder, and of clearing the caches the
// launcher can fetch again. The engine's folder jobs decide when these may run and show their
// results; nothing here takes a lock.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "base/launcher_dirs.h"
#include "core/install/platform_record.h"

namespace vantor {

// How one file gets from its old place to its new one: renamed when it can be, copied when
// not (another file system). Tests put failures in here.
struct FileMover {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> copy;
};
[[nodiscard]] FileMover real_file_mover();

struct FolderMove {
  std::filesystem::path current;  // the install folder now
  std::filesystem::path target;   // where the player wants it
  FreeSpaceHook free_space;
  std::uint64_t headroom = 0;
  FileMover mover = real_file_mover();
};

enum class FolderMoveResult {
  Moved,            // every recorded file, the install state and the kept list are in `target`
  NothingRecorded,  // the install records no file: nothing was touched
};

// Moves the recorded files of `current` into `target` (which must be missing or empty and
// neither inside `current` nor around it), checking the space first unless a rename on one
// file system does the work, then saves the install state there and removes what is left of
// `current`. Each recorded file's modification time is taken from its new copy, so the quick
// check still trusts it. The error is the player's sentence.
//
// When a file can't be moved, or the install state can't be saved in `target`, the files moved
// so far go back (renamed ones renamed back, copies deleted) and the game stays in `current`.
[[nodiscard]] std::expected<FolderMoveResult, std::string> move_install_files(const FolderMove& move);

// Deletes what the launcher can fetch again: the cached launcher document, the files of the
// data folder's `tmp`, and the install's partial downloads (emptying the install state's list
// of them). Gives the bytes freed (the cached document's are not counted).
[[nodiscard]] std::uint64_t clear_cache_files(const LauncherDirs& dirs, const std::filesystem::path& install_folder);

// "Cache cleared · {size} freed".
[[nodiscard]] std::string cache_cleared_text(std::uint64_t freed);

}  // namespace vantor
