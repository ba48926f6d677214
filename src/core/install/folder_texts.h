#pragma once

// The player's texts of the install folder move, and its test for a folder that isn't empty.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vantor {

// "That folder can't be created ({err})."
[[nodiscard]] std::string folder_not_created_text(const std::error_code& err);

// The error's own text.
[[nodiscard]] std::string io_error_text(const std::error_code& err);

// "{path} couldn't be copied ({err}). The game is still in the old folder."
[[nodiscard]] std::string copy_failed_text(std::string_view path, const std::error_code& err);

// "The move couldn't be recorded ({err}). The game is still in the old folder."
[[nodiscard]] std::string move_unrecorded_text(const std::error_code& err);

// Whether an open listing yields anything. The standard listing reads its first entry as it
// opens, so a failure to read that entry already shows when the caller opens it, and the caller
// counts it as an entry too. The listing is closed when this returns.
[[nodiscard]] bool folder_has_entry(const std::filesystem::directory_iterator& listing);

}  // namespace vantor
