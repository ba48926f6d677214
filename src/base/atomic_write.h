#pragma once

// The atomic file write: a reader sees either the old file or the whole new one. They never log; any thread may call
// them.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.h"

namespace vantor {

using platform::FileAccess;

// Writes `bytes` to the temporary file `atomic_write_temp_path` names (created anew: never through a link or into a
// file already there), flushes it to the disk and renames it over `target`, so a reader sees either the old file or the
// whole new one. Missing parent folders are created. Writes to one target from several threads of this process run one
// after the other; different targets never wait on each other. When writing or the rename fails the temporary file is
// removed, and the target is left as it was.
[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                                         std::string_view bytes,
                                                                         FileAccess access = FileAccess::OwnerOnly);

// As `write_file_atomically`, with the bytes produced piece by piece (see `platform::WritePieces`), for a text too
// large to hold whole in memory.
[[nodiscard]] std::expected<void, std::error_code> write_file_atomically_in_pieces(
    const std::filesystem::path& target, const platform::WritePieces& pieces,
    FileAccess access = FileAccess::OwnerOnly);

// The longest file name (one part of a path) the file systems we write to take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// "{target}.tmp{pid}" beside `target`; when that name would be longer than kMaxFileNameBytes,
// the short "~{16 hex digits of the target's name}.tmp{pid}", so that every target whose own
// name fits can be written.
[[nodiscard]] std::filesystem::path atomic_write_temp_path(const std::filesystem::path& target, std::uint32_t pid);

// The two stems a temporary file of a write to a file named `target_name` can have: the name
// itself and its short form ("~{16 hex digits}").
[[nodiscard]] std::array<std::string, 2> atomic_write_temp_stems(std::string_view target_name);
// The stem of `name` when it has the shape of a temporary file of a write ("{stem}.tmp{digits}").
[[nodiscard]] std::optional<std::string_view> atomic_write_temp_stem(std::string_view name);
// Whether `name` is a temporary file of a write made by the process `pid`.
[[nodiscard]] bool atomic_write_temp_of(std::string_view name, std::uint32_t pid);

}  // namespace vantor
