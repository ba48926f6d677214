#pragma once

// The atomic file write: a reader sees either the old file or the whole new one. They never log; any thread may call
// them.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/files.h"

namespace vantor {

using platform::FileAccess;

// Writes `bytes` to "{target}.tmp{pid}" (created anew: never through a link or into a file
// already there), flushes it to the disk and renames it over `target`, so a reader sees either
// the old file or the whole new one. Missing parent folders are created.
// Writes to one target from several threads of this process run one after the other; different
// targets never wait on each other. When the rename fails the temporary file is removed; when
// writing fails it is left behind.
[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                                         std::string_view bytes,
                                                                         FileAccess access = FileAccess::Default);

}  // namespace vantor
