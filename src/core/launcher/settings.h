#pragma once

// The player's launcher settings, kept in `settings.json` in the config folder. A person may
// edit the file; a missing or damaged file only brings back the defaults, and every change is
// saved by writing the whole record again.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/install/install_folder.h"
#include "platform/environment.h"

namespace vantor {

struct Settings {
  std::filesystem::path install_dir;
  std::uint32_t speed_limit_kbps = 0;  // units of 1024 bytes per second; 0 = no limit
  bool close_to_tray = true;
  bool desktop_shortcut = true;
  bool menu_shortcut = true;
  bool start_with_os = false;
  std::optional<std::string> channel;  // none: the player chose no channel
  std::string last_login;
  bool music_muted = false;
  std::uint8_t music_volume = 50;

  bool operator==(const Settings&) const = default;
};

// Whether a path may be an install folder at all: absolute, and no longer than the system takes.
[[nodiscard]] bool is_usable_install_path(const std::filesystem::path& path);

// The defaults, with `install_dir` the default install folder.
[[nodiscard]] Settings default_settings(const std::filesystem::path& default_install);

// Reads the file's text: unknown keys are skipped, missing keys take their defaults, and
// anything else odd (a key twice, a wrong kind, a value out of range, trailing text) refuses
// the whole text with the JSON reader's description. An install folder that isn't usable
// (`is_usable_install_path`) is replaced by `default_install`; a channel longer than any the
// service names is none, and the last login keeps at most the sign-in field's 254 characters.
[[nodiscard]] std::expected<Settings, std::string> parse_settings(std::string_view text,
                                                                  const std::filesystem::path& default_install);
// The pretty-printed file text, keys in the record's order; fails only for a path that isn't
// valid Unicode.
[[nodiscard]] std::expected<std::string, std::string> settings_text(const Settings& settings);

// Never fails: a missing or unreadable file gives the defaults silently, a refused one with
// WARN "settings.json is unreadable ({err}); using defaults".
[[nodiscard]] Settings load_settings(const std::filesystem::path& config_dir);
// Writes atomically; a failure is logged as WARN "couldn't save settings: {err}" and the old
// file stays.
void save_settings(const Settings& settings, const std::filesystem::path& config_dir);

}  // namespace vantor
