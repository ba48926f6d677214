#pragma once

// The launcher's memory of the folder that holds the game. An install state that can't be read
// means that nothing is installed there, so a game on a drive that isn't connected would look
// uninstalled, and its empty mount point would get a fresh copy. So the launcher remembers, in a
// record of its own data folder, the folder it points at once that folder holds the game, with a
// random mark it leaves in the folder's `.vantor`: the folder is known again by that mark, never
// by numbers a file system hands out again, and never through a link at `.vantor`. Nothing here
// takes a lock; a record that can't be read is logged.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/files/install_state.h"

namespace vantor {

// The mark's file in an install's `.vantor`.
inline constexpr std::string_view kGameMarkName = "game-mark";

// What stands at the folder the launcher points at, against its record.
enum class GameFolderFinding {
  NotKnown,     // the record names no folder, or another one: nothing is known of this one
  Same,         // the folder at the name holds the remembered mark
  Missing,      // nothing is at the name (or something that isn't a folder)
  Unreachable,  // a folder on the way can't be entered
  Different,    // a folder is there without the remembered mark: an empty mount point, another drive's folder
  // Nothing is remembered of a folder the player chose before (an earlier launcher's, or one whose
  // install ended before it was remembered), and it holds none of the game: an empty mount point
  // of a drive that isn't connected can't be told from a folder nothing was installed in yet.
  CantTell,
};

// The folder held the game, or may hold it, and can't be used as that folder now: nothing is
// fetched there unless the player asks for it.
[[nodiscard]] constexpr bool game_folder_lost(GameFolderFinding finding) {
  return finding == GameFolderFinding::Missing || finding == GameFolderFinding::Unreachable ||
         finding == GameFolderFinding::Different || finding == GameFolderFinding::CantTell;
}

// What stands at `folder` now, judged against the record at `record_file`. A link at the name is
// followed, as every job of the game follows it.
[[nodiscard]] GameFolderFinding find_known_game_folder(const std::filesystem::path& record_file,
                                                       const std::filesystem::path& folder);

// What stands at `folder` judged without the record: Missing, Unreachable, or NotKnown when a
// folder is there. A link at the name is followed.
[[nodiscard]] GameFolderFinding find_unknown_game_folder(const std::filesystem::path& folder);

// Whether the folder at `folder` holds none of the game as far as it shows without the file list:
// nothing at all, or nothing but the launcher's `.vantor` whose records name no game. False when
// it can't be listed.
[[nodiscard]] bool holds_none_of_the_game(const std::filesystem::path& folder);

// Remembers that `folder` holds the game: keeps the mark its `.vantor` holds, or leaves a new
// one there first, then writes the record atomically. Does nothing when the record names that
// folder with that mark already. The error is for the log.
[[nodiscard]] std::expected<void, std::string> remember_game_folder(const std::filesystem::path& record_file,
                                                                    const std::filesystem::path& folder);

// Whether `install` records any of the game in its folder: a ready build, or files of one.
[[nodiscard]] bool records_game(const InstallState& install);

// Deletes the record. The mark stays with its folder, which may still hold the game.
void forget_game_folder(const std::filesystem::path& record_file);

}  // namespace vantor
