#include "core/install/move.h"

#include <atomic>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/player_texts.h"
#include "core/files/install_state.h"
#include "core/files/signed.h"
#include "core/install/byte_sum.h"
#include "core/install/folder_mark.h"
#include "core/install/folder_texts.h"
#include "core/install/install_folder.h"
#include "core/install/move_files.h"
#include "core/install/move_texts.h"
#include "platform/disk.h"
#include "platform/file_copy.h"
#include "platform/files.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using move_files::Left;

// The parts of a path that name something (no root, no "." and no empty trailing part).
std::vector<fs::path> path_parts(const fs::path& path) {
  std::vector<fs::path> out;
  for (const fs::path& part : path.lexically_normal()) {
    if (part.empty() || part == "." || part == "/") continue;
    out.push_back(part);
  }
  return out;
}

// Whether `inner` is `outer` or lies inside it, by whole path components.
bool is_within(const fs::path& inner, const fs::path& outer) {
  const auto in = path_parts(inner);
  const auto out = path_parts(outer);
  if (in.size() < out.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (in[i] != out[i]) return false;
  }
  return true;
}

// Whether the folder `inner` names is the folder `outer` names or lies inside it, judged on the
// folders themselves: a link on the way counts where it leads.
bool folder_inside(const fs::path& inner, const fs::path& outer) {
  auto identity = platform::folder_identity(outer);
  if (!identity) return false;  // nothing is there, so nothing lies inside it
  auto within = platform::folder_lies_within(inner, *identity);
  return within && *within;
}

void step(const FolderMoveHooks& hooks, MoveStep reached) {
  if (hooks.step) hooks.step(reached);
}

std::expected<platform::HeldFolder, std::string> make_target(const fs::path& target) {
  auto held = platform::make_held_folder(target, platform::FolderAccess::OthersRead);
  if (held) return std::move(*held);
  if (held.error().reason == platform::FolderRefusal::Reason::Unusable) {
    return std::unexpected(folder_not_created_text(held.error().error));
  }
  return std::unexpected(folder_refusal_text(held.error(), FolderUse::Game));
}

bool held_folder_has_entry(const platform::HeldFolder& folder) {
  std::error_code ec;
  fs::directory_iterator listing(folder.path(), ec);
  return ec || folder_has_entry(listing);
}

constexpr std::string_view kNotEmpty = "That folder isn't empty. Pick an empty or new folder.";

// The name a held folder is recorded by: the player's, unless that name is a link, which the
// settle never follows (the player may point it anywhere meanwhile); then where it led.
fs::path recorded_name(const platform::HeldFolder& folder) {
  fs::path name = folder.named();
  if (!name.has_filename()) name = name.parent_path();  // a trailing '/' would follow the link
  auto info = platform::look_at(name);
  if (!info || info->kind != platform::EntryKind::Link) return folder.named();
  std::error_code ec;
  fs::path place = fs::read_symlink(folder.path(), ec);
  return ec || !place.is_absolute() ? folder.named() : place;
}

// Puts `from` into `to`: renamed, or copied beside `to` and renamed into place once it is whole,
// so that no partial copy ever stands at a game's name. Gives what stands at `to` then (its size
// and time as the drive keeps them), or none when the copy was stopped; the error is the
// player's sentence. `renames` goes false once a rename is refused across file systems: every
// other file then goes by copy without asking again. `by_rename` says which way it went.
std::expected<std::optional<platform::EntryInfo>, std::string> carry_file(const FileMover& mover, const fs::path& from,
                                                                          const fs::path& to, const std::string& path,
                                                                          std::uint64_t size,
                                                                          const std::atomic<bool>& stop, bool& renames,
                                                                          bool& by_rename) {
  auto incomplete = [&] {
    return std::unexpected(path + " didn't copy completely. The game is still in the old folder.");
  };
  if (renames) {
    // A rename keeps the length and time, so what stands at `from` is what then stands at `to`;
    // a link at a listed name isn't the game's file, and isn't carried.
    auto source = platform::look_at(from);
    if (!source) return std::unexpected(copy_failed_text(path, source.error()));
    if (source->kind == platform::EntryKind::Link) {
      return std::unexpected(copy_failed_text(path, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    if (source->kind != platform::EntryKind::File || source->size != size) return incomplete();
    const std::error_code refused = mover.rename(from, to);
    if (!refused) {
      by_rename = true;
      return *source;
    }
    if (refused == std::errc::cross_device_link) renames = false;
  }
  const fs::path copy = move_files::copy_in_flight(to);
  auto copied = mover.copy(from, copy, stop);
  if (!copied && copied.error() == std::errc::file_exists) {
    // What a copy cut short left (a cut move's, which its settle didn't reach).
    std::error_code ec;
    fs::remove(copy, ec);
    copied = mover.copy(from, copy, stop);
  }
  if (!copied) {
    if (copied.error() == std::errc::operation_canceled) return std::nullopt;
    return std::unexpected(copy_failed_text(path, copied.error()));
  }
  if (copied->kind != platform::EntryKind::File || copied->size != size) return incomplete();
  std::error_code ec;
  fs::rename(copy, to, ec);  // keeps its size and time
  if (ec) return std::unexpected(copy_failed_text(path, ec));
  return *copied;
}

}  // namespace

FileMover real_file_mover() {
  return {
      .rename =
          [](const fs::path& from, const fs::path& to) {
            std::error_code ec;
            fs::rename(from, to, ec);
            return ec;
          },
      .copy = platform::copy_file_stoppable,
  };
}

std::expected<FolderMoved, std::string> move_install_files(const FolderMove& move) {
  const fs::path& current = move.current;
  const fs::path& target = move.target;
  if (is_within(target, current) || is_within(current, target) || folder_inside(target, current) ||
      folder_inside(current, target)) {
    return std::unexpected("Pick a folder that isn't inside the current one.");
  }
  std::error_code ec;
  if (fs::exists(target, ec) || ec) {
    fs::directory_iterator listing(target, ec);
    if (ec || folder_has_entry(listing)) return std::unexpected(std::string(kNotEmpty));
  }
  const bool made_target = fs::symlink_status(target, ec).type() == fs::file_type::not_found;

  // Both folders are held from here on: every file goes from the one judged to the other.
  auto from = platform::hold_private_folder(current);
  if (!from) {
    if (from.error().reason == platform::FolderRefusal::Reason::Unusable) {
      return FolderMoved{.result = FolderMoveResult::NothingRecorded};
    }
    return std::unexpected(folder_refusal_text(from.error(), FolderUse::Game));
  }
  const InstallState recorded = load_install_state(from->path());
  if (recorded.files.empty()) return FolderMoved{.result = FolderMoveResult::NothingRecorded};
  std::uint64_t need = 0;
  for (const auto& [path, record] : recorded.files) need = saturating_add(need, record.size);

  auto to = make_target(target);
  if (!to) return std::unexpected(to.error());
  if (held_folder_has_entry(*to)) return std::unexpected(std::string(kNotEmpty));  // judged again, as held
  // Held while both folders stand: either may be removed before its changes are synced.
  const platform::HeldFolder from_point = move_files::sync_point_of(*from);
  const platform::HeldFolder to_point = move_files::sync_point_of(*to);

  if (auto free = move.free_space ? move.free_space(target) : std::nullopt) {
    // Renames on one file system need no room; the state file renamed onto itself proves that
    // renaming in the current folder works at all.
    const fs::path state_file = install_state_path(from->path());
    fs::rename(state_file, state_file, ec);
    const bool by_rename = !ec && platform::same_file_system(from->path(), to->path());
    if (!by_rename && *free < saturating_add(need, move.headroom)) {
      if (made_target) (void)move_files::remove_held_folder_if_empty(*to);
      return std::unexpected("Not enough space there: " + size_text(need) + " needed, " + size_text(*free) + " free.");
    }
  }

  MoveRecord record{.phase = MoveRecord::Phase::Starting,
                    .from = recorded_name(*from),
                    .to = recorded_name(*to),
                    .made_target = made_target,
                    .from_identity = move_files::identity_of(*from),
                    .to_identity = move_files::identity_of(*to),
                    .from_mark = new_folder_mark().value_or(""),
                    .to_mark = new_folder_mark().value_or("")};
  if (record.from_mark.empty() || record.to_mark.empty()) {
    if (made_target) (void)move_files::remove_held_folder_if_empty(*to);
    return std::unexpected("The move couldn't be recorded. The game is still in the old folder.");
  }
  if (auto saved = save_move_record(record, move.record); !saved) {
    if (made_target) (void)move_files::remove_held_folder_if_empty(*to);
    return std::unexpected(saved.error());
  }

  log_info("moving the install from " + current.string() + " to " + target.string());
  const FileMover& mover = move.hooks.mover;
  // What reached the new folder goes back, and the record goes once that is on the disk; should
  // anything of the move stay there, the record stays too, for the next start to try again.
  auto fail = [&](std::string text) -> std::expected<FolderMoved, std::string> {
    const Left left = move_files::undo_move(*from, *to, move_files::Proof::ByMark, recorded, made_target, mover);
    move_files::sync_folders(from_point, to_point);
    if (left.any()) {
      log_warn("the failed move to " + target.string() + " left " + std::to_string(left.failed) +
               " files it couldn't put back or delete (" + left.first_error.message() +
               "); the next start tries again");
    } else {
      forget_move_record(move.record);
    }
    return std::unexpected(from->named_in(to->named_in(std::move(text))));
  };
  static const std::atomic<bool> never{false};
  const std::atomic<bool>& stop = move.stop != nullptr ? *move.stop : never;

  // The marks follow the record, which names them before they exist (a cut between leaves a
  // Starting record, whose settle takes away only the move's own records), and reach the disk,
  // with the game's record in the new folder, before the first file moves: that record is how a
  // settle knows the files the move made there.
  for (const auto& [folder, mark] : {std::pair{&*from, &record.from_mark}, std::pair{&*to, &record.to_mark}}) {
    if (auto written = write_folder_mark(folder->path(), kMoveMarkName, *mark); !written) {
      return fail(move_unrecorded_text(written.error()));
    }
  }
  InstallState moved = recorded;
  moved.parts.clear();
  // What the launcher set aside is other users' and stays where it is, in the old folder: the new
  // records say where, until it is dealt with there.
  for (const std::string& place : recorded.set_aside) {
    if (set_aside_out_of_reach(place))
      moved.set_aside_elsewhere.push_back((fs::absolute(current) / fs::path(place)).lexically_normal().string());
  }
  moved.set_aside.clear();
  moved.set_aside_to_tell.clear();
  if (auto saved = save_install_state(moved, to->path()); !saved) return fail(io_error_text(saved.error()));
  copy_kept_file_list(from->path(), to->path());
  move_files::sync_folders(from_point, to_point);
  step(move.hooks, MoveStep::Marked);

  record.phase = MoveRecord::Phase::Moving;
  if (auto saved = save_move_record(record, move.record); !saved) return fail(saved.error());

  // A cancelled update's partial downloads stay behind and go with the old folder: the new
  // folder's state lists none, so the next update there starts them afresh.
  move_files::ListedPlaces old_places(*from, move_files::ListedPlaces::Missing::Stays);
  move_files::ListedPlaces new_places(*to, move_files::ListedPlaces::Missing::Made);
  bool renames = true;
  std::vector<bool> renamed;  // by the files' order: nothing is left at their old places
  renamed.reserve(moved.files.size());
  for (auto& [path, installed] : moved.files) {
    if (stop.load()) return FolderMoved{.result = FolderMoveResult::Stopped};
    auto old_file = old_places.place_of(path);
    if (!old_file) return fail(old_file.error());
    auto new_file = new_places.place_of(path);
    if (!new_file) return fail(new_file.error());
    bool by_rename = false;
    auto carried = carry_file(mover, *old_file, *new_file, path, installed.size, stop, renames, by_rename);
    if (!carried) return fail(carried.error());
    if (!*carried) return FolderMoved{.result = FolderMoveResult::Stopped};
    installed.mtime = (*carried)->mtime;  // as the drive keeps it
    renamed.push_back(by_rename);
    step(move.hooks, MoveStep::FileMoved);
  }

  if (auto saved = save_install_state(moved, to->path()); !saved) return fail(io_error_text(saved.error()));
  // The copies, the renames and the new state must be on the disk before the record says so.
  if (auto synced = to_point.is_open() ? platform::sync_at(to_point) : platform::sync_file_system(to->path());
      !synced) {
    return fail(io_error_text(synced.error()));
  }
  step(move.hooks, MoveStep::TargetRecorded);

  record.phase = MoveRecord::Phase::Moved;
  if (auto saved = save_move_record(record, move.record); !saved) return fail(saved.error());
  step(move.hooks, MoveStep::Committed);

  const auto cleared = move_files::clear_old_folder(*from, *to, recorded, moved, move.stop, move.hooks, &renamed);
  if (!cleared) return FolderMoved{.result = FolderMoveResult::Stopped};
  move_files::sync_folders(from_point, to_point);
  if (cleared->any()) {
    log_warn("the move to " + target.string() + " left " + std::to_string(cleared->failed + cleared->kept) +
             " old files in " + current.string());
    return FolderMoved{.result = FolderMoveResult::LeftBehind};
  }
  const SettleSpeech said{.words = SettleWords::Moved,
                          .phase = MoveRecord::Phase::Moved,
                          .from = record.from,
                          .to = record.to,
                          .old_alone = cleared->alone,
                          .old_others = move_files::others_left(*from, recorded)};
  return FolderMoved{.result = FolderMoveResult::Moved, .text = settle_text(said)};
}

}  // namespace vantor
