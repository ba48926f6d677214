#pragma once

// What others can change of the game, kept in the launcher's own home beside the install's records:
// a drive that keeps no permissions leaves the install's records open to others too, so the
// launcher can't write them there, yet the finding must stand across a restart. One record, for
// the install folder it names; any other folder's finding is none.

#include <filesystem>

#include "base/launcher_dirs.h"
#include "core/files/open_finding.h"

namespace vantor {

// `{data}/game-finding.json`.
[[nodiscard]] std::filesystem::path kept_finding_file(const LauncherDirs& dirs);

// Keeps `found` for `install_dir` (atomically), or forgets any kept finding when it is none. A
// failure is logged: the install's own records, where they can be written, keep it too.
void keep_finding_at_home(const LauncherDirs& dirs, const std::filesystem::path& install_dir, const OpenFinding& found);

// The finding kept for `install_dir`; none when there is none, it is another folder's, or the
// record can't be read.
[[nodiscard]] OpenFinding finding_kept_at_home(const LauncherDirs& dirs, const std::filesystem::path& install_dir);

}  // namespace vantor
