#pragma once

// The random marks the launcher leaves in a folder's `.vantor` to know that folder again: 128
// random bits as hex, which no other folder holds by chance, unlike the numbers a file system
// hands out again (the game's folder, each folder of a move). A mark is one of the launcher's
// records, so it is written and read as they are: never through a link at `.vantor`, which could
// lead into a folder of anyone's (and a mark read through one would prove a folder it isn't in).

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vantor {

// A mark's length: 128 bits, as hex.
inline constexpr std::size_t kFolderMarkLength = 32;

// A fresh mark, or none when the system gives no random bytes.
[[nodiscard]] std::optional<std::string> new_folder_mark();

// Whether `text` is a mark as `new_folder_mark` makes them.
[[nodiscard]] bool is_folder_mark(std::string_view text);

// The mark named `name` in `folder`'s `.vantor`: none when none is there, or something else is (a
// link at the mark's name, a file that isn't a mark); the error when the folder can't be read,
// and std::errc::too_many_symbolic_link_levels when a link stands at `.vantor` (nothing is read
// through it: the folder can't be proven until a run puts its records back in place).
[[nodiscard]] std::expected<std::optional<std::string>, std::error_code> read_folder_mark(
    const std::filesystem::path& folder, std::string_view name);

// Writes `mark` atomically as `name` in `folder`'s `.vantor` (made when missing); a link at
// `.vantor` is refused with std::errc::too_many_symbolic_link_levels, as the records' writers
// refuse it.
[[nodiscard]] std::expected<void, std::error_code> write_folder_mark(const std::filesystem::path& folder,
                                                                     std::string_view name, std::string_view mark);

}  // namespace vantor
