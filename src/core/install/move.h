#pragma once

// Moving an installed game to another folder, and settling a move that was cut short. The
// engine's folder jobs decide when these may run and show their results; nothing here takes a
// lock.
//
// A move knows its two folders by the random mark it leaves in each (`move_record.h`), never by
// the numbers a file system hands out again, and within them knows its own files by their
// record's size and time: it deletes or moves back nothing else, and says what it left alone.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "core/install/move_record.h"
#include "core/install/platform_record.h"
#include "platform/disk.h"

namespace vantor {

// How one file gets from its old place to its new one: renamed when it can be, copied when
// not (another file system). The copy reads `stop` as it goes and ends with
// std::errc::operation_canceled once it is raised, makes `to` anew (std::errc::file_exists when
// something is there) and gives the copy as its drive keeps it (`platform::copy_file_stoppable`).
// Tests put failures in here.
struct FileMover {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<std::expected<platform::EntryInfo, std::error_code>(
      const std::filesystem::path& from, const std::filesystem::path& to, const std::atomic<bool>& stop)>
      copy;
};
[[nodiscard]] FileMover real_file_mover();

// The moments of a move after which the disk holds something new; a test stops the move there
// as a kill would.
enum class MoveStep {
  Marked,          // the record names the move and both folders hold its marks; no file moved yet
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
  // The game and its records are in `target`, but what is left of it in `current` couldn't all
  // go: the record stays, and `settle_folder_move` says what is left and tries again.
  LeftBehind,
};

// What became of a move that went its way.
struct FolderMoved {
  FolderMoveResult result = FolderMoveResult::Moved;
  // Moved: the player's sentence, "The game was moved to {target}.", naming what the old folder
  // still holds that isn't the game's (the player's saves and screenshots stay where they are).
  std::string text;
};

// Moves the recorded files of `current` into `target` (which must be missing or empty and
// neither inside `current` nor around it), checking the space first unless a rename on one
// file system does the work. The target is made and judged as the install run makes its folder
// (never through a link a stranger could put on the way) and held from then on, as is the
// current folder: every file goes from one held folder to the other. A copy is made beside its
// place and renamed into it once whole, bearing its source's time, and each file's time is taken
// from its new place, so the quick check still trusts it. The error is the player's sentence.
//
// Before any mark is written the move record is saved (phase Starting); then a mark goes into
// each folder and the game's record into the new one, the record turns Moving, the files move,
// the new folder's record is saved again with their times, and the record turns Moved; then what
// is left of `current` is deleted. The caller points the launcher at `target` after Moved and
// then forgets the record. A file that can't be moved, or a state that can't be saved, puts
// every moved file back first.
[[nodiscard]] std::expected<FolderMoved, std::string> move_install_files(const FolderMove& move);

// What became of a move that was cut short.
struct SettledMove {
  enum class Outcome {
    Finished,  // the game is in `record.to` and nothing of it is left to take from `record.from`
    Undone,    // the game is back in `record.from` and nothing of the move is left in `record.to`
    // A folder the settle needs isn't usable now, or what the move left in one couldn't all go:
    // nothing was changed that needs that folder, and the record stays for a later start.
    Waiting,
    // The record named a folder that can't be the game's, or neither of its folders holds the
    // game: nothing was changed, the record is deleted, and the launcher stays where it points.
    Dropped,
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
  // folder that holds it (or part of it), and when dropped.
  std::filesystem::path game;
  // While it waits: the folder it waits for.
  std::filesystem::path waits_for;
  // While it waits, the player's way out (`give_up_waited_folder`): the folder that holds the game
  // once `waits_for` is given up (empty when neither folder would), and whether what the move left
  // in `waits_for` is cleared at a later start should it come back (a record of an earlier
  // launcher left no mark to prove that folder by).
  std::filesystem::path game_if_given_up;
  bool cleared_if_back = false;
  // Files of the game that aren't whole in `game` (the player removed or renamed them
  // meanwhile, or they stayed in a folder given up): the quick check fetches them again.
  std::size_t missing = 0;
  std::string text;  // the player's sentence, naming the folders as the player named them
};

// Finishes or undoes the move the record at `file` describes, if there is one. Each recorded
// folder is looked at by its name without following a link there, and classed: the move's by its
// mark (or, for a record of an earlier launcher, which left no marks, a folder it can't prove),
// missing, unreachable, refused to the launcher, a different folder, a link, a file, given up by
// the player, or a name that can never be the game's. One table (`move_table.h`) then says, for
// the record's phase and the two classes, what is done and which sentence says it: before the
// commit the files that reached the new folder go back, after it what is left of the old folder
// goes, either way within the move's own files only; a folder that isn't usable is waited for;
// a record naming a folder that can't be the game's, or one whose game folder holds no game, is
// dropped. The record stays while it waits (also while anything of the move couldn't be deleted)
// and otherwise for the caller to forget once the launcher points at `game`; a dropped one is
// deleted here.
[[nodiscard]] std::optional<SettledMove> settle_folder_move(const std::filesystem::path& file);

// The player's way out of a wait: the folder the move waits for is gone for good. The launcher
// forgets it (should it ever come back, what the move left there is cleared only where the
// move's mark proves the folder: see `clear_move_leftovers`), and the answer names the folder
// holding the rest of the game in `game`, with the files missing there in `missing` (REPAIR
// fetches only those), or waits for the other folder when that one isn't usable either. The
// record is settled so that no later start waits for the forgotten folder again; the caller
// points the launcher at `game` and then forgets the record, as after `settle_folder_move`. None
// when there is no move record; one that settles without waiting (its folder came back) is
// answered as `settle_folder_move` answers it.
[[nodiscard]] std::optional<SettledMove> give_up_waited_folder(const std::filesystem::path& record_file);

// Clears the folders that moves left something in and that nothing waits for any more (listed
// beside the move record at `record_file`), each only once it is back and proven the move's by
// its mark, and never `install_folder` (the folder the launcher points at): a player who took
// such a folder back as the game's keeps it. A folder that can't be cleared yet stays listed.
void clear_move_leftovers(const std::filesystem::path& record_file, const std::filesystem::path& install_folder);

}  // namespace vantor
