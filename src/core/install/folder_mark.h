#pragma once

// The random marks the launcher leaves in a folder's `.vantor` to know that folder again: 128
// random bits as hex, which no other folder holds by chance, unlike the numbers a file system
// hands out again (the game's folder, each folder of a move).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// A mark's length: 128 bits, as hex.
inline constexpr std::size_t kFolderMarkLength = 32;

// A fresh mark, or none when the system gives no random bytes.
[[nodiscard]] std::optional<std::string> new_folder_mark();

// Whether `text` is a mark as `new_folder_mark` makes them.
[[nodiscard]] bool is_folder_mark(std::string_view text);

}  // namespace vantor
