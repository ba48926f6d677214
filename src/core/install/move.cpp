#include "core/install/move.h"

#include <atomic>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/atomic_write.h"
#include "base/json.h"
#include "base/log.h"
#include "base/player_texts.h"
#include "base/utf8.h"
#include "core/files/install_state.h"
#include "core/files/signed.h"
#include "core/install/byte_sum.h"
#include "core/install/download.h"
#include "core/install/folder_texts.h"
#include "core/install/install.h"
#include "core/install/install_folder.h"
#include "platform/disk.h"
#include "platform/file_copy.h"
#include "platform/files.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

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

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

void remove_if_empty_folder(const fs::path& folder) {
  std::error_code ignored;
  if (is_real_folder(folder)) fs::remove(folder, ignored);  // refuses a folder that isn't empty
}

bool is_plain_file(const fs::path& path) {
  auto info = platform::look_at(path);
  return info && info->kind == platform::EntryKind::File;
}

void step(const FolderMoveHooks& hooks, MoveStep reached) {
  if (hooks.step) hooks.step(reached);
}

constexpr std::string_view kMovingPhase = "moving";
constexpr std::string_view kMovedPhase = "moved";
// Far more than two paths take.
constexpr std::uint64_t kMaxMoveRecordBytes = 256 * 1024;

std::string encode_move_record(const MoveRecord& record) {
  std::string out = "{\"format\":1,\"phase\":\"";
  out += record.phase == MoveRecord::Phase::Moved ? kMovedPhase : kMovingPhase;
  out += "\",\"from\":";
  json::append_string(out, record.from.string());
  out += ",\"to\":";
  json::append_string(out, record.to.string());
  out += ",\"made_target\":";
  out += record.made_target ? "true" : "false";
  out += '}';
  return out;
}

std::expected<MoveRecord, std::string> decode_move_record(const json::Value& value) {
  json::Record r(value, "MoveRecord");
  (void)r.required<std::uint32_t>("format");
  const auto phase = r.required<std::string>("phase");
  MoveRecord record{.from = r.required<std::string>("from"),
                    .to = r.required<std::string>("to"),
                    .made_target = r.required<bool>("made_target")};
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  if (phase != kMovingPhase && phase != kMovedPhase) return std::unexpected("unknown phase `" + phase + "`");
  if (!record.from.is_absolute() || !record.to.is_absolute()) return std::unexpected("a folder that isn't a full path");
  record.phase = phase == kMovedPhase ? MoveRecord::Phase::Moved : MoveRecord::Phase::Moving;
  return record;
}

// The launcher's own files that an install's `.vantor` holds besides the kept file list: the
// install state, its journal, and what a cut-short atomic write of them left.
bool install_record_name(std::string_view name) {
  for (std::string_view record : {"install.json", "manifest.json", "manifest.json.sig"}) {
    if (name == record) return true;
    const auto stem = atomic_write_temp_stem(name);
    if (!stem) continue;
    for (const std::string& own : atomic_write_temp_stems(record)) {
      if (*stem == own) return true;
    }
  }
  return name.starts_with("started-") && name.ends_with(".log");
}

// Deletes the launcher's records from an install folder that no longer holds the game, then its
// `.vantor` when that is empty.
void remove_install_records(const fs::path& folder) {
  const fs::path records = launcher_folder(folder);
  if (!is_real_folder(records)) return;
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(records, ec), end; !ec && it != end; it.increment(ec)) {
    if (install_record_name(it->path().filename().string())) found.push_back(it->path());
  }
  for (const fs::path& file : found) {
    if (is_plain_file(file)) fs::remove(file, ec);
  }
  remove_if_empty_folder(records);
}

// The held folder, or a closed one when it isn't there (nothing of the move is in it then). A
// folder another user could change is not touched: the WARN line says which.
platform::HeldFolder hold_if_there(const fs::path& folder) {
  auto held = platform::hold_private_folder(folder);
  if (held) return std::move(*held);
  if (held.error().reason != platform::FolderRefusal::Reason::Unusable) {
    log_warn("the move left " + folder.string() + " alone: " + folder_refusal_text(held.error(), FolderUse::Game));
  }
  return {};
}

// Puts a file the move renamed into the new folder back. Where a rename can't (the new folder
// lies on another file system after all), a copy is made beside the old place and renamed into
// it, so that a cut here never leaves a partial copy where the whole file is expected.
void put_back(const fs::path& moved, const fs::path& original, const FileMover& mover) {
  (void)platform::make_folders(original.parent_path(), platform::FolderAccess::OthersRead);
  if (!mover.rename(moved, original)) return;
  fs::path part = original;
  part += ".move-back";
  std::error_code ec;
  fs::remove(part, ec);
  static const std::atomic<bool> never{false};
  if (auto copied = mover.copy(moved, part, never); !copied) {
    log_warn("couldn't put " + moved.string() + " back: " + copied.error().message());
    fs::remove(part, ec);
    return;
  }
  fs::rename(part, original, ec);
  if (ec) {
    log_warn("couldn't put " + moved.string() + " back: " + ec.message());
    fs::remove(part, ec);
    return;
  }
  fs::remove(moved, ec);
}

// Before the commit: every recorded file is whole in the old folder again, and the new one
// holds nothing of the game. Safe to repeat after a cut of its own.
void undo_move(const platform::HeldFolder& from, const platform::HeldFolder& to, const InstallState& recorded,
               const MoveRecord& record, const FileMover& mover) {
  // Without the old folder there is nowhere to undo to: the new one keeps what it holds.
  if (from.is_open() && to.is_open()) {
    for (const auto& [path, installed] : recorded.files) {
      auto original = check_inside_install_folder(from.path(), path);
      auto moved = check_inside_install_folder(to.path(), path);
      if (!original || !moved) continue;
      if (is_plain_file(*moved)) {
        if (is_plain_file(*original)) {
          // A copy: the original never left.
          std::error_code ec;
          fs::remove(*moved, ec);
        } else {
          put_back(*moved, *original, mover);
        }
      }
      // A file not there yet may have its folders made already.
      remove_empty_parents(*moved, to.path());
    }
    remove_install_records(to.path());
  }
  if (record.made_target) remove_if_empty_folder(record.to);
}

// After the commit: what is left of the game in the old folder goes. False when `stop` ended
// it first.
bool clear_old_folder(const platform::HeldFolder& from, const platform::HeldFolder& to, const InstallState& moved,
                      const MoveRecord& record, const std::atomic<bool>* stop, const FolderMoveHooks& hooks) {
  if (from.is_open()) {
    for (const auto& [path, installed] : moved.files) {
      if (stop != nullptr && stop->load()) return false;
      auto original = check_inside_install_folder(from.path(), path);
      if (!original) continue;
      if (is_plain_file(*original)) {
        // Only a file whose copy is in place goes; after the commit every copy is.
        if (!to.is_open()) continue;
        auto copy = check_inside_install_folder(to.path(), path);
        if (!copy || !is_plain_file(*copy)) continue;
        std::error_code ec;
        fs::remove(*original, ec);
      }
      remove_empty_parents(*original, from.path());
      step(hooks, MoveStep::OldFileCleared);
    }
    remove_install_records(from.path());
  }
  remove_if_empty_folder(record.from);
  return true;
}

std::expected<platform::HeldFolder, std::string> make_target(const fs::path& target) {
  auto held = platform::make_held_folder(target, platform::FolderAccess::OthersRead);
  if (held) return std::move(*held);
  if (held.error().reason == platform::FolderRefusal::Reason::Unusable) {
    return std::unexpected(folder_not_created_text(held.error().error));
  }
  const std::string text = folder_refusal_text(held.error(), FolderUse::Game);
  log_warn("the move's folder was refused: " + text);
  return std::unexpected(text);
}

bool held_folder_has_entry(const platform::HeldFolder& folder) {
  std::error_code ec;
  fs::directory_iterator listing(folder.path(), ec);
  return ec || folder_has_entry(listing);
}

constexpr std::string_view kNotEmpty = "That folder isn't empty. Pick an empty or new folder.";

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

std::expected<void, std::string> save_move_record(const MoveRecord& record, const fs::path& file) {
  auto failed = [](const std::error_code& err) {
    return std::unexpected("The move couldn't be recorded (" + err.message() +
                           "). The game is still in the old folder.");
  };
  if (!is_valid_utf8(record.from.string()) || !is_valid_utf8(record.to.string())) {
    return failed(std::make_error_code(std::errc::illegal_byte_sequence));
  }
  if (auto written = write_file_atomically(file, encode_move_record(record)); !written) return failed(written.error());
  // The record's new name must reach the disk before any file moves on the strength of it.
  if (auto synced = platform::sync_file_system(file.parent_path()); !synced) return failed(synced.error());
  return {};
}

std::optional<MoveRecord> load_move_record(const fs::path& file) {
  auto bytes = platform::read_whole_file(file, kMaxMoveRecordBytes);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    log_warn("the move record can't be read (" + bytes.error().message() + "); deleted");
    forget_move_record(file);
    return std::nullopt;
  }
  auto record = json::read<MoveRecord>(*bytes, decode_move_record);
  if (!record) {
    log_warn("the move record is unreadable (" + record.error() + "); deleted");
    forget_move_record(file);
    return std::nullopt;
  }
  return std::move(*record);
}

void forget_move_record(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

std::expected<FolderMoveResult, std::string> move_install_files(const FolderMove& move) {
  const fs::path& current = move.current;
  const fs::path& target = move.target;
  if (is_within(target, current) || is_within(current, target)) {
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
    if (from.error().reason == platform::FolderRefusal::Reason::Unusable) return FolderMoveResult::NothingRecorded;
    return std::unexpected(folder_refusal_text(from.error(), FolderUse::Game));
  }
  const InstallState recorded = load_install_state(from->path());
  if (recorded.files.empty()) return FolderMoveResult::NothingRecorded;
  std::uint64_t need = 0;
  for (const auto& [path, record] : recorded.files) need = saturating_add(need, record.size);

  auto to = make_target(target);
  if (!to) return std::unexpected(to.error());
  if (held_folder_has_entry(*to)) return std::unexpected(std::string(kNotEmpty));  // judged again, as held

  if (auto free = move.free_space ? move.free_space(target) : std::nullopt) {
    // Renames on one file system need no room; the state file renamed onto itself proves that
    // renaming in the current folder works at all.
    const fs::path state_file = install_state_path(from->path());
    fs::rename(state_file, state_file, ec);
    const bool by_rename = !ec && platform::same_file_system(from->path(), to->path());
    if (!by_rename && *free < saturating_add(need, move.headroom)) {
      if (made_target) remove_if_empty_folder(target);
      return std::unexpected("Not enough space there: " + size_text(need) + " needed, " + size_text(*free) + " free.");
    }
  }

  MoveRecord record{.phase = MoveRecord::Phase::Moving, .from = current, .to = target, .made_target = made_target};
  if (auto saved = save_move_record(record, move.record); !saved) {
    if (made_target) remove_if_empty_folder(target);
    return std::unexpected(saved.error());
  }

  log_info("moving the install from " + current.string() + " to " + target.string());
  const FileMover& mover = move.hooks.mover;
  auto fail = [&](std::string text) -> std::expected<FolderMoveResult, std::string> {
    undo_move(*from, *to, recorded, record, mover);
    forget_move_record(move.record);
    return std::unexpected(std::move(text));
  };
  static const std::atomic<bool> never{false};
  const std::atomic<bool>& stop = move.stop != nullptr ? *move.stop : never;

  InstallState moved = recorded;
  for (auto& [path, installed] : moved.files) {
    if (stop.load()) return FolderMoveResult::Stopped;
    auto old_file = check_inside_install_folder(from->path(), path);
    if (!old_file) return fail(old_file.error());
    auto new_file = check_inside_install_folder(to->path(), path);
    if (!new_file) return fail(new_file.error());
    if (auto made = platform::make_folders(new_file->parent_path(), platform::FolderAccess::OthersRead); !made) {
      return fail(io_error_text(made.error()));
    }

    if (mover.rename(*old_file, *new_file)) {
      if (auto copied = mover.copy(*old_file, *new_file, stop); !copied) {
        if (copied.error() == std::errc::operation_canceled) return FolderMoveResult::Stopped;
        return fail(copy_failed_text(path, copied.error()));
      }
    }

    if (auto info = platform::look_at(*new_file)) {
      if (info->size != installed.size) {
        return fail(path + " didn't copy completely. The game is still in the old folder.");
      }
      installed.mtime = info->mtime;
    }
    step(move.hooks, MoveStep::FileMoved);
  }

  if (auto saved = save_install_state(moved, to->path()); !saved) return fail(io_error_text(saved.error()));
  copy_kept_file_list(from->path(), to->path());
  // The copies, the renames and the new state must be on the disk before the record says so.
  if (auto synced = platform::sync_file_system(to->path()); !synced) return fail(io_error_text(synced.error()));
  step(move.hooks, MoveStep::TargetRecorded);

  record.phase = MoveRecord::Phase::Moved;
  if (auto saved = save_move_record(record, move.record); !saved) return fail(saved.error());
  step(move.hooks, MoveStep::Committed);

  if (!clear_old_folder(*from, *to, moved, record, move.stop, move.hooks)) return FolderMoveResult::Stopped;
  return FolderMoveResult::Moved;
}

std::optional<SettledMove> settle_folder_move(const fs::path& file) {
  std::optional<MoveRecord> record = load_move_record(file);
  if (!record) return std::nullopt;
  const platform::HeldFolder from = hold_if_there(record->from);
  const platform::HeldFolder to = hold_if_there(record->to);

  // After the commit the new folder's state lists the whole game; should it have gone missing
  // since, the old folder's files (if any are left) are the game.
  if (record->phase == MoveRecord::Phase::Moved && to.is_open()) {
    const InstallState moved = load_install_state(to.path());
    if (!moved.files.empty()) {
      clear_old_folder(from, to, moved, *record, nullptr, {});
      log_info("the move to " + record->to.string() + " that was cut short is finished");
      return SettledMove{.record = std::move(*record), .finished = true};
    }
  }
  const InstallState recorded = from.is_open() ? load_install_state(from.path()) : InstallState{};
  undo_move(from, to, recorded, *record, real_file_mover());
  log_info("the move to " + record->to.string() + " that was cut short is undone");
  return SettledMove{.record = std::move(*record), .finished = false};
}

std::string settled_move_text(const SettledMove& settled) {
  if (settled.finished) return "The game was moved to " + settled.record.to.string() + ".";
  return "The move to " + settled.record.to.string() + " was undone.";
}

std::uint64_t clear_cache_files(const LauncherDirs& dirs, const fs::path& install_folder) {
  std::error_code ec;
  fs::remove(dirs.cache_file(), ec);

  std::uint64_t freed = 0;
  if (is_real_folder(dirs.temp_dir())) {
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dirs.temp_dir(), ec), end; !ec && it != end; it.increment(ec)) {
      entries.push_back(it->path());
    }
    for (const fs::path& entry : entries) {
      auto info = platform::look_at(entry);
      if (!info || info->kind == platform::EntryKind::Folder) continue;  // sub-folders stay
      std::error_code remove_ec;
      if (fs::remove(entry, remove_ec)) freed = saturating_add(freed, info->size);
    }
  }

  InstallState state = load_install_state(install_folder);
  if (state.parts.empty()) return freed;
  for (const std::string& path : state.parts) {
    auto destination = check_inside_install_folder(install_folder, path);
    if (!destination) continue;
    auto part = platform::look_at(part_path(*destination));
    remove_part_files(*destination);
    if (part && part->kind == platform::EntryKind::File && !platform::look_at(part_path(*destination))) {
      freed = saturating_add(freed, part->size);
    }
  }
  if (is_real_folder(launcher_folder(install_folder))) {
    state.parts.clear();
    (void)save_install_state(state, install_folder);  // a failure only keeps the old list
  }
  return freed;
}

std::string cache_cleared_text(std::uint64_t freed) {
  return "Cache cleared \u00b7 " + size_text(freed) + " freed";
}

}  // namespace vantor
