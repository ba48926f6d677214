#pragma once

// The settle's one decision table: for the phase a move record was cut short in and what stands
// at the names of its two folders, what the settle does and what it says. Pure: nothing here
// looks at the disk.

#include <array>
#include <string_view>

#include "core/install/move_record.h"

namespace vantor {

// What the settle finds at the recorded name of one of the move's folders.
enum class FolderClass {
  Proven,        // the move's: it holds the record's mark, and its install state lists files
  ProvenBare,    // the move's by its mark, but its install state lists no file
  Unproven,      // a folder the record (an earlier launcher's, with no marks) can't prove; its state lists files
  UnprovenBare,  // the same, its state listing no file
  Missing,       // nothing is at the name, while the folder above it is there
  Unreachable,   // a folder above it is gone (a drive unplugged), or the name can't be looked at
  Refused,       // a folder is there, but another user owns it or may change what it holds
  Different,     // a folder without the record's mark is there
  Link,          // a link is at the name: never followed
  File,          // something that is no folder is at the name: the move's folder is gone
  GivenUp,       // the player gave it up for good
  Impossible,    // the name can't be the game's folder at all (the root, a system folder, the home)
};

inline constexpr std::array kFolderClasses = {
    FolderClass::Proven,  FolderClass::ProvenBare,  FolderClass::Unproven, FolderClass::UnprovenBare,
    FolderClass::Missing, FolderClass::Unreachable, FolderClass::Refused,  FolderClass::Different,
    FolderClass::Link,    FolderClass::File,        FolderClass::GivenUp,  FolderClass::Impossible,
};

inline constexpr std::array kMovePhases = {MoveRecord::Phase::Starting, MoveRecord::Phase::Moving,
                                           MoveRecord::Phase::Moved};

[[nodiscard]] std::string_view folder_class_name(FolderClass c);

enum class SettleAction {
  Abandon,  // no file moved yet: only the move's own records go from its folders
  Undo,     // the game is in the old folder: what the move made in the new one goes back or goes
  // As Undo when the old folder holds the whole game; otherwise (files the move renamed are in
  // the new folder, which isn't usable) as Wait.
  UndoIfWhole,
  Finish,  // the game is in the new folder: what is left of it in the old one goes
  Adopt,   // the old folder is gone: the new one holds the game as far as the move got
  Wait,    // nothing changes; the record stays for a later start
  // As Wait, with the launcher pointed at the old folder meanwhile when that holds the whole game.
  WaitPlayingOldIfWhole,
  Drop,  // nothing changes; the record goes, and the launcher stays where it points
};

[[nodiscard]] std::string_view settle_action_name(SettleAction a);

// Which sentence says what was done (`move_texts.h` words it for the folders and counts).
enum class SettleWords {
  Undone,          // "The move to {new} was undone."
  Moved,           // "The game was moved to {new}."
  Adopted,         // the old folder is gone: "The game is in {new} now, as far as the move got"
  WaitsForOld,     // the game's folder isn't usable, and why
  WaitsForNew,     // the new folder isn't usable, and why
  MovedOldWaits,   // "The game was moved to {new}." and why its old folder can't be cleared now
  NoGame,          // the record's game folder holds no game: dropped
  NotAGameFolder,  // the record names a folder that can't be the game's: dropped
  NeitherFolder,   // neither folder holds the game any more: dropped
};

// One of the move's folders in a cell, or none.
enum class CellFolder { None, Old, New };

// One cell of the table.
struct SettleCell {
  SettleAction action = SettleAction::Drop;
  CellFolder waits = CellFolder::None;     // the folder waited for (Wait, and UndoIfWhole when not whole)
  CellFolder game = CellFolder::None;      // the folder that holds the game afterwards; none: as the action says
  CellFolder remember = CellFolder::None;  // the folder listed as a leftover, for a later start to clear
  SettleWords words = SettleWords::Undone;
  friend bool operator==(const SettleCell&, const SettleCell&) = default;
};

// The cell for a record cut short in `phase` whose old folder is `old_folder` and new folder
// `new_folder`.
[[nodiscard]] SettleCell decide_settle(MoveRecord::Phase phase, FolderClass old_folder, FolderClass new_folder);

}  // namespace vantor
