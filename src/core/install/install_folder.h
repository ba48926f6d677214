#pragma once

// Rules for the folder the game is installed in: the default, the test a folder the player
// picked must pass, whether two folders share a drive, and the folder dialog's background task.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace vantor {

// The user's local data folder + "Programs/Vantor" (on Linux the XDG data home, normally
// ~/.local/share/Programs/Vantor; without HOME under the account's home folder). Empty when the
// user has no such folder: never a folder that other users share, so the player picks one.
[[nodiscard]] std::filesystem::path default_install_folder(const platform::EnvLookup& env);
[[nodiscard]] std::filesystem::path default_install_folder();

// Success, or the player's sentence for the first rule `folder` breaks. Only the text of the
// path is judged; whether it exists or can be written is found out by the job that uses it.
// `home` is the player's home folder (HOME), which itself is refused.
[[nodiscard]] std::expected<void, std::string> validate_install_folder(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& home);
// The same with HOME from the environment.
[[nodiscard]] std::expected<void, std::string> validate_install_folder(const std::filesystem::path& folder);

// What a folder that other users can change would be used for, in the refusal's sentence.
enum class FolderUse {
  LauncherHome,
  Game,
  // The game's folder as a start found it, which the player can't simply swap for another: the
  // sentence ends with the refusal, and the caller says what to do.
  FoundGame,
};

// The player's sentence for a folder that `platform::check_folder_not_shared` or
// `platform::make_private_folder` refused.
[[nodiscard]] std::string folder_refusal_text(const platform::FolderRefusal& refusal, FolderUse use);

// Whether the game stands installed where a sentence's advice applies: an installed game moves
// (the page beside the sentence offers MOVE VANTOR), one that isn't installed yet only needs
// another folder.
enum class GameThere { Installed, NotYet };

// The player's sentence for a drive that keeps no permissions of its own and leaves the game's
// files or folders at `on` open to other users of this computer; it names the drive.
[[nodiscard]] std::string drive_left_open_text(const std::filesystem::path& on, GameThere game = GameThere::Installed);
// The same as a clause, for a file at `on` that couldn't be written there.
[[nodiscard]] std::string drive_left_open_clause(const std::filesystem::path& on);

// The player's sentence for a folder of the game's that others may change and that belongs to
// another user, so the player can't take their access away.
[[nodiscard]] std::string folder_not_mendable_text(const std::filesystem::path& folder);

// The player's sentence for an install folder of the player's that others may write in: VERIFY
// FILES closes it to them (see `close_install_folder_to_others`).
[[nodiscard]] std::string install_folder_open_text(const std::filesystem::path& folder);

// Closes the install folder itself to other users when it is the player's and others may write
// in it (made under a shared group's umask); the folders it lies in are only judged. True when
// it was open and is closed now: anything in it may have been changed meanwhile, so every file
// must be read again. Logged.
[[nodiscard]] bool close_install_folder_to_others(const std::filesystem::path& folder);

// Closes a move's target to other users when it is an empty folder of the player's that they may
// write in, as `close_install_folder_to_others` closes the install folder: the folder chooser makes
// its new folder under the default access list of the folder it is made in, which may hand a
// stranger write. A folder that holds anything stays as it is (a move refuses it anyway). True
// when it was open and is closed now. Logged.
[[nodiscard]] bool close_empty_folder_to_others(const std::filesystem::path& folder);

// Success, or the player's sentence when another user of this computer could change what the
// install folder holds (it, or a folder it lies in, is theirs or open to them): a game started
// from there could be theirs. A folder that can't be examined passes; the job that uses it
// finds out why.
[[nodiscard]] std::expected<void, std::string> check_install_folder_private(const std::filesystem::path& folder);

// The folder that holds `folder` when it isn't there (nor anything else at its name); none when
// it is. A trailing separator names the same folder.
[[nodiscard]] std::optional<std::filesystem::path> missing_folder_above(const std::filesystem::path& folder);

// Whether `folder` is `default_folder` (the launcher's default install folder; empty: none), a
// trailing separator aside.
[[nodiscard]] bool is_default_install_folder(const std::filesystem::path& folder,
                                             const std::filesystem::path& default_folder);

// Whether two folders lie on the same file system (a move between them needs no free space).
// Folders that don't exist yet are judged by their nearest existing ancestors.
[[nodiscard]] bool same_drive(const std::filesystem::path& a, const std::filesystem::path& b);

// `\\?\C:\Games` -> `C:\Games`; every other path unchanged. Paths written for a command
// interpreter or shown to the player pass it.
[[nodiscard]] std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path);

// What the window opened the folder dialog for.
enum class FolderPurpose : std::uint8_t {
  PointTo = 0,  // only point the launcher to the folder
  MoveTo = 1,   // move the game there
};

// The folder dialog's answer, kept in a mailbox until the window's next frame takes it.
struct PickedFolder {
  std::filesystem::path folder;
  FolderPurpose purpose = FolderPurpose::PointTo;
  bool operator==(const PickedFolder&) const = default;
};

// Shows the dialog at `start` and returns the chosen folder, or nothing when the player cancels.
using FolderDialog = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& start)>;

// The body of the dialog's thread: a chosen folder that already holds other things, none of them
// the game's records or mark, gets a `Vantor` folder of its own inside it; the answer replaces any earlier one in the
// mailbox, and a cancel leaves the mailbox alone. True when the player chose a folder.
bool pick_install_folder_task(const std::filesystem::path& start, Guarded<std::optional<PickedFolder>>& answer,
                              FolderPurpose purpose, const FolderDialog& dialog);

// The folder the dialog's answer becomes for a chosen folder (the rule of the task above).
[[nodiscard]] std::filesystem::path folder_for_choice(const std::filesystem::path& chosen);

}  // namespace vantor
