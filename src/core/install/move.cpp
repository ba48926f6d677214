#include "core/install/move.h"

#include <array>
#include <atomic>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/atomic_write.h"
#include "base/hex.h"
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
#include "core/install/known_game_folder.h"
#include "platform/disk.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/random.h"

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

void append_identity(std::string& out, std::string_view name, const std::optional<platform::FolderIdentity>& id) {
  if (!id) return;
  out += ",\"";
  out += name;
  out += "_device\":" + std::to_string(id->device) + ",\"";
  out += name;
  out += "_inode\":" + std::to_string(id->inode);
}

// Format 2 adds the folders' identities, and then their marks; a record of format 1 (an earlier launcher's) has none.
std::string encode_move_record(const MoveRecord& record) {
  const bool identified = record.from_identity || record.to_identity;
  std::string out = identified ? "{\"format\":2,\"phase\":\"" : "{\"format\":1,\"phase\":\"";
  out += record.phase == MoveRecord::Phase::Moved ? kMovedPhase : kMovingPhase;
  out += "\",\"from\":";
  json::append_string(out, record.from.string());
  out += ",\"to\":";
  json::append_string(out, record.to.string());
  out += ",\"made_target\":";
  out += record.made_target ? "true" : "false";
  append_identity(out, "from", record.from_identity);
  append_identity(out, "to", record.to_identity);
  for (const auto& [name, mark] : {std::pair{"from_mark", &record.from_mark}, std::pair{"to_mark", &record.to_mark}}) {
    if (mark->empty()) continue;
    out += ",\"";
    out += name;
    out += "\":";
    json::append_string(out, *mark);
  }
  out += '}';
  return out;
}

std::optional<platform::FolderIdentity> read_identity(json::Record& r, const std::string& name) {
  const auto device = r.optional<std::optional<std::uint64_t>>(name + "_device");
  const auto inode = r.optional<std::optional<std::uint64_t>>(name + "_inode");
  if (!device && !inode) return std::nullopt;
  if (!device || !inode) {
    r.fail("half an identity for `" + name + "`");
    return std::nullopt;
  }
  return platform::FolderIdentity{.device = *device, .inode = *inode};
}

// The length of a move's mark: 128 random bits, as hex.
constexpr std::size_t kMarkLength = 32;

std::string read_mark(json::Record& r, const std::string& name) {
  std::string mark = r.optional<std::optional<std::string>>(name).value_or("");
  if (!mark.empty() && (mark.size() != kMarkLength || !parse_hex(mark))) r.fail("a malformed `" + name + "`");
  return mark;
}

std::expected<MoveRecord, std::string> decode_move_record(const json::Value& value) {
  json::Record r(value, "MoveRecord");
  (void)r.required<std::uint32_t>("format");
  const auto phase = r.required<std::string>("phase");
  MoveRecord record{.from = r.required<std::string>("from"),
                    .to = r.required<std::string>("to"),
                    .made_target = r.required<bool>("made_target"),
                    .from_identity = read_identity(r, "from"),
                    .to_identity = read_identity(r, "to"),
                    .from_mark = read_mark(r, "from_mark"),
                    .to_mark = read_mark(r, "to_mark")};
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  if (phase != kMovingPhase && phase != kMovedPhase) return std::unexpected("unknown phase `" + phase + "`");
  if (!record.from.is_absolute() || !record.to.is_absolute()) return std::unexpected("a folder that isn't a full path");
  record.phase = phase == kMovedPhase ? MoveRecord::Phase::Moved : MoveRecord::Phase::Moving;
  return record;
}

// The launcher's own files that an install's `.vantor` holds besides the kept file list: the
// install state, its journal, a move's mark, and what a cut-short atomic write of them left.
bool install_record_name(std::string_view name) {
  for (const std::string_view record : std::initializer_list<std::string_view>{
           "install.json", "manifest.json", "manifest.json.sig", "move-mark", kGameMarkName}) {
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

constexpr std::string_view kMarkName = "move-mark";

fs::path mark_path(const platform::HeldFolder& folder) {
  return launcher_folder(folder.path()) / kMarkName;
}

// A fresh mark for one of the move's folders, or none when the system gives no random bytes.
std::optional<std::string> new_mark() {
  std::array<std::uint8_t, kMarkLength / 2> bytes{};
  if (!platform::system_random(std::as_writable_bytes(std::span(bytes)))) return std::nullopt;
  return to_hex(bytes);
}

// Whether `folder` holds `mark` (never empty) in its launcher folder, reached without a link.
bool holds_mark(const platform::HeldFolder& folder, const std::string& mark) {
  if (mark.empty()) return false;
  const auto records = platform::look_at(launcher_folder(folder.path()));
  if (!records || records->kind != platform::EntryKind::Folder || !is_plain_file(mark_path(folder))) return false;
  auto held = platform::read_whole_file(mark_path(folder), kMarkLength);
  return held && *held == mark;
}

// One of the move's folders, as the settle finds it at its recorded name.
struct MoveFolder {
  platform::HeldFolder held;  // open: a private folder is at the name (and is the move's, if proven)
  // Its identity is the one the move recorded. A record of an earlier launcher holds none, so
  // its folders can't be proven: the settle then deletes nothing in them.
  bool proven = false;
  platform::FolderNotHeld::Reason why = platform::FolderNotHeld::Reason::Missing;  // when not held
};

MoveFolder find_move_folder(const fs::path& name, const std::optional<platform::FolderIdentity>& identity,
                            const std::string& mark) {
  auto held = platform::hold_same_folder(name, identity ? &*identity : nullptr);
  if (held) return {.held = std::move(*held), .proven = identity.has_value()};
  const platform::FolderNotHeld& not_held = held.error();
  if (not_held.reason == platform::FolderNotHeld::Reason::Different && !mark.empty()) {
    // exFAT and FAT drives number their folders afresh at each mount, and a drive plugged back
    // may get another device number: a folder whose identity changed is still the move's when it
    // holds the mark the move left in it, which no other folder can (128 random bits).
    if (auto any = platform::hold_same_folder(name, nullptr); any && holds_mark(*any, mark)) {
      log_info("the move's folder " + name.string() + " holds the move's mark under another identity");
      return {.held = std::move(*any), .proven = true};
    }
  }
  if (not_held.reason == platform::FolderNotHeld::Reason::Unreachable) {
    log_warn("the move's folder " + name.string() +
             " can't be reached: " + folder_refusal_text(not_held.refusal, FolderUse::Game));
  } else if (not_held.reason != platform::FolderNotHeld::Reason::Missing) {
    log_warn("the move's folder " + name.string() + " isn't the one it held (a different folder or a link)");
  }
  return {.why = not_held.reason};
}

std::optional<platform::FolderIdentity> identity_of(const platform::HeldFolder& folder) {
  auto identity = platform::folder_identity(folder.path());
  if (!identity) return std::nullopt;
  return *identity;
}

// Removes the held folder by the name it was held by, when that name still leads to it (never
// through a link put there since) and it is empty.
void remove_held_folder_if_empty(const platform::HeldFolder& folder) {
  const auto identity = identity_of(folder);
  if (!identity || !platform::hold_same_folder(folder.named(), &*identity)) return;
  std::error_code ignored;
  fs::remove(folder.named(), ignored);  // refuses a folder that isn't empty
}

// The file at listed `path` in `folder` when it is a plain file (reached without a link).
std::optional<platform::EntryInfo> plain_file_in(const platform::HeldFolder& folder, const std::string& path) {
  auto file = check_inside_install_folder(folder.path(), path);
  if (!file) return std::nullopt;
  auto info = platform::look_at(*file);
  if (!info || info->kind != platform::EntryKind::File) return std::nullopt;
  return *info;
}

bool whole_in(const platform::HeldFolder& folder, const std::string& path, const Installed& installed) {
  const auto info = plain_file_in(folder, path);
  return info && info->size == installed.size;
}

// How many of the state's files aren't whole in `folder`.
std::size_t count_missing(const platform::HeldFolder& folder, const InstallState& state) {
  std::size_t missing = 0;
  for (const auto& [path, installed] : state.files) {
    if (!whole_in(folder, path, installed)) ++missing;
  }
  return missing;
}

// How many of the state's files are in `folder` at all.
std::size_t count_present(const platform::HeldFolder& folder, const InstallState& state) {
  std::size_t present = 0;
  for (const auto& [path, installed] : state.files) {
    if (plain_file_in(folder, path)) ++present;
  }
  return present;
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
//
// With `to` unproven (a record of an earlier launcher, which held no identities) the folder at
// its name may be the player's: nothing there is deleted, and only a file with the very size and
// time the old folder's state records for it (which the quick check takes as proof of its
// content, and which a rename keeps) is taken back, where the old folder lacks it. Nothing can
// be lost that way: the file goes where the game expects that very content.
void undo_move(const platform::HeldFolder& from, const platform::HeldFolder& to, bool to_proven,
               const InstallState& recorded, const MoveRecord& record, const FileMover& mover) {
  for (const auto& [path, installed] : recorded.files) {
    auto original = check_inside_install_folder(from.path(), path);
    auto moved = check_inside_install_folder(to.path(), path);
    if (!original || !moved) continue;
    if (const auto info = plain_file_in(to, path)) {
      if (is_plain_file(*original)) {
        // A copy (or part of one): the original never left.
        std::error_code ec;
        if (to_proven) fs::remove(*moved, ec);
      } else if (info->size == installed.size && (to_proven || info->mtime == installed.mtime)) {
        put_back(*moved, *original, mover);
      }
    }
    // A file not there yet may have its folders made already.
    if (to_proven) remove_empty_parents(*moved, to.path());
  }
  if (!to_proven) return;
  remove_install_records(to.path());
  if (record.made_target) remove_held_folder_if_empty(to);
}

// After the commit: what is left of the game in the old folder goes, and with it the partial
// downloads `parts` that a cancelled update left there (the new folder's state lists none). Only
// a file whose copy is whole in the new folder is deleted. False when `stop` ended it first.
bool clear_old_folder(const platform::HeldFolder& from, const platform::HeldFolder& to, const InstallState& moved,
                      const std::set<std::string>& parts, const std::atomic<bool>* stop, const FolderMoveHooks& hooks) {
  for (const auto& [path, installed] : moved.files) {
    if (stop != nullptr && stop->load()) return false;
    auto original = check_inside_install_folder(from.path(), path);
    if (!original) continue;
    if (is_plain_file(*original) && whole_in(to, path, installed)) {
      std::error_code ec;
      fs::remove(*original, ec);
    }
    remove_empty_parents(*original, from.path());
    step(hooks, MoveStep::OldFileCleared);
  }
  for (const std::string& path : parts) {
    auto destination = check_inside_install_folder(from.path(), path);
    if (!destination) continue;
    remove_part_files(*destination);
    remove_empty_parents(*destination, from.path());
  }
  remove_install_records(from.path());
  remove_held_folder_if_empty(from);
  return true;
}

// Makes what the settle renamed and deleted durable before its record may go: a power cut must
// not keep the record's deletion and lose the work (the launcher's home and the game may lie on
// different disks).
void sync_folders(const platform::HeldFolder& a, const platform::HeldFolder& b) {
  for (const platform::HeldFolder* folder : {&a, &b}) {
    if (!folder->is_open()) continue;
    if (auto synced = platform::sync_file_system(folder->path()); !synced) {
      log_warn("couldn't sync " + folder->named().string() + ": " + synced.error().message());
    }
  }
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
constexpr std::string_view kNotRecorded = "The move couldn't be recorded. The game is still in the old folder.";

// Whether the folder `inner` names is the folder `outer` names or lies inside it, judged on the
// folders themselves: a link on the way counts where it leads.
bool folder_inside(const fs::path& inner, const fs::path& outer) {
  auto identity = platform::folder_identity(outer);
  if (!identity) return false;  // nothing is there, so nothing lies inside it
  auto within = platform::folder_lies_within(inner, *identity);
  return within && *within;
}

std::string record_failed_text(const std::error_code& err) {
  return "The move couldn't be recorded (" + err.message() + "). The game is still in the old folder.";
}

// The record at `file`, or why it can't be had: empty when there is none.
std::expected<MoveRecord, std::string> read_move_record(const fs::path& file) {
  auto bytes = platform::read_whole_file(file, kMaxMoveRecordBytes);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::unexpected(std::string());
    return std::unexpected("can't be read (" + bytes.error().message() + ")");
  }
  auto record = json::read<MoveRecord>(*bytes, decode_move_record);
  if (!record) return std::unexpected("is unreadable (" + record.error() + ")");
  return std::move(*record);
}

// Deletes `mark` from the folder at `name` when it holds that very mark (reached without a link).
void remove_mark(const fs::path& name, const std::string& mark) {
  auto held = platform::hold_same_folder(name, nullptr);
  if (!held || !holds_mark(*held, mark)) return;
  std::error_code ignored;
  fs::remove(mark_path(*held), ignored);
}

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
  auto failed = [](const std::error_code& err) { return std::unexpected(record_failed_text(err)); };
  if (!is_valid_utf8(record.from.string()) || !is_valid_utf8(record.to.string())) {
    return failed(std::make_error_code(std::errc::illegal_byte_sequence));
  }
  if (auto written = write_file_atomically(file, encode_move_record(record)); !written) return failed(written.error());
  // The record's new name must reach the disk before any file moves on the strength of it.
  if (auto synced = platform::sync_file_system(file.parent_path()); !synced) return failed(synced.error());
  return {};
}

std::optional<MoveRecord> load_move_record(const fs::path& file) {
  auto record = read_move_record(file);
  if (record) return std::move(*record);
  if (!record.error().empty()) {
    log_warn("the move record " + record.error() + "; deleted");
    forget_move_record(file);
  }
  return std::nullopt;
}

void forget_move_record(const fs::path& file) {
  const auto record = read_move_record(file);
  std::error_code ec;
  fs::remove(file, ec);
  if (!record || (record->from_mark.empty() && record->to_mark.empty())) return;
  // The record's deletion reaches the disk before its marks go: a mark a cut leaves behind is
  // never read again, while a record without its marks couldn't find a drive that came back
  // with new numbers.
  if (auto synced = platform::sync_file_system(file.parent_path()); !synced) return;
  remove_mark(record->from, record->from_mark);
  remove_mark(record->to, record->to_mark);
}

std::expected<FolderMoveResult, std::string> move_install_files(const FolderMove& move) {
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
      if (made_target) remove_held_folder_if_empty(*to);
      return std::unexpected("Not enough space there: " + size_text(need) + " needed, " + size_text(*free) + " free.");
    }
  }

  MoveRecord record{.phase = MoveRecord::Phase::Moving,
                    .from = recorded_name(*from),
                    .to = recorded_name(*to),
                    .made_target = made_target,
                    .from_identity = identity_of(*from),
                    .to_identity = identity_of(*to),
                    .from_mark = new_mark().value_or(""),
                    .to_mark = new_mark().value_or("")};
  if (!record.from_identity || !record.to_identity || record.from_mark.empty() || record.to_mark.empty()) {
    if (made_target) remove_held_folder_if_empty(*to);
    return std::unexpected(std::string(kNotRecorded));
  }
  if (auto saved = save_move_record(record, move.record); !saved) {
    if (made_target) remove_held_folder_if_empty(*to);
    return std::unexpected(saved.error());
  }

  log_info("moving the install from " + current.string() + " to " + target.string());
  const FileMover& mover = move.hooks.mover;
  auto fail = [&](std::string text) -> std::expected<FolderMoveResult, std::string> {
    undo_move(*from, *to, /*to_proven=*/true, recorded, record, mover);
    forget_move_record(move.record);
    return std::unexpected(from->named_in(to->named_in(std::move(text))));
  };
  static const std::atomic<bool> never{false};
  const std::atomic<bool>& stop = move.stop != nullptr ? *move.stop : never;

  // The marks follow the record, so that a cut between leaves none where no record names it (in a
  // new folder, one would make it look taken), and reach the disk before the first file moves.
  for (const auto& [folder, mark] : {std::pair{&*from, &record.from_mark}, std::pair{&*to, &record.to_mark}}) {
    if (auto written = write_file_atomically(mark_path(*folder), *mark); !written) {
      return fail(record_failed_text(written.error()));
    }
  }
  sync_folders(*from, *to);

  // A cancelled update's partial downloads stay behind and go with the old folder: the new
  // folder's state lists none, so the next update there starts them afresh.
  InstallState moved = recorded;
  moved.parts.clear();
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

  if (!clear_old_folder(*from, *to, moved, recorded.parts, move.stop, move.hooks)) return FolderMoveResult::Stopped;
  return FolderMoveResult::Moved;
}

namespace {

using Reason = platform::FolderNotHeld::Reason;

bool cant_be_reached(Reason why) {
  return why == Reason::Missing || why == Reason::Unreachable;
}

// "{folder} can't be reached now" and the like, for a folder of the move that wasn't held.
std::string found_instead(const fs::path& folder, Reason why) {
  if (why == Reason::Link) return "a link is at " + folder.string() + " now";
  if (why == Reason::Different) return "a different folder is at " + folder.string() + " now";
  return folder.string() + " can't be reached now";
}

// What the player does about a folder that wasn't held, and what the next start then does.
std::string what_to_do(Reason why, std::string_view then) {
  if (cant_be_reached(why)) return " Connect it and start the launcher again " + std::string(then) + ".";
  return " The launcher left it alone: connect the drive the move used, or put its folder back at that name, and "
         "start the launcher again " +
         std::string(then) + ".";
}

std::string files_text(std::size_t count) {
  return count == 1 ? "1 file" : std::to_string(count) + " files";
}

// "1 of its files is" or "{count} of its files are".
std::string of_its_files(std::size_t count) {
  return count == 1 ? "1 of its files is" : std::to_string(count) + " of its files are";
}

// Files at the game's names in a folder that a record of an earlier launcher can't prove.
std::string left_alone(const std::string& folder, std::size_t count, std::string_view which) {
  return " " + folder + " holds " + files_text(count) + " at the game's names; " +
         (count == 1 ? "it was" : "they were") + " left alone, as the move's record can't prove that folder is the " +
         std::string(which) + " one.";
}

SettledMove::WaitReason wait_reason(Reason why) {
  switch (why) {
    case Reason::Missing:
      return SettledMove::WaitReason::Missing;
    case Reason::Unreachable:
      return SettledMove::WaitReason::Unreachable;
    case Reason::Link:
      return SettledMove::WaitReason::Link;
    case Reason::Different:
      break;
  }
  return SettledMove::WaitReason::Different;
}

SettledMove waiting(MoveRecord record, fs::path game, fs::path waits_for, Reason why, std::string text) {
  log_info("the move to " + record.to.string() + " that was cut short waits: " + text);
  return SettledMove{.record = std::move(record),
                     .outcome = SettledMove::Outcome::Waiting,
                     .why = wait_reason(why),
                     .game = std::move(game),
                     .waits_for = std::move(waits_for),
                     .text = std::move(text)};
}

}  // namespace

// The settle of a record of an earlier launcher, which holds no identities: its folders are
// found as they are now, never through a link at their names, but can't be proven to be the
// move's (a folder made at the name since would look the same). It acts only where nothing can
// be lost: no file and no folder is deleted; a file is renamed back only where the old folder
// lacks it and the file bears the very size and time the old folder's state records (see
// `undo_move`); what the move left behind stays, and the player is told. A folder that can't be
// reached is waited for, as with any record.
std::optional<SettledMove> settle_folder_move(const fs::path& file) {
  std::optional<MoveRecord> found = load_move_record(file);
  if (!found) return std::nullopt;
  MoveRecord record = std::move(*found);
  const MoveFolder from = find_move_folder(record.from, record.from_identity, record.from_mark);
  const MoveFolder to = find_move_folder(record.to, record.to_identity, record.to_mark);
  // Copied: the record itself goes into the answer.
  const fs::path to_folder = record.to;
  const fs::path from_folder = record.from;
  const std::string to_name = to_folder.string();
  const std::string from_name = from_folder.string();

  // After the commit the game counts as in the new folder, whose state lists it.
  if (record.phase == MoveRecord::Phase::Moved) {
    if (!to.held.is_open()) {
      return waiting(std::move(record), {}, to_folder, to.why,
                     "The game was moved to " + to_name + ", but " + found_instead(to_folder, to.why) + "." +
                         what_to_do(to.why, "to finish the move"));
    }
    const InstallState moved = load_install_state(to.held.path());
    if (!moved.files.empty()) {
      const std::size_t missing = count_missing(to.held, moved);
      std::string text = "The game was moved to " + to_name + ".";
      if (missing > 0) text += " " + of_its_files(missing) + " missing there; REPAIR fetches them.";
      if (!from.held.is_open() && cant_be_reached(from.why)) {
        return waiting(std::move(record), to_folder, from_folder, from.why,
                       text + " Its old folder " + from_name +
                           " can't be reached now: connect it and start the launcher again to clear what's left "
                           "of the game there.");
      }
      if (from.held.is_open() && from.proven) {
        const std::set<std::string> parts = load_install_state(from.held.path()).parts;
        clear_old_folder(from.held, to.held, moved, parts, nullptr, {});
      } else if (from.held.is_open()) {
        if (const std::size_t left = count_present(from.held, moved); left > 0)
          text += left_alone(from_name, left, "old");
      } else {
        text += " Its old folder was left alone: " + found_instead(from_folder, from.why) + ".";
      }
      sync_folders(from.held, to.held);
      log_info("the move to " + to_name + " that was cut short is finished");
      return SettledMove{.record = std::move(record),
                         .outcome = SettledMove::Outcome::Finished,
                         .game = to_folder,
                         .missing = missing,
                         .text = std::move(text)};
    }
    // The new folder's records are gone: the old folder's files (what is left of them) are the game.
  }

  // Before the commit the game counts as in the old folder, and what reached the new one goes back.
  if (!from.held.is_open()) {
    return waiting(std::move(record), {}, from_folder, from.why,
                   "The move to " + to_name + " was cut short, and " + found_instead(from_folder, from.why) +
                       ": that is the game's folder." + what_to_do(from.why, "to undo the move"));
  }
  const InstallState recorded = load_install_state(from.held.path());
  if (!to.held.is_open()) {
    const std::size_t missing = count_missing(from.held, recorded);
    std::string text = "The move to " + to_name + " was cut short, and " + found_instead(to_folder, to.why) + "." +
                       what_to_do(to.why, "to finish undoing the move");
    if (missing > 0) {
      text += " Until then " + of_its_files(missing) + " missing in " + from_name + ".";
    }
    return waiting(std::move(record), missing == 0 ? from_folder : fs::path(), to_folder, to.why, std::move(text));
  }

  undo_move(from.held, to.held, to.proven, recorded, record, real_file_mover());
  sync_folders(from.held, to.held);
  const std::size_t missing = count_missing(from.held, recorded);
  std::string text = missing == 0
                         ? "The move to " + to_name + " was undone."
                         : "The move to " + to_name + " was stopped, and the game is back in " + from_name +
                               " but for " + files_text(missing) + " that couldn't be put back; REPAIR fetches them.";
  if (!to.proven) {
    if (const std::size_t left = count_present(to.held, recorded); left > 0) text += left_alone(to_name, left, "new");
  }
  log_info("the move to " + to_name + " that was cut short is undone (" + std::to_string(missing) + " files missing)");
  return SettledMove{.record = std::move(record),
                     .outcome = SettledMove::Outcome::Undone,
                     .game = from_folder,
                     .missing = missing,
                     .text = std::move(text)};
}

std::optional<SettledMove> give_up_waited_folder(const fs::path& file) {
  std::optional<SettledMove> settled = settle_folder_move(file);
  if (!settled || settled->outcome != SettledMove::Outcome::Waiting) return settled;
  MoveRecord record = std::move(settled->record);
  const bool to_gone = settled->waits_for == record.to;
  const fs::path gone = to_gone ? record.to : record.from;
  const fs::path kept = to_gone ? record.from : record.to;
  const MoveFolder folder = to_gone ? find_move_folder(record.from, record.from_identity, record.from_mark)
                                    : find_move_folder(record.to, record.to_identity, record.to_mark);
  std::size_t missing = 0;
  if (folder.held.is_open()) {
    const InstallState state = load_install_state(folder.held.path());
    missing = count_missing(folder.held, state);
  }
  log_info("the player gave up " + gone.string() + ", which the move to " + record.to.string() + " waited for");
  std::string text = "The launcher forgot " + gone.string() + ". The game is in " + kept.string() + ".";
  if (missing > 0) text += " " + of_its_files(missing) + " missing there; REPAIR fetches them.";
  return SettledMove{.record = std::move(record),
                     .outcome = to_gone ? SettledMove::Outcome::Undone : SettledMove::Outcome::Finished,
                     .game = kept,
                     .missing = missing,
                     .text = std::move(text)};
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
