#pragma once

// The checks before the game may start through Easy Anti-Cheat, shared by the launch job and
// the uninstall job: every file that will run, or that the elevated step copies, must be
// listed in the signed file list of the installed build with a SHA-256 and match it. The
// texts are the player's sentences, ending with the advice to verify the files.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/state.h"
#include "core/files/manifest.h"
#include "core/files/signed.h"
#include "core/game/eac_setup.h"

namespace vantor {

inline constexpr std::string_view kEacSettingsPath = "EasyAntiCheat/Settings.json";
inline constexpr std::string_view kEacSetupPath = "EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe";

// The install's setup program, checked and still open, with the product id of its settings.
struct EacSettings {
  MatchedFile setup_program;
  std::string product_id;  // 32 lowercase hexadecimal digits
};

// What an elevated step gets: the checked files and the product id.
struct EacInstaller {
  EacSetup setup;
  std::string product_id;
};

// `listed` proven against the file list; the file stays open.
[[nodiscard]] std::expected<MatchedFile, std::string> check_start_file(const std::filesystem::path& install_folder,
                                                                       const Manifest& manifest,
                                                                       std::string_view listed);

// The setup program and the product id, both read from checked files.
[[nodiscard]] std::expected<EacSettings, std::string> read_eac_settings(const std::filesystem::path& install_folder,
                                                                        const Manifest& manifest);

// Every listed file of the Easy Anti-Cheat folder checked, the setup program first.
[[nodiscard]] std::expected<EacInstaller, std::string> check_eac_installer(const std::filesystem::path& install_folder,
                                                                           const Manifest& manifest);

// The player's sentence for an Easy Anti-Cheat state that stops the launch; none otherwise.
[[nodiscard]] std::optional<std::string> eac_install_failed_message(const EacState& state);

}  // namespace vantor
