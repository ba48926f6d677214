#pragma once

// The records of the install folder move: the move record in the launcher's data folder, the
// random marks by which it knows its folders again, and the list of folders a move left
// something in that a later start clears once their mark proves them.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace vantor {

// One of the two folders of a move.
enum class MoveSide { From, To };

// The record of a move under way, kept in the launcher's data folder from before the mark of
// either folder is written until the launcher points at the folder that holds the game, so that a
// move cut short at any moment (a kill, a crash, a power cut, a close) is finished or undone by
// the next start.
struct MoveRecord {
  enum class Phase {
    Starting,  // the marks are being left in the folders: no file has moved yet
    Moving,    // files are on their way: the game still counts as in `from`
    Moved,     // the new folder holds the whole game and its install state: it counts as in `to`
  };
  Phase phase = Phase::Moving;
  std::filesystem::path from;
  std::filesystem::path to;
  bool made_target = false;  // the move made `to`, so undoing it removes it again (when empty)
  // The folders' numbers as the move held them: a hint for the log, never a proof (a file system
  // hands a freed number out again, and an exFAT drive numbers its folders afresh at each mount).
  // None in a record of an earlier launcher.
  std::optional<platform::FolderIdentity> from_identity;
  std::optional<platform::FolderIdentity> to_identity;
  // The random marks (128 bits as hex) the move left in each folder's launcher folder before its
  // first file moved: a folder at the recorded name is the move's only when it holds its mark.
  // Empty in a record of an earlier launcher, whose folders can't be proven.
  std::string from_mark;
  std::string to_mark;
  // The folders the player gave up for good: the settle acts as if they were gone, whatever
  // stands at their names, and a later start clears them only through the list of leftovers.
  bool from_given_up = false;
  bool to_given_up = false;
  friend bool operator==(const MoveRecord&, const MoveRecord&) = default;

  [[nodiscard]] const std::filesystem::path& folder(MoveSide side) const { return side == MoveSide::From ? from : to; }
  [[nodiscard]] const std::string& mark(MoveSide side) const { return side == MoveSide::From ? from_mark : to_mark; }
  [[nodiscard]] const std::optional<platform::FolderIdentity>& identity(MoveSide side) const {
    return side == MoveSide::From ? from_identity : to_identity;
  }
  [[nodiscard]] bool given_up(MoveSide side) const { return side == MoveSide::From ? from_given_up : to_given_up; }
};

// The phase as the record writes it: "starting", "moving" or "moved".
[[nodiscard]] std::string_view move_phase_name(MoveRecord::Phase phase);

// Writes the record atomically and makes it durable before returning. The error is the
// player's sentence.
[[nodiscard]] std::expected<void, std::string> save_move_record(const MoveRecord& record,
                                                                const std::filesystem::path& file);
// None when there is no record; one that can't be read is logged and deleted (it is written
// whole or not at all, so only a stranger's or a damaged file can't be).
[[nodiscard]] std::optional<MoveRecord> load_move_record(const std::filesystem::path& file);
// Deletes the record, then the marks it names from the folders that still hold them (never the
// mark of a folder the player gave up: the list of leftovers proves that folder by it).
void forget_move_record(const std::filesystem::path& file);

// The name of the move's mark in a folder's launcher folder (`.vantor`).
inline constexpr std::string_view kMoveMarkName = "move-mark";

// The marks themselves, for the move's own module.
namespace move_marks {
// The move's mark in a folder: `.vantor/move-mark`.
[[nodiscard]] std::filesystem::path mark_path(const platform::HeldFolder& folder);
// Whether `folder` holds `mark` (never empty) in its launcher folder, reached without a link.
[[nodiscard]] bool holds_mark(const platform::HeldFolder& folder, const std::string& mark);
// Deletes `mark` from the folder at `name` when that folder (reached without a link at the
// name) holds that very mark.
void remove_mark(const std::filesystem::path& name, const std::string& mark);
}  // namespace move_marks

// The file in the move record's folder that lists what moves left behind.
[[nodiscard]] std::filesystem::path move_leftovers_file(const std::filesystem::path& record_file);

// A folder a move left something in, which nothing waits for any more.
struct MoveLeftover {
  std::filesystem::path folder;
  std::string mark;         // the move's mark in it: the only proof that a folder at the name is it
  bool made_by_launcher{};  // the folder goes too once empty (the launcher made it)
  // The folder as the move held it (its file system and its number there): found at the name
  // again without the move's mark, the very folder has lost it, and nothing of the move can ever be
  // proven there. None in an earlier launcher's list.
  std::optional<platform::FolderIdentity> identity;
  friend bool operator==(const MoveLeftover&, const MoveLeftover&) = default;
};

// The list at `file`; empty when there is none or it can't be read (then it is logged).
[[nodiscard]] std::vector<MoveLeftover> load_move_leftovers(const std::filesystem::path& file);
// Writes the list atomically and durably (deletes the file when the list is empty).
[[nodiscard]] std::expected<void, std::error_code> save_move_leftovers(const std::vector<MoveLeftover>& leftovers,
                                                                       const std::filesystem::path& file);
// Adds `leftover` to the list beside the move record `record_file` (once; the oldest goes when the
// list is full). Logged; a failure only loses the later clearing.
void remember_move_leftover(const std::filesystem::path& record_file, const MoveLeftover& leftover);

}  // namespace vantor
