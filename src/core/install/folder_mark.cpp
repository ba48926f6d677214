/*
 * Makes, checks, reads and writes the random hex marks kept in a folder's records folder. Reading
 * looks at the records folder and then the mark file, checking each kind before reading. Anything
 * missing or of the wrong kind becomes "no mark", while other errors are passed up. Writing first
 * makes sure the records folder isn't a link, then writes the mark atomically.
 */
#include "core/install/folder_mark.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "base/atomic_write.h"
#include "base/hex.h"
#include "core/files/install_state.h"
#include "platform/disk.h"
#include "platform/random.h"

namespace vantor {

std::optional<std::string> new_folder_mark() {
  // Each byte gives two hex digits: 16 bytes give 32 characters.
  std::array<std::uint8_t, kFolderMarkLength / 2> bytes{};
  if (!platform::system_random(std::as_writable_bytes(std::span(bytes)))) return std::nullopt;
  return to_hex(bytes);
}

bool is_folder_mark(std::string_view text) {
  return text.size() == kFolderMarkLength && parse_hex(text).has_value();
}

std::expected<std::optional<std::string>, std::error_code> read_folder_mark(const std::filesystem::path& folder,
                                                                            std::string_view name) {
  const auto absent = [](const std::error_code& error) {
    // Also counts a non-folder on the way (not_a_directory) as nothing there.
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
  };
  const std::filesystem::path records = launcher_folder(folder);
  auto at_records = platform::look_at(records);
  if (!at_records) {
    if (absent(at_records.error())) return std::nullopt;
    return std::unexpected(at_records.error());
  }
  // A link here is an error rather than "no mark", so nothing is read through it.
  if (at_records->kind == platform::EntryKind::Link) {
    return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
  }
  if (at_records->kind != platform::EntryKind::Folder) return std::nullopt;
  const std::filesystem::path file = records / name;
  auto info = platform::look_at(file);
  if (!info) {
    if (absent(info.error())) return std::nullopt;
    return std::unexpected(info.error());
  }
  if (info->kind != platform::EntryKind::File) return std::nullopt;
  auto mark = platform::read_whole_file(file, kFolderMarkLength);
  if (!mark) {
    // An oversized file counts as no mark, and so does a file that vanished after it was looked
    // at.
    if (mark.error() == std::errc::file_too_large || absent(mark.error())) return std::nullopt;
    return std::unexpected(mark.error());
  }
  if (!is_folder_mark(*mark)) return std::nullopt;
  return std::optional<std::string>(std::move(*mark));
}

std::expected<void, std::error_code> write_folder_mark(const std::filesystem::path& folder, std::string_view name,
                                                       std::string_view mark) {
  // Its error is returned unchanged, and nothing is written.
  if (auto unlinked = records_folder_unlinked(folder); !unlinked) return unlinked;
  return write_file_atomically(launcher_folder(folder) / name, mark);
}

}  // namespace vantor
