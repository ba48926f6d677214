#pragma once

// The record of what is installed in one install folder: `.vantor/install.json`.
//
// It is rewritten whole (atomically) many times during a run and may be cut short by a crash, so
// reading it never fails: a missing or unusable file means that nothing is installed there.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace vantor {

// The launcher's own folder inside an install folder; no listed path may lie in it.
inline constexpr std::string_view kLauncherFolderName = ".vantor";

// Far beyond the record of the largest list (200,000 files with paths of 240 bytes); a bigger
// install.json is not read into memory at all.
inline constexpr std::uint64_t kMaxInstallStateBytes = 256ull << 20;

enum class InstallStatus {
  None,      // nothing is installed (also a fresh or unreadable record)
  Ready,     // the build in `version` is completely installed
  Updating,  // a run began installing `target_version` and hasn't finished
};

// One file known to be installed intact: while the file keeps exactly this length and
// last-write time, it is the content with these checksums.
struct Installed {
  std::uint64_t size = 0;
  platform::FileTime mtime;
  std::string md5;     // lowercase hex; may be empty
  std::string sha256;  // lowercase hex; may be empty
  friend bool operator==(const Installed&, const Installed&) = default;
};

struct InstallState {
  std::uint32_t format = 0;  // kept as read; always written as 1
  InstallStatus status = InstallStatus::None;
  std::string channel;
  std::string version;
  std::string target_version;
  std::map<std::string, Installed> files;  // listed path -> record, byte order
  std::set<std::string> parts;             // listed paths whose download is under way
  std::int64_t last_full_check = 0;        // Unix seconds, 0 = never
  std::int64_t installed_at = 0;           // Unix seconds, 0 = never
  std::optional<std::string> launch;       // listed path of the start file
  std::vector<std::string> launch_args;
  std::uint64_t total_size = 0;
  std::vector<std::string> notes;
  friend bool operator==(const InstallState&, const InstallState&) = default;
};

// `{install folder}/.vantor`.
[[nodiscard]] std::filesystem::path launcher_folder(const std::filesystem::path& install_folder);
// `{install folder}/.vantor/install.json`.
[[nodiscard]] std::filesystem::path install_state_path(const std::filesystem::path& install_folder);

// Reads the record strictly: any fault refuses the whole text with the JSON reader's
// description. Paths that break the list's path rules are dropped, not refused.
[[nodiscard]] std::expected<InstallState, std::string> parse_install_state(std::string_view bytes);
// Compact JSON, keys in the record's order, `format` 1.
[[nodiscard]] std::string encode_install_state(const InstallState& state);

// Never fails: a file that can't be read gives the default record silently; one that can't be
// understood gives it with a WARN line, and stays on disk until the next save.
[[nodiscard]] InstallState load_install_state(const std::filesystem::path& install_folder);
// Writes the whole record atomically (creating `.vantor`); the error is the file system's text.
[[nodiscard]] std::expected<void, std::string> save_install_state(const InstallState& state,
                                                                  const std::filesystem::path& install_folder);
// The same in two steps, for a caller that encodes the record under its lock and writes the text
// after releasing it.
[[nodiscard]] std::expected<void, std::string> write_install_state(std::string_view encoded,
                                                                   const std::filesystem::path& install_folder);

}  // namespace vantor
