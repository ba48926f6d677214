#pragma once

// The settings page's folder and cache operations: point the launcher at another install
// folder, move an installed game there, and clear what the launcher can fetch again. Each runs
// on the thread the page gives it and returns what the page shows.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "core/install/move.h"

namespace vantor {

class Engine;

// Points the launcher at `folder` (for a game that isn't installed, and as a move's last step):
// makes it when it is missing (in a folder that is there: only the default folder's missing
// folders above it are made), saves it in the settings and shows that folder's install, as the
// player's choice (an empty folder there is no drive's empty place). Refused while a job runs and
// for a folder the install-folder rules refuse.
[[nodiscard]] std::expected<void, std::string> set_install_folder(Engine& engine, const std::filesystem::path& folder);

// Moves the installed game to `folder` and points the launcher there. Holds the install job's
// "job running" flag for its whole length, so that no install starts in a folder being taken
// apart; refused while a job or the game runs. The engine's cancel flag stops it between files
// and within a copy: when the window is closing, the move record is left for the next start;
// otherwise the move is settled at once and the error says how. `hooks` are for tests.
[[nodiscard]] std::expected<void, std::string> change_install_folder(Engine& engine,
                                                                     const std::filesystem::path& folder,
                                                                     const FolderMoveHooks& hooks = {});

// Finishes or undoes a move that was cut short (a kill, a crash, a close), before anything reads
// the install: the launcher then points at the one folder that holds the game, and
// `EngineState.folder_note` tells the player which. Does nothing while a job runs (a move under
// way keeps its record) or when no move was under way.
void settle_interrupted_move(Engine& engine);

// Deletes what a launcher that ended in the middle of writing a mark into the install folder's
// records (a kill, a power cut) left there: the temporary files of processes that don't run now.
void remove_dead_mark_writes(Engine& engine);

// The player's way out of a move that waits for a folder gone for good: the launcher forgets that
// folder, points at the one holding the rest of the game, says so in `EngineState.folder_note`,
// and (with a session) shows the screen of what is missing there, which REPAIR fetches. Does
// nothing while a job or the game runs.
void give_up_waited_folder_job(const std::shared_ptr<Engine>& engine);

// Deletes the cached launcher document, the launcher's temporary files and the install's
// partial downloads, then fetches the document afresh on a worker. The success text names the
// bytes freed; refused while a job runs.
[[nodiscard]] std::expected<std::string, std::string> clear_cache(const std::shared_ptr<Engine>& engine);

}  // namespace vantor
