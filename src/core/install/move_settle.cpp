// The settle of a move cut short, in three steps: each recorded folder is classed as it is found
// now, the table (`move_table.h`) decides, and the decision is carried out on the folders proven
// the move's; then the same for the player's way out of a wait, and the clearing of the folders
// moves left behind.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "core/files/install_state.h"
#include "core/install/install_folder.h"
#include "core/install/move.h"
#include "core/install/move_files.h"
#include "core/install/move_table.h"
#include "core/install/move_texts.h"
#include "platform/files.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using C = FolderClass;
using move_files::Left;

// One of the move's folders as the settle finds it at its recorded name.
struct FoundFolder {
  C kind = C::Missing;
  platform::HeldFolder held;        // open: a private folder is at the name (Proven, Unproven and their bare kinds)
  platform::HeldFolder sync_point;  // where its changes are synced, held with it (`sync_point_of`)
  InstallState state;               // its install state, when held
  platform::FolderRefusal refusal;  // Refused: why
  // Different, Link: what stands at the name lies on the drive the record names for it.
  bool on_its_drive = false;
};

// Whether `folder` lies on the drive of the folder identity a move recorded: the drive is
// connected, whatever stands at the folder's name now.
bool on_recorded_drive(const fs::path& folder, const std::optional<platform::FolderIdentity>& recorded) {
  if (!recorded) return false;
  const auto identity = platform::folder_identity(folder);
  return identity && identity->device == recorded->device;
}

bool is_held(C c) {
  return c == C::Proven || c == C::ProvenBare || c == C::Unproven || c == C::UnprovenBare;
}

bool proven(C c) {
  return c == C::Proven || c == C::ProvenBare;
}

// Whether `name` could ever be an install folder: a full path to a folder below the root.
bool can_be_game_folder(const fs::path& name) {
  if (!name.is_absolute() || !name.has_relative_path()) return false;
  for (const fs::path& part : name) {
    if (part == "..") return false;
  }
  return true;
}

FoundFolder find_folder(const MoveRecord& record, MoveSide side) {
  if (record.given_up(side)) return {.kind = C::GivenUp};
  const fs::path& name = record.folder(side);
  if (!can_be_game_folder(name)) return {.kind = C::Impossible};
  auto held = platform::hold_same_folder(name, nullptr);
  if (!held) {
    using Reason = platform::FolderNotHeld::Reason;
    const platform::FolderNotHeld& why = held.error();
    switch (why.reason) {
      case Reason::Missing:
        // Its drive's folder (or another above it) is gone too, or only the folder itself.
        return {.kind = platform::folder_identity(name.parent_path()) ? C::Missing : C::Unreachable};
      case Reason::Link:
        // The link lies in the folder that holds the name.
        return {.kind = C::Link, .on_its_drive = on_recorded_drive(name.parent_path(), record.identity(side))};
      case Reason::Different:
        return {.kind = C::File};  // a held name is never followed, so only no folder is different here
      case Reason::Unreachable:
        break;
    }
    if (why.refusal.reason != platform::FolderRefusal::Reason::Unusable) {
      return {.kind = C::Refused, .refusal = why.refusal};
    }
    if (why.refusal.error == std::errc::invalid_argument) return {.kind = C::Impossible};
    log_warn("the move's folder " + name.string() + " can't be reached: " + why.refusal.error.message());
    return {.kind = C::Unreachable};
  }
  const std::string& mark = record.mark(side);
  const auto identity = move_files::identity_of(*held);
  const bool same_numbers = identity && record.identity(side) && *identity == *record.identity(side);
  if (!mark.empty() && !move_marks::holds_mark(*held, mark)) {
    if (same_numbers) {
      log_warn("the folder at " + name.string() +
               " has the numbers the move recorded, but not its mark: not the move's");
    }
    return {.kind = C::Different, .on_its_drive = on_recorded_drive(held->path(), record.identity(side))};
  }
  if (!mark.empty() && !same_numbers) {
    log_info("the move's folder " + name.string() + " holds the move's mark under other numbers");
  }
  InstallState state = load_install_state(held->path());
  const bool bare = state.files.empty();
  const C kind = mark.empty() ? (bare ? C::UnprovenBare : C::Unproven) : (bare ? C::ProvenBare : C::Proven);
  platform::HeldFolder sync_point = move_files::sync_point_of(*held);
  return {.kind = kind, .held = std::move(*held), .sync_point = std::move(sync_point), .state = std::move(state)};
}

SettledMove::WaitReason wait_reason(C c) {
  switch (c) {
    case C::Missing:
      return SettledMove::WaitReason::Missing;
    case C::Refused:
      return SettledMove::WaitReason::Refused;
    case C::Different:
      return SettledMove::WaitReason::Different;
    case C::Link:
      return SettledMove::WaitReason::Link;
    default:
      break;
  }
  return SettledMove::WaitReason::Unreachable;
}

MoveSide side_of(CellFolder folder) {
  return folder == CellFolder::Old ? MoveSide::From : MoveSide::To;
}

void remember(const fs::path& record_file, const MoveRecord& record, MoveSide side) {
  remember_move_leftover(record_file, {.folder = record.folder(side),
                                       .mark = record.mark(side),
                                       .made_by_launcher = side == MoveSide::From || record.made_target,
                                       .identity = record.identity(side)});
}

// Notes what a step left in a folder into the answer's sentence.
void note_left(SettleSpeech& speech, MoveSide side, const Left& left) {
  if (!left.any()) return;
  speech.left_in = side;
  speech.left_failed = left.failed;
  speech.left_error = left.first_error;
  speech.left_kept = left.kept;
}

}  // namespace

std::optional<SettledMove> settle_folder_move(const fs::path& file) {
  std::optional<MoveRecord> loaded = load_move_record(file);
  if (!loaded) return std::nullopt;
  const MoveRecord& record = *loaded;
  const FoundFolder old_folder = find_folder(record, MoveSide::From);
  const FoundFolder new_folder = find_folder(record, MoveSide::To);
  const SettleCell cell = decide_settle(record.phase, old_folder.kind, new_folder.kind);
  log_info("settling the move to " + record.to.string() + " (" + std::string(move_phase_name(record.phase)) +
           "): the old folder is " + std::string(folder_class_name(old_folder.kind)) + ", the new one " +
           std::string(folder_class_name(new_folder.kind)) + ": " + std::string(settle_action_name(cell.action)));

  SettleSpeech speech{.words = cell.words,
                      .phase = record.phase,
                      .from = record.from,
                      .to = record.to,
                      .old_class = old_folder.kind,
                      .new_class = new_folder.kind,
                      .old_refusal = old_folder.refusal,
                      .new_refusal = new_folder.refusal,
                      .old_on_its_drive = old_folder.on_its_drive,
                      .new_on_its_drive = new_folder.on_its_drive};
  SettledMove out{.record = record};
  CellFolder game = cell.game;
  CellFolder waits = cell.waits;
  CellFolder remembered = cell.remember;
  bool acted = true;

  switch (cell.action) {
    case SettleAction::Abandon: {
      out.outcome = SettledMove::Outcome::Undone;
      if (proven(new_folder.kind)) {
        Left left;
        move_files::remove_install_records(new_folder.held, left);
        if (!left.any() && record.made_target) (void)move_files::remove_held_folder_if_empty(new_folder.held);
        note_left(speech, MoveSide::To, left);
      }
      break;
    }
    case SettleAction::Undo: {
      out.outcome = SettledMove::Outcome::Undone;
      if (is_held(new_folder.kind)) {
        const auto proof = proven(new_folder.kind) ? move_files::Proof::ByMark : move_files::Proof::Unproven;
        const Left left = move_files::undo_move(old_folder.held, new_folder.held, proof, old_folder.state,
                                                record.made_target, real_file_mover());
        speech.new_alone = left.alone;
        note_left(speech, MoveSide::To, left);
      }
      out.missing = move_files::count_missing(old_folder.held, old_folder.state);
      break;
    }
    case SettleAction::UndoIfWhole:
    case SettleAction::WaitPlayingOldIfWhole: {
      const std::size_t missing = move_files::count_missing(old_folder.held, old_folder.state);
      if (cell.action == SettleAction::UndoIfWhole && missing == 0) {
        out.outcome = SettledMove::Outcome::Undone;
        waits = CellFolder::None;
        break;
      }
      // Part of the game is in the new folder, or the drive that holds it may merely be out: the
      // player connects it, or gives it up.
      out.outcome = SettledMove::Outcome::Waiting;
      speech.words = SettleWords::WaitsForNew;
      speech.missing = missing;
      if (missing > 0) game = CellFolder::None;
      remembered = CellFolder::None;
      acted = false;
      break;
    }
    case SettleAction::Finish: {
      out.outcome = SettledMove::Outcome::Finished;
      if (proven(old_folder.kind)) {
        // Without its own record the old folder's files can't be told from anyone else's: they stay.
        const std::size_t unknown =
            old_folder.kind == C::ProvenBare ? move_files::count_present(old_folder.held, new_folder.state) : 0;
        const auto left = move_files::clear_old_folder(old_folder.held, new_folder.held, old_folder.state,
                                                       new_folder.state, nullptr, {});
        speech.old_alone = left->alone + unknown;
        note_left(speech, MoveSide::From, *left);
        if (!left->any() && old_folder.kind == C::Proven) {
          speech.old_others = move_files::others_left(old_folder.held, old_folder.state);
        }
      } else if (is_held(old_folder.kind)) {
        speech.old_alone = move_files::count_present(old_folder.held, new_folder.state);
      }
      out.missing = move_files::count_missing(new_folder.held, new_folder.state);
      break;
    }
    case SettleAction::Adopt: {
      out.outcome = SettledMove::Outcome::Finished;
      out.missing = proven(new_folder.kind) ? move_files::take_over_new_folder(new_folder.held)
                                            : move_files::count_missing(new_folder.held, new_folder.state);
      break;
    }
    case SettleAction::Wait: {
      out.outcome = SettledMove::Outcome::Waiting;
      acted = false;
      if (cell.words == SettleWords::WaitsForNew && is_held(old_folder.kind)) {
        speech.missing = move_files::count_missing(old_folder.held, old_folder.state);
      } else if (cell.words == SettleWords::MovedOldWaits) {
        speech.missing = move_files::count_missing(new_folder.held, new_folder.state);
      }
      break;
    }
    case SettleAction::Drop: {
      out.outcome = SettledMove::Outcome::Dropped;
      acted = false;
      break;
    }
  }

  if (out.outcome != SettledMove::Outcome::Waiting && out.outcome != SettledMove::Outcome::Dropped) {
    speech.missing = out.missing;
  }
  if (remembered != CellFolder::None) remember(file, record, side_of(remembered));
  if (acted) move_files::sync_folders(old_folder.sync_point, new_folder.sync_point);
  std::optional<MoveSide> waited;
  if (speech.left_in) {
    // Something of the move is still there: the record stays until a later start clears it.
    out.outcome = SettledMove::Outcome::Waiting;
    out.why = SettledMove::WaitReason::LeftBehind;
    waited = speech.left_in;
  } else if (out.outcome == SettledMove::Outcome::Waiting) {
    out.why = wait_reason(waits == CellFolder::Old ? old_folder.kind : new_folder.kind);
    waited = side_of(waits);
  }
  if (waited) {
    out.waits_for = record.folder(*waited);
    // The way out, as the table settles it once the player gives that folder up.
    const SettleCell given_up = decide_settle(record.phase, *waited == MoveSide::From ? C::GivenUp : old_folder.kind,
                                              *waited == MoveSide::To ? C::GivenUp : new_folder.kind);
    if (given_up.game != CellFolder::None) out.game_if_given_up = record.folder(side_of(given_up.game));
    out.cleared_if_back = !record.mark(*waited).empty();
  }
  if (game != CellFolder::None) out.game = record.folder(side_of(game));
  if (out.outcome == SettledMove::Outcome::Waiting && !out.game.empty() && !speech.left_in) {
    out.missing = speech.missing;  // in the folder it plays from meanwhile
  }
  out.text = settle_text(speech);
  if (out.outcome == SettledMove::Outcome::Dropped) forget_move_record(file);
  log_info(out.outcome == SettledMove::Outcome::Waiting
               ? "the move to " + record.to.string() + " that was cut short waits: " + out.text
               : out.text);
  return out;
}

std::optional<SettledMove> give_up_waited_folder(const fs::path& record_file) {
  std::optional<SettledMove> settled = settle_folder_move(record_file);
  if (!settled || settled->outcome != SettledMove::Outcome::Waiting) return settled;
  MoveRecord record = settled->record;
  const MoveSide side = settled->waits_for == record.to ? MoveSide::To : MoveSide::From;
  // Remembered before the record lets go of it: a cut between leaves a record that still waits,
  // and a listed folder that a record names is never cleared through the list.
  remember(record_file, record, side);
  (side == MoveSide::From ? record.from_given_up : record.to_given_up) = true;
  if (auto saved = save_move_record(record, record_file); !saved) {
    settled->text = saved.error();
    return settled;
  }
  log_info("the player gave up " + record.folder(side).string() + ", which the move to " + record.to.string() +
           " waited for");
  return settle_folder_move(record_file);
}

void clear_move_leftovers(const fs::path& record_file, const fs::path& install_folder) {
  const fs::path file = move_leftovers_file(record_file);
  std::vector<MoveLeftover> leftovers = load_move_leftovers(file);
  if (leftovers.empty()) return;
  const std::optional<MoveRecord> active = load_move_record(record_file);
  const auto install_identity = platform::folder_identity(install_folder);
  std::vector<MoveLeftover> kept;
  for (MoveLeftover& leftover : leftovers) {
    // A folder the move under way names is that move's to settle.
    if (active && (leftover.mark == active->from_mark || leftover.mark == active->to_mark)) {
      kept.push_back(std::move(leftover));
      continue;
    }
    auto held = platform::hold_same_folder(leftover.folder, nullptr);
    if (!held) {
      kept.push_back(std::move(leftover));  // not back yet: a drive that isn't connected may bring it
      continue;
    }
    const auto identity = move_files::identity_of(*held);
    if (!move_marks::holds_mark(*held, leftover.mark)) {
      // The very folder the move held, on its drive, without the move's mark: the mark went with
      // whatever else took it (the player's hand, a cleaning tool), and no later start could prove
      // anything there the move's. Another folder at the name (an empty mount point, another drive)
      // may still give way to the one that holds the mark.
      if (identity && leftover.identity && *identity == *leftover.identity) {
        log_info("the folder " + leftover.folder.string() +
                 " no longer holds the mark of the move that left something there: nothing of that move is left "
                 "to clear, and the launcher forgets it");
        continue;
      }
      kept.push_back(std::move(leftover));  // not provable yet
      continue;
    }
    if (leftover.folder == install_folder || (identity && install_identity && *identity == *install_identity)) {
      log_info("the launcher points at " + leftover.folder.string() + " again: what a move left there stays");
      continue;
    }
    const platform::HeldFolder sync_point = move_files::sync_point_of(*held);
    const Left left = move_files::clear_move_folder(*held, leftover.made_by_launcher);
    move_files::sync_folders(sync_point, {});
    if (left.any()) {
      log_warn("what a move left in " + leftover.folder.string() + " couldn't all be deleted (" +
               std::to_string(left.failed) + " files: " + left.first_error.message() + "); a later start tries again");
      kept.push_back(std::move(leftover));
      continue;
    }
    log_info("cleared what a move left in " + leftover.folder.string() +
             (left.alone > 0 ? " (" + std::to_string(left.alone) + " files that aren't the move's left alone)" : ""));
  }
  if (kept.size() == leftovers.size()) return;
  if (auto saved = save_move_leftovers(kept, file); !saved) {
    log_warn("couldn't save the list of folders moves left: " + saved.error().message());
  }
}

}  // namespace vantor
