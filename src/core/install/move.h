#pragma once

// The file work of moving an installed game to another folder, and of clearing the caches the
// launcher can fetch again. The engine's folder jobs decide when these may run and show their
// results; nothing here takes a lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "base/launcher_dirs.h"
#include "core/install/platform_record.h"
#include "platform/files.h"

namespace vantor {

// How one file gets from its old place to its new one: renamed when it can be, copied when
// not (another file system). The copy reads `stop` as it goes and ends with
// std::errc::operation_canceled once it is raised. Tests put failures in here.
struct FileMover {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<std::expected<void, std::error_code>(const std::filesystem::path& from, const std::filesystem::path& to,
                                                     const std::atomic<bool>& stop)>
      copy;
};
[[nodiscard]] FileMover real_file_mover();

// The moments of a move after which the disk holds something new; a test stops the move there
// as a kill would.
enum class MoveStep {
  FileMoved,       // one more file is in the new folder
  TargetRecorded,  // the new folder's install state is saved; the move isn't settled yet
  Committed,       // the move record says the game is in the new folder
  OldFileCleared,  // one more recorded file is gone from the old folder (deleted, or renamed before)
};
using MoveStepHook = std::function<void(MoveStep)>;

struct FolderMoveHooks {
  FileMover mover = real_file_mover();
  MoveStepHook step;  // none: no one is told
};

// The record of a move under way, kept in the launcher's data folder from before the first file
// moves until the launcher points at the new folder, so that a move cut short at any moment (a
// kill, a crash, a power cut, a close) is finished or undone by the next start.
struct MoveRecord {
  enum class Phase {
    Moving,  // files are on their way: the game still counts as in `from`
    Moved,   // the new folder holds the whole game and its install state: it counts as in `to`
  };
  Phase phase = Phase::Moving;
  std::filesystem::path from;
  std::filesystem::path to;
  bool made_target = false;  // the move made `to`, so undoing it removes it again (when empty)
  // The folders as the move held them: the settle acts only on these very folders. None in a
  // record of an earlier launcher, which didn't write them.
  std::optional<platform::FolderIdentity> from_identity;
  std::optional<platform::FolderIdentity> to_identity;
  // The random marks the move left in each folder's launcher folder before its first file moved
  // (hex; empty in a record without them). A folder at the recorded name whose identity changed
  // is still the move's when it holds its mark: a drive plugged back may number its folders, or
  // itself, afresh.
  std::string from_mark;
  std::string to_mark;
  friend bool operator==(const MoveRecord&, const MoveRecord&) = default;
};

// Writes the record atomically and makes it durable before returning. The error is the
// player's sentence.
[[nodiscard]] std::expected<void, std::string> save_move_record(const MoveRecord& record,
                                                                const std::filesystem::path& file);
// None when there is no record; one that can't be read is logged and deleted (it is written
// whole or not at all, so only a stranger's or a damaged file can't be).
[[nodiscard]] std::optional<MoveRecord> load_move_record(const std::filesystem::path& file);
// Deletes the record, then the marks it names from the folders that still hold them.
void forget_move_record(const std::filesystem::path& file);

struct FolderMove {
  std::filesystem::path current;  // the install folder now
  std::filesystem::path target;   // where the player wants it
  std::filesystem::path record;   // the move record's file
  FreeSpaceHook free_space;
  std::uint64_t headroom = 0;
  const std::atomic<bool>* stop = nullptr;  // raised: the move ends at its next file or piece
  FolderMoveHooks hooks;
};

enum class FolderMoveResult {
  Moved,            // the game and its records are in `target`; `current` is cleared
  NothingRecorded,  // the install records no file: nothing was touched
  Stopped,          // `stop` was raised: the move record says how far it got (see `settle_folder_move`)
};

// Moves the recorded files of `current` into `target` (which must be missing or empty and
// neither inside `current` nor around it), checking the space first unless a rename on one
// file system does the work. The target is made and judged as the install run makes its folder
// (never through a link a stranger could put on the way) and held from then on, as is the
// current folder: every file goes from one held folder to the other. Each file's modification
// time is taken from its new copy, so the quick check still trusts it. The error is the
// player's sentence.
//
// The move record is saved, and a mark left in each folder, before the first file moves, and marked Moved once the new
// folder's install state is on the disk; then what is left of `current` is deleted. The caller points the launcher at
// `target` after Moved and then forgets the record. A file that can't be moved, or a state that can't be saved, puts
// every moved file back first.
[[nodiscard]] std::expected<FolderMoveResult, std::string> move_install_files(const FolderMove& move);

// What became of a move that was cut short.
struct SettledMove {
  enum class Outcome {
    Finished,  // the game is in `record.to` and nothing of it is left to take from `record.from`
    Undone,    // the game is back in `record.from` and nothing of the move is left in `record.to`
    // A folder the settle needs can't be reached now, or a different folder (or a link) is at
    // its name: nothing was changed there, and the record stays for a later start.
    Waiting,
  };
  // Why it waits, for the engine and the window to branch on (the sentence says it too).
  enum class WaitReason {
    None,         // it doesn't wait
    Missing,      // nothing is at the folder's name, though the folder above it is there
    Unreachable,  // the folder can't be reached: its drive, or a folder above it, is gone
    Refused,      // the folder is there, but another user may change it or owns it
    Different,    // a different folder is at its name: it doesn't hold the move's mark
    Link,         // a link is at its name, which the launcher never follows
    LeftBehind,   // the folder is the move's, but what the move left there couldn't all go
  };
  MoveRecord record;
  Outcome outcome = Outcome::Undone;
  WaitReason why = WaitReason::None;
  // The folder that holds the game, for the launcher to point at; empty while it waits for the
  // folder that holds it (or part of it).
  std::filesystem::path game;
  // While it waits: the folder it waits for (one that can't be reached, or with a different
  // folder or a link at its name).
  std::filesystem::path waits_for;
  // Files of the game that aren't whole in `game` (the player removed or renamed them
  // meanwhile): the quick check fetches them again.
  std::size_t missing = 0;
  std::string text;  // the player's sentence, naming the folders as the player named them
};

// Finishes or undoes the move the record at `file` describes, if there is one: before its
// commit the files that reached the new folder go back (renamed back, or deleted where the
// original is still in place) and the new folder's records go; after it, what is left of the
// old folder is deleted. Either way one folder holds the whole game and the other nothing of
// it. Only the two folders the move held are acted on, found by their names without following a
// link there (by their identity, or by the move's mark where the identity changed), and within
// them only the game's files. A folder that can't be reached, or a
// different one at its name, is waited for (see `SettledMove::Outcome::Waiting`). The record
// stays for the caller to forget once the launcher points at the game's folder.
[[nodiscard]] std::optional<SettledMove> settle_folder_move(const std::filesystem::path& file);

// The player's way out of a wait: the folder the move waits for is gone for good. The launcher
// forgets it (should it ever come back, what the move left there is cleared only where the
// move's mark proves the folder), and the answer names the folder holding the rest of the game
// in `game`, with the files missing there in `missing` (REPAIR fetches only those). The record is
// settled so that no later start waits for that folder again; the caller points the launcher at
// `game` and then forgets the record, as after `settle_folder_move`. None when there is no move
// record; one that settles without waiting (its folder came back) is answered as
// `settle_folder_move` answers it.
[[nodiscard]] std::optional<SettledMove> give_up_waited_folder(const std::filesystem::path& record_file);

// Deletes what the launcher can fetch again: the cached launcher document, the files of the
// data folder's `tmp`, and the install's partial downloads (emptying the install state's list
// of them). Gives the bytes freed (the cached document's are not counted).
[[nodiscard]] std::uint64_t clear_cache_files(const LauncherDirs& dirs, const std::filesystem::path& install_folder);

// "Cache cleared · {size} freed".
[[nodiscard]] std::string cache_cleared_text(std::uint64_t freed);

}  // namespace vantor
