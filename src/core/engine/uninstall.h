#pragma once

// The uninstall: what it would remove, the job that removes the game (and, when the player
// asks, Easy Anti-Cheat's service and the saved sign-in), and the removal of the launcher's
// own files when the window closes for good afterwards.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/files/install_state.h"
#include "core/install/known_game_folder.h"
#include "core/install/platform_record.h"

namespace vantor {

class Engine;

// What the uninstall dialog shows before anything is removed.
struct UninstallSummary {
  std::filesystem::path install_folder;
  std::uint64_t files = 0;  // recorded game files
  std::uint64_t size = 0;   // their bytes
  bool has_eac = false;     // the install holds Easy Anti-Cheat's setup program (and it is used)
  bool has_saved_sign_in = false;
  // Why nothing can be uninstalled now, as the player's sentence (the job refuses with it too);
  // empty when it can be.
  std::string refused;
};

struct UninstallChoices {
  bool remove_eac_service = false;
  bool forget_sign_in = false;
};

[[nodiscard]] UninstallSummary uninstall_summary(Engine& engine);

// The sentence that refuses an uninstall while the folder the launcher points at held the game and
// is lost now (`game_folder_lost(finding)`): the game may be on a drive that isn't connected.
[[nodiscard]] std::string lost_folder_uninstall_text(const std::filesystem::path& folder, GameFolderFinding finding);

// The uninstall job's thread body. Its results are the state's `uninstall` and the log. After a
// finished uninstall `game_running` stays set, so nothing starts before the launcher closes.
void uninstall_job(const std::shared_ptr<Engine>& engine, UninstallChoices choices);

// Removes Easy Anti-Cheat's service through the elevated step, after checking its files against
// the installed build's file list. None when the service is gone or was never there; otherwise
// the player's sentence why nothing was removed.
[[nodiscard]] std::optional<std::string> remove_anticheat_service(Engine& engine,
                                                                  const std::filesystem::path& install_folder,
                                                                  const InstallState& install,
                                                                  const Platform& platform);

// Called once by the window as it closes for good: after a finished uninstall, closes the log,
// removes the launcher's own files (sparing a kept sign-in) and hands the launcher's program
// file to the clean-up that runs after the launcher has ended.
void uninstall_launcher_files(Engine& engine);

}  // namespace vantor
