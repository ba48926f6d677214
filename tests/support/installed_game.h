#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/files/install_state.h"
#include "core/files/manifest.h"

namespace vantor::test {

using GameFiles = std::vector<std::pair<std::string, std::string>>;  // listed path, content

// Writes `files` into `folder` and an install state that records them, ready at version "1.0",
// each record holding the file's size and modification time and a made-up checksum; also a
// kept file list pair in `.vantor`. Gives the state written.
InstallState write_installed_game(const std::filesystem::path& folder, const GameFiles& files);

// A file list of the recorded files with the records' checksums, so that the quick check
// trusts every file whose size and modification time still match its record.
[[nodiscard]] Manifest manifest_of(const InstallState& state);

}  // namespace vantor::test
