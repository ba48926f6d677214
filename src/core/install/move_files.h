#pragma once

// The file work of the install folder move, shared by the move itself, the settle of a move cut
// short and the clearing of what moves left behind: the rules that tell the move's own files
// from anyone else's, and the steps that put files back, clear a folder or take a folder
// over. Within the move's module only; the engine reaches these through `move.h`.
//
// Every step acts only in folders held open (`platform::HeldFolder`), reaches files by their
// listed paths without following a link, and counts what it couldn't do: a step that leaves
// anything of the move behind says so, and the move record stays until a later start finishes.

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/files/install_state.h"
#include "core/install/move.h"
#include "core/install/move_texts.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace vantor::move_files {

[[nodiscard]] std::optional<platform::FolderIdentity> identity_of(const platform::HeldFolder& folder);
// Removes the held folder by the name it was held by, when that name still leads to it (never
// through a link put there since) and it is empty. False when it is still there.
bool remove_held_folder_if_empty(const platform::HeldFolder& folder);

// The plain file at listed `path` in `folder`, reached without a link; none for anything else.
[[nodiscard]] std::optional<platform::EntryInfo> plain_file_in(const platform::HeldFolder& folder,
                                                               const std::string& path);

// The quick check's rule: the file has exactly the length and time its record holds, so the
// next install run trusts it without reading it.
[[nodiscard]] bool as_recorded(const platform::EntryInfo& file, const Installed& record);
// The rule by which the move knows a file it made or left: a plain file with its record's length
// and time. A rename keeps both, and a copy is given its source's time; a drive keeps that time
// only as finely as it can (the nanosecond on Linux's own file systems, 10 ms on exFAT, 2 s on
// FAT), so the time may differ by less than 2 s. A file of anyone else's at a game's name has
// another length or another time.
[[nodiscard]] bool as_the_move_left_it(const platform::EntryInfo& file, const Installed& record);

// How many of the state's files aren't in `folder` as recorded (what the next install run fetches).
[[nodiscard]] std::size_t count_missing(const platform::HeldFolder& folder, const InstallState& state);
// How many of the state's files have a plain file at their name in `folder`.
[[nodiscard]] std::size_t count_present(const platform::HeldFolder& folder, const InstallState& state);

// The name beside `file` that a copy is made under until it is whole (never a partial copy at a
// game's name), in the new folder and, putting a file back, in the old one.
[[nodiscard]] std::filesystem::path copy_in_flight(const std::filesystem::path& file);

// The places of a held folder's listed paths, each path's folder walked once for all the files in
// it, as a state's paths come in order (a move of a hundred thousand files walks a few hundred
// folders): walked as `check_inside_install_folder` walks them, following no link and never
// leaving the held folder, and every file then reached through the folder held for it, whatever is
// renamed on the way meanwhile. The last name itself isn't looked at: the caller's own step reads
// what stands there.
class ListedPlaces {
 public:
  enum class Missing {
    Stays,  // a missing folder is an error (nothing of the game is there)
    Made,   // missing folders are made (the move's new folder), readable by all as the game's are
  };
  ListedPlaces(const platform::HeldFolder& root, Missing missing) : root_(root), missing_(missing) {}

  // The full path of listed `path`, or the sentence why it can't be reached, naming the place by
  // the root's own path (`HeldFolder::named_in` names it for the player).
  [[nodiscard]] std::expected<std::filesystem::path, std::string> place_of(const std::string& path);

  // Removes the folders of the cleared `path`s (as `note_emptied` noted them) that are empty now,
  // deepest first and each up to the root (never the launcher's own `.vantor`): a folder that still
  // holds anything stays, with the folders above it. Once per folder, however many files it held.
  void note_emptied(const std::string& path);
  void remove_emptied();

 private:
  std::expected<void, std::string> hold(const std::string& folder);

  const platform::HeldFolder& root_;
  Missing missing_;
  std::string folder_;  // the folder held now, below the root ("": none yet)
  platform::HeldFolder held_;
  std::set<std::string> emptied_;
};

// What a step left that it should have removed or put back, and what it left alone.
struct Left {
  std::size_t failed = 0;       // entries the file system refused to delete, rename or copy
  std::error_code first_error;  // why, for the first of them
  std::size_t kept = 0;         // old files kept because the new folder has no whole copy of them
  std::size_t alone = 0;        // files at the game's names the move didn't make: never touched
  // Anything of the move is left: the record has to stay.
  [[nodiscard]] bool any() const { return failed + kept > 0; }
  void failure(const std::error_code& err);
};

// Deletes the plain file (or the link itself) at `path`, a missing one counting as deleted.
void remove_counted(const std::filesystem::path& path, Left& left);

// Deletes the launcher's records from an install folder that no longer holds the game (the
// install state and its journal, the kept file list, the marks, and what a cut-short atomic write
// of them left), then its `.vantor` when that is empty.
void remove_install_records(const platform::HeldFolder& folder, Left& left);

// Whether the folder at `to` is the move's (proven by its mark) or only a folder at its name that
// an earlier launcher's record, which left no marks, can't prove.
enum class Proof { ByMark, Unproven };

// Before the commit: the files the move made in `to` go back into `from` (renamed back, or copied
// beside their place and renamed into it) where the game wants them and lacks them, and go
// where `from` holds them already or the game no longer wants them; their folders, the new
// folder's records and, when the move made it, the new folder go too. `from_state` is the game's
// record in `from`; what the move put in `to` is known by the new folder's own record, written
// before the first file moved. Safe to repeat after a cut of its own.
//
// Unproven, `to` may be the player's: nothing there is deleted, and only a file with the very
// size and time the old folder's record holds for it is taken back, where the old folder lacks
// it. Nothing can be lost that way: the file goes where the game expects that very content.
[[nodiscard]] Left undo_move(const platform::HeldFolder& from, const platform::HeldFolder& to, Proof proof,
                             const InstallState& from_state, bool made_target, const FileMover& mover);

// After the commit: what is left of the game in the old folder goes (each file as its own record
// holds it, and only where the new folder holds it whole by its own record, or no longer lists
// it), with the partial downloads the old folder's record lists; then its records and the folder
// itself once empty. None when `stop` ended it first. `renamed`, where the caller knows it (the
// move itself), says which of `from_state`'s files (in its order) the move renamed away: nothing
// is left at their old places to look at.
[[nodiscard]] std::optional<Left> clear_old_folder(const platform::HeldFolder& from, const platform::HeldFolder& to,
                                                   const InstallState& from_state, const InstallState& to_state,
                                                   const std::atomic<bool>* stop, const FolderMoveHooks& hooks,
                                                   const std::vector<bool>* renamed = nullptr);

// A folder proven the move's that no longer holds the game: every file its own record lists and
// that is as the move left it, the partial downloads, the copies in flight and the records go,
// and the folder too when `remove_folder` and it is empty then.
[[nodiscard]] Left clear_move_folder(const platform::HeldFolder& folder, bool remove_folder);

// The old folder is gone for good: the new folder's record (written before the first file moved)
// becomes the game's there, each file the move finished taking the time the drive gave it. Gives
// how many of the game's files are missing there.
[[nodiscard]] std::size_t take_over_new_folder(const platform::HeldFolder& to);

// What `folder`, which the move cleared of the game that `state` records, still holds that isn't
// the game's: every file and link below it but at the game's listed paths, a few of them named.
// Links are never followed; past a bound the count stops.
[[nodiscard]] OtherFiles others_left(const platform::HeldFolder& folder, const InstallState& state);

// Where what changes in `folder`, its removal included, is made durable
// (`platform::hold_sync_point`): held while the folder stands, before any step may remove it. Not
// open (and logged) when it can't be held.
[[nodiscard]] platform::HeldFolder sync_point_of(const platform::HeldFolder& folder);

// Makes what was renamed and deleted in two folders durable before the record may change, at the
// sync points held for them (`sync_point_of`): a power cut must not keep the record's change and
// lose the work (the launcher's home and the game may lie on different disks). A point that isn't
// open is skipped.
void sync_folders(const platform::HeldFolder& a, const platform::HeldFolder& b);

}  // namespace vantor::move_files
