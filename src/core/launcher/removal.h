#pragma once

// The file-system side of an uninstall: the game's files in its install folder, the game's own
// settings folder, the launcher's files in its home folders, and the launcher's program file,
// which a helper deletes after the launcher has closed.
//
// Only regular files are deleted (never a folder's contents by recursion, never through a
// link), and every single failure is passed over: what stays behind shows in the results.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/launcher/launcher_env.h"
#include "platform/environment.h"

namespace vantor {

// Entries a removal left in the install folder that the launcher didn't put there, of one owner and
// one place.
struct OthersLeft {
  std::string owner;       // the account name of whose they are; empty: the player's own
  bool set_aside = false;  // in the launcher's folder of what it set aside (`kSetAsideFolder`)
  std::uint64_t files = 0;
  friend bool operator==(const OthersLeft&, const OthersLeft&) = default;
};

struct GameFilesRemoval {
  std::uint64_t removed = 0;      // listed game files deleted
  std::uint64_t listed_left = 0;  // listed game files of the player's (or root's) that still exist
  std::uint64_t others_left = 0;  // other entries still in the install folder (at most 100,000)
  // `others_left` by whose they are and whether the launcher set them aside: the player's own first,
  // then other accounts' by name; of each, those set aside last.
  std::vector<OthersLeft> others;
  bool folder_removed = false;  // the install folder no longer exists
};

// Deletes the files the install state lists, the partial downloads it records (and those of
// every listed file), the launcher's `.vantor` files, and every folder that this empties, the
// install folder last. Paths of the state that break the install folder rule are skipped, and so
// is another user's entry at a listed name: theirs, never the launcher's to delete. What the
// launcher set aside stays where it was set aside.
[[nodiscard]] GameFilesRemoval remove_game_files(const std::filesystem::path& install_folder);

// The folder the game keeps its own settings in ("Vantor" in the user's config home), when it
// exists as a real folder; the launcher only offers it, never removes it.
[[nodiscard]] std::optional<std::filesystem::path> game_settings_dir(const platform::EnvLookup& env);
[[nodiscard]] std::optional<std::filesystem::path> game_settings_dir();

enum class SignInFiles { Remove, Spare };

// Deletes the launcher's own files from its home folders (`settings.json`, team voice's
// `squadcomm.json`, `remote.json`, `instance.port`, `instance.lock`, `vantor.png`, the sign-in
// files unless spared, their leftover temporary files, the files of `logs` and `tmp`), then every
// folder this left empty. Gives the home folders that still exist. The log file must be closed
// first.
[[nodiscard]] std::vector<std::filesystem::path> remove_launcher_data(const LauncherDirs& dirs, SignInFiles sign_in);

// Deletes what an atomic write of one of the launcher's home files (`LauncherDirs::home_files`)
// left when its process ended in the middle of it (a kill, a crash, a power cut): their temporary
// files only, nothing else in those folders, and only those of a process that doesn't run now
// (never this one's own, which may be writing). For a start, once it holds the single-instance
// guard. Gives how many went (and logs it).
std::size_t remove_dead_writes(const LauncherDirs& dirs);
// The same for the files named `names` directly in `folder` (a real folder, never reached through
// a link at its name); logs nothing. Gives how many went.
std::size_t remove_dead_writes_in(const std::filesystem::path& folder, const std::vector<std::string>& names);

// Deletes `{program}.old` now and hands `program` (and `folder`, to remove when empty) to the
// clean-up that runs after the launcher has closed.
[[nodiscard]] std::expected<void, std::string> schedule_self_delete(const std::filesystem::path& program,
                                                                    const std::optional<std::filesystem::path>& folder);

}  // namespace vantor
