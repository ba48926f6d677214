#pragma once

// The window-visible state of the engine. Everything here is plain data: the frame copies
// `EngineState` once and draws from the copy; its large, rarely changing parts are shared
// immutable values, replaced whole, never changed in place.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/state.h"
#include "core/files/open_finding.h"
#include "core/install/damaged.h"
#include "core/install/known_game_folder.h"
#include "core/launcher/settings.h"
#include "core/service/api.h"
#include "core/service/auth.h"
#include "core/service/launcher_document.h"
#include "core/twofactor/state.h"

namespace vantor {

// The launcher document as the state holds it: one immutable copy, shared by every snapshot
// until a newer document replaces it whole, so a frame's copy of the state costs no copy of
// the document. Never null: before any document is known it is the default-made one.
using SharedDocument = std::shared_ptr<const LauncherDocument>;

[[nodiscard]] inline SharedDocument share_document(LauncherDocument document) {
  return std::make_shared<const LauncherDocument>(std::move(document));
}

// The default-made document, one copy for the whole process.
[[nodiscard]] inline const SharedDocument& no_document() {
  static const SharedDocument empty = std::make_shared<const LauncherDocument>();
  return empty;
}

// A look the player asked for on a page that waits for something outside the launcher (LOOK
// AGAIN: a drive plugged back; CHECK AGAIN: a drive's mount options, another user's folder). Such
// a look often finds what the page says already: the page then shows that it looked all the same,
// when, and what it found.
struct PlayerLook {
  bool running = false;
  std::int64_t ended_at = 0;    // when the last one ended, Unix seconds; 0: none yet
  std::int64_t utc_offset = 0;  // the local clock's offset from UTC then, in seconds
  bool same = false;            // it found what the page said before it
  // What it found: the install folder against the launcher's memory, and what others can change.
  GameFolderFinding folder = GameFolderFinding::NotKnown;
  OpenFinding open;
  bool operator==(const PlayerLook&) const = default;
};

// Everything the window shows, copied once each frame (the document only by reference).
struct EngineState {
  TwoFactorState two_factor;
  std::optional<SpaceShortage> space_shortage;
  std::optional<std::uint64_t> free_space;  // bytes free on the install folder's drive
  std::string free_space_place;             // where that file system is mounted; empty: unknown
  JobProgress job;                          // filled by the snapshot while a job runs
  std::optional<User> account;
  std::optional<BanInfo> ban;
  EacState eac;
  std::string launcher_version;
  SharedDocument document = no_document();
  std::string message;  // the sign-in screen's message; empty = none
  std::filesystem::path install_dir;
  std::string installed_version;
  std::uint64_t installed_files = 0;
  std::uint64_t installed_size = 0;
  std::int64_t last_full_check = 0;
  bool installed = false;    // the install state is ready with a version
  bool interrupted = false;  // a run stopped half-way
  // What a check found of the game that other users can change (see
  // `InstallState::open_to_others`); none = nothing.
  OpenFinding open_to_others;
  // What the launcher set aside out of the game's folders (other users' entries), by their names
  // in its folder of them (`set_aside_folder_of`); see `InstallState::set_aside`.
  std::vector<std::string> set_aside;
  // What the launcher set aside in a folder the game was moved out of, where it stays: the entries'
  // whole paths (see `InstallState::set_aside_elsewhere`).
  std::vector<std::filesystem::path> set_aside_elsewhere;
  std::vector<DamagedFile> damaged_files;
  std::string problem;
  // What the job that ended on the problem screen changed before it stopped, as the player's
  // sentence; empty when it changed nothing on this PC.
  std::string problem_changes;
  Settings settings;
  std::string note;  // one-line note of the main view; empty = none
  // What the start did with an install folder move that was cut short, or what setting aside
  // another user's entry did; empty = none.
  std::string folder_note;
  std::optional<RemoteBuild> remote_build;
  ReportNotice damaged_report;
  ReportNotice bug_report;
  LaunchNotice launch;
  LauncherUpdate update;
  ApiStatus api_status = ApiStatus::Untested;
  std::uint32_t api_latency_ms = 0;  // at most 99999
  UninstallState uninstall;
  std::uint64_t locked_until = 0;  // end of a sign-in lock-out, Unix seconds; 0 = none
  bool offline = false;
  bool busy = true;     // a start-up, sign-in or install-status job runs
  bool moving = false;  // an install folder move runs (it holds the job flag)
  // While `moving`: the folder the move takes the game to, and whether it is a move cut short
  // that the start settles (it ends there, or with the game back where it was).
  std::filesystem::path moving_to;
  bool move_cut_short = false;
  // A move cut short waits for a folder that holds the game or part of it; none = no such wait.
  std::optional<MoveWait> move_wait;
  // A move waits for a folder while the game plays from the other one (what is left of the game in
  // its old folder can't be cleared yet, or the drive of a move undone is out): nothing waits on
  // it, and the move's note offers the way out; none = no such wait.
  std::optional<MoveWait> move_wait_while_playing;
  // What stands at the install folder against the launcher's memory of the folder that held the
  // game: while it is lost, nothing is fetched there unless the player asks for a fresh install.
  GameFolderFinding game_folder = GameFolderFinding::NotKnown;
  PlayerLook look;
  // While it is missing: the folder above it is missing too, and no install makes that one (only
  // the default folder's are made), so installing there again is no choice to offer.
  bool game_folder_above_missing = false;
  // While it is lost: the launcher's memory names it as the game's (an install there would be one
  // again), and the folder at its name holds nothing of the game (an install there fetches it all).
  bool game_folder_remembered = false;
  bool game_folder_empty = false;
  // The folder the player pointed the launcher at during this run (CHANGE, the install page's
  // folder): what stands there is the player's choice, an empty folder too; empty = none.
  std::filesystem::path chosen_folder;
  bool unsigned_build = false;
  Screen screen = Screen::Starting;
};

// Replaces the state's document with a copy that `change` edited; snapshots taken before keep
// the document they hold.
template <class Change>
void change_document(EngineState& state, Change&& change) {
  LauncherDocument copy = *state.document;
  std::forward<Change>(change)(copy);
  state.document = share_document(std::move(copy));
}

}  // namespace vantor
