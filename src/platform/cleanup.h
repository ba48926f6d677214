#pragma once

// The clean-up that outlives the launcher: a small helper process, started as the launcher
// closes for good after an uninstall, that deletes the launcher's own program file and then
// the folder it names when that is left empty.

#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

namespace vantor::platform {

// Starts the helper and doesn't wait for it. It tries 60 times, about a second apart, to delete
// `program` while it still exists, then removes `folder` if one is given and it is empty. The
// paths reach the helper only through its environment (VANTOR_RM, VANTOR_RMDIR), never through
// the text of what it runs.
[[nodiscard]] std::expected<void, std::error_code> start_cleanup_after_exit(
    const std::filesystem::path& program, const std::optional<std::filesystem::path>& folder);

}  // namespace vantor::platform
