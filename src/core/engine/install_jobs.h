#pragma once

// The engine's side of installing: the install and verify job that the window starts, the
// install-status refresh that picks the install, update or ready screen, the outcome of a run
// turned into the window's state, and the shortcuts of a first install. Also what a run asks of
// the engine: the download-token renewal, the game-running test, and the file list of the
// current channel or of the installed build.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "core/engine/state.h"
#include "core/files/install_state.h"
#include "core/files/manifest.h"
#include "core/install/known_game_folder.h"
#include "core/install/request.h"
#include "core/service/download_token.h"

namespace vantor {

class Engine;

// What an install does with an install folder that held the game and now is missing or isn't
// that folder (a drive that isn't connected): nothing, or, when the player asks, a fresh install
// in it (never making the folders above it).
enum class LostGameFolder { Refuse, InstallAfresh };

// One install or verify run at a time, never while the game runs (it then returns at once and
// silently). Runs on the caller's thread: the window starts it on a detached worker.
void install_job(const std::shared_ptr<Engine>& engine, InstallMode mode, LostGameFolder lost = LostGameFolder::Refuse);

// SET IT ASIDE: sets the entry of another user's that the state's finding names aside where it
// stands (`set_aside_found`), then runs the repair that fetches the game's files in its place (a
// full check when a folder had to be closed first). A refusal shows on the problem screen with
// what was changed. Runs as an install job: one at a time, never while the game runs.
void set_aside_job(const std::shared_ptr<Engine>& engine);

// Whether other users of this computer can change the installed game, as it stands now: every
// entry of the game's folders judged, the listed files as any other, beside what an earlier run
// found (`finding_now`). The finding is kept in the state and the install's records, and cleared
// once it no longer stands. Part of the install-status refresh; the start makes it first, so that
// whichever page the start ends on (a list refused or of another build, offline, signed out), PLAY
// and PLAY OFFLINE meet every entry judged.
void judge_installed_game(Engine& engine);

// Re-reads the install state and the current channel's file list and picks the install,
// update or ready screen (or the server-error screen, or offline play of a ready build when the
// download server can't be reached). Returns at once while an install or verify job runs.
void refresh_install_status(const std::shared_ptr<Engine>& engine);

// Turns how a run ended into the window's state: the screen and its texts, the damaged files,
// the space shortage. A cancelled run picks its screen through a fresh refresh (not while the
// launcher closes).
void apply_install_outcome(const std::shared_ptr<Engine>& engine, const InstallOutcome& outcome);

// Judges the install folder `folder`, whose install state is `install`, against the launcher's
// memory of the folder that held the game; remembers it when it holds the game and isn't known
// yet (an earlier launcher's install, or a folder the player pointed at). Logs a lost folder.
[[nodiscard]] GameFolderFinding judge_game_folder(Engine& engine, const std::filesystem::path& folder,
                                                  const InstallState& install);

// What stands at the install folder `folder`, changing nothing: the launcher's memory of the
// folder that held the game, and, where it remembers nothing of it, a folder the player chose that
// isn't there now or can't be reached (Missing or Unreachable), or that holds nothing (CantTell,
// unless the player chose it during this run): a drive that isn't connected, never a game not
// installed yet. Only the default folder, which the player never chose, may be missing or empty
// before a first install.
[[nodiscard]] GameFolderFinding find_install_folder(Engine& engine, const std::filesystem::path& folder);

// What stands at the install folder `folder` now (`find_install_folder`). A lost folder that the
// state still shows as the game's (a drive pulled while the launcher runs) is shown lost, so that
// the PLAY page says so and offers its ways out; not while a job runs, which judges the folder
// itself. Looks at the disk: for jobs and the periodic refresh, never the frame.
GameFolderFinding look_at_install_folder(Engine& engine, const std::filesystem::path& folder);

// Remembers `folder` as the game's when `install` records any of the game there. Logs a failure.
void remember_game_in(Engine& engine, const std::filesystem::path& folder, const InstallState& install);

// Puts the three shortcuts in place or removes them as the settings say. Does nothing when the
// launcher can't name its own program or VANTOR_LAUNCHER_NO_SHORTCUTS is set.
void create_shortcuts(Engine& engine);

// The download server or the download-token source didn't answer (logged, and shown as the
// job's retry error).
struct FileListUnreachable {
  friend bool operator==(const FileListUnreachable&, const FileListUnreachable&) = default;
};
using FileListCheck = std::variant<RemoteBuild, FileListUnreachable, InstallOutcome>;

// One fetch of the current channel's file list, compared with what is installed; on success
// the state holds the remote build, the installed fields and the free space.
[[nodiscard]] FileListCheck fetch_file_list(Engine& engine);

// The signed file list of the installed build: the kept copy when it is that build's, else the
// server's current one when it still is (then kept). The error is the player's sentence.
[[nodiscard]] std::expected<Manifest, std::string> installed_file_list(Engine& engine,
                                                                       const std::filesystem::path& install_dir,
                                                                       const std::string& installed_version);

// A fresh download token for the current channel, with one access-token renewal after a 401.
// A refused session or a ban ends the signed-in session.
[[nodiscard]] std::expected<DownloadToken, RenewalError> download_token_job(Engine& engine);

// The launcher runs the game, or the installed game's start file in `install_dir` runs.
[[nodiscard]] bool game_running_in(Engine& engine, const std::filesystem::path& install_dir);

}  // namespace vantor
