#pragma once

// Clearing what the launcher can fetch again (CLEAR CACHE). Nothing here takes a lock; the
// engine's cache job decides when it may run.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/launcher_dirs.h"

namespace vantor {

// Deletes what the launcher can fetch again: the cached launcher document, the files of the
// data folder's `tmp`, and the install's partial downloads (emptying the install state's list
// of them). Gives the bytes freed (the cached document's are not counted).
[[nodiscard]] std::uint64_t clear_cache_files(const LauncherDirs& dirs, const std::filesystem::path& install_folder);

// "Cache cleared · {size} freed".
[[nodiscard]] std::string cache_cleared_text(std::uint64_t freed);

}  // namespace vantor
