#include "core/install/move_files.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/atomic_write.h"
#include "base/log.h"
#include "base/utf8.h"
#include "core/files/manifest.h"
#include "core/files/signed.h"
#include "core/install/download.h"
#include "core/install/folder_texts.h"
#include "core/install/install.h"
#include "core/install/known_game_folder.h"
#include "platform/file_copy.h"

namespace vantor::move_files {
namespace {

namespace fs = std::filesystem;

bool is_real_folder(const fs::path& path) {
  auto info = platform::look_at(path);
  return info && info->kind == platform::EntryKind::Folder;
}

bool is_plain_file(const fs::path& path) {
  auto info = platform::look_at(path);
  return info && info->kind == platform::EntryKind::File;
}

void step(const FolderMoveHooks& hooks, MoveStep reached) {
  if (hooks.step) hooks.step(reached);
}

// The launcher's own files that an install's `.vantor` holds, and what a cut-short atomic write
// of them left.
bool install_record_name(std::string_view name) {
  for (const std::string_view record : std::initializer_list<std::string_view>{
           "install.json", "manifest.json", "manifest.json.sig", kMoveMarkName, kGameMarkName}) {
    if (name == record) return true;
    const auto stem = atomic_write_temp_stem(name);
    if (!stem) continue;
    for (const std::string& own : atomic_write_temp_stems(record)) {
      if (*stem == own) return true;
    }
  }
  return name.starts_with("started-") && name.ends_with(".log");
}

// The plain file at `file`, a full path that passed `check_inside_install_folder`.
std::optional<platform::EntryInfo> plain_file_at(const fs::path& file) {
  auto info = platform::look_at(file);
  if (!info || info->kind != platform::EntryKind::File) return std::nullopt;
  return *info;
}

// Every listed path of either record, once.
std::set<std::string> paths_of(const InstallState& a, const InstallState& b) {
  std::set<std::string> paths;
  for (const auto& [path, installed] : a.files) paths.insert(path);
  for (const auto& [path, installed] : b.files) paths.insert(path);
  return paths;
}

const Installed* record_of(const InstallState& state, const std::string& path) {
  const auto found = state.files.find(path);
  return found == state.files.end() ? nullptr : &found->second;
}

// Deletes a copy left in flight beside `file`.
void remove_copy_in_flight(const fs::path& file, Left& left) {
  const fs::path copy = copy_in_flight(file);
  auto info = platform::look_at(copy);
  if (info && info->kind != platform::EntryKind::Folder) remove_counted(copy, left);
}

// Puts a file the move renamed into the new folder back. Where a rename can't (the new folder
// lies on another file system after all), a copy is made beside the old place and renamed into
// it, so that a cut here never leaves a partial copy where the whole file is expected.
void put_back(const fs::path& moved, const fs::path& original, const FileMover& mover, Left& left) {
  (void)platform::make_folders(original.parent_path(), platform::FolderAccess::OthersRead);
  if (!mover.rename(moved, original)) return;
  const fs::path part = copy_in_flight(original);
  std::error_code ec;
  fs::remove(part, ec);
  static const std::atomic<bool> never{false};
  if (auto copied = mover.copy(moved, part, never); !copied) {
    log_warn("couldn't put " + moved.string() + " back: " + copied.error().message());
    fs::remove(part, ec);
    left.failure(copied.error());
    return;
  }
  fs::rename(part, original, ec);
  if (ec) {
    log_warn("couldn't put " + moved.string() + " back: " + ec.message());
    left.failure(ec);
    fs::remove(part, ec);
    return;
  }
  remove_counted(moved, left);
}

// Whether the new folder, by its own record, holds the game's file at `path` whole, or no
// longer wants it (an update there dropped it from the build).
bool new_folder_has_no_need(ListedPlaces& to, const InstallState& to_state, const std::string& path) {
  const Installed* record = record_of(to_state, path);
  if (record == nullptr) return true;
  const auto place = to.place_of(path);
  if (!place) return false;
  const auto file = plain_file_at(*place);
  return file && as_recorded(*file, *record);
}

// The folder part of a listed path ("" for a file at the root), and its name.
std::pair<std::string, std::string> split_listed(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// A path of the player's as a sentence shows it: valid UTF-8, no control characters (a line feed
// in a file's name would break the line it stands in).
std::string shown_name(std::string_view name) {
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    const char32_t c = decode_utf8(name, at);
    append_utf8(out, is_control_char(c) ? U'?' : c);
  }
  return out;
}

}  // namespace

std::expected<fs::path, std::string> ListedPlaces::place_of(const std::string& path) {
  // Paths come from a state, which keeps only those its rules let through; checked again all the same.
  if (auto ok = check_file_list_path(path); !ok) return std::unexpected(path + ": " + ok.error());
  const auto [folder, name] = split_listed(path);
  if (folder.empty()) return root_.path() / name;
  if (!held_.is_open() || folder != folder_) {
    if (auto held = hold(folder); !held) return std::unexpected(held.error());
  }
  return held_.path() / name;
}

std::expected<void, std::string> ListedPlaces::hold(const std::string& folder) {
  held_ = {};
  folder_ = folder;
  auto held = platform::hold_folder_below(root_, folder);
  if (!held && missing_ == Missing::Made && held.error().error == std::errc::no_such_file_or_directory) {
    // Made only once the walk found no link on the way to what is there.
    if (auto made = platform::make_folders(root_.path() / folder, platform::FolderAccess::OthersRead); !made) {
      return std::unexpected(io_error_text(made.error()));
    }
    held = platform::hold_folder_below(root_, folder);
  }
  if (!held) {
    const platform::WalkStop& stop = held.error();
    fs::path reached = root_.path();
    std::size_t names = 0;
    for (const fs::path& name : fs::path(folder)) {
      if (names++ == stop.names) break;
      reached /= name;
    }
    if (stop.error == std::errc::too_many_symbolic_link_levels) {
      return std::unexpected(reached.string() + " is a link; the launcher doesn't write through links");
    }
    return std::unexpected(reached.string() + ": " + stop.error.message());
  }
  held_ = std::move(*held);
  return {};
}

void ListedPlaces::note_emptied(const std::string& path) {
  const std::string folder = split_listed(path).first;
  if (!folder.empty()) emptied_.insert(folder);
}

void ListedPlaces::remove_emptied() {
  held_ = {};
  folder_.clear();
  // A folder's path sorts after its parent's: from the back, each comes before the folders above it.
  for (auto it = emptied_.rbegin(); it != emptied_.rend(); ++it) {
    for (std::string folder = *it; !folder.empty() && folder != kLauncherFolderName;) {
      const auto [above, name] = split_listed(folder);
      fs::path base = root_.path();
      platform::HeldFolder held_above;
      if (!above.empty()) {
        auto held = platform::hold_folder_below(root_, above);
        if (!held) break;
        held_above = std::move(*held);
        base = held_above.path();
      }
      if (!platform::remove_folder_if_empty(base / name)) break;
      folder = above;
    }
  }
  emptied_.clear();
}

std::optional<platform::FolderIdentity> identity_of(const platform::HeldFolder& folder) {
  auto identity = platform::folder_identity(folder.path());
  if (!identity) return std::nullopt;
  return *identity;
}

bool remove_held_folder_if_empty(const platform::HeldFolder& folder) {
  const auto identity = identity_of(folder);
  if (!identity || !platform::hold_same_folder(folder.named(), &*identity)) return false;
  std::error_code ec;
  return fs::remove(folder.named(), ec);  // refuses a folder that isn't empty
}

std::optional<platform::EntryInfo> plain_file_in(const platform::HeldFolder& folder, const std::string& path) {
  auto file = check_inside_install_folder(folder.path(), path);
  if (!file) return std::nullopt;
  auto info = platform::look_at(*file);
  if (!info || info->kind != platform::EntryKind::File) return std::nullopt;
  return *info;
}

bool as_recorded(const platform::EntryInfo& file, const Installed& record) {
  return file.kind == platform::EntryKind::File && file.size == record.size && file.mtime == record.mtime;
}

bool as_the_move_left_it(const platform::EntryInfo& file, const Installed& record) {
  if (file.kind != platform::EntryKind::File || file.size != record.size) return false;
  constexpr std::int64_t kNanos = 1'000'000'000;
  constexpr std::int64_t kCoarsestDrive = 2 * kNanos;
  // Seconds since 1970 fit many times over in nanoseconds within 64 bits only up to 2262; the
  // difference of two times is taken in seconds first.
  const std::int64_t seconds = file.mtime.seconds - record.mtime.seconds;
  if (seconds > 2 || seconds < -2) return false;
  const std::int64_t apart =
      seconds * kNanos + static_cast<std::int64_t>(file.mtime.nanos) - static_cast<std::int64_t>(record.mtime.nanos);
  return std::llabs(apart) < kCoarsestDrive;
}

std::size_t count_missing(const platform::HeldFolder& folder, const InstallState& state) {
  std::size_t missing = 0;
  for (const auto& [path, installed] : state.files) {
    const auto file = plain_file_in(folder, path);
    if (!file || !as_recorded(*file, installed)) ++missing;
  }
  return missing;
}

std::size_t count_present(const platform::HeldFolder& folder, const InstallState& state) {
  std::size_t present = 0;
  for (const auto& [path, installed] : state.files) {
    if (plain_file_in(folder, path)) ++present;
  }
  return present;
}

fs::path copy_in_flight(const fs::path& file) {
  fs::path copy = file;
  copy += ".moving";
  return copy;
}

void Left::failure(const std::error_code& err) {
  if (failed++ == 0) first_error = err;
}

void remove_counted(const fs::path& path, Left& left) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) left.failure(ec);
}

void remove_install_records(const platform::HeldFolder& folder, Left& left) {
  const fs::path records = launcher_folder(folder.path());
  if (!is_real_folder(records)) return;
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(records, ec), end; !ec && it != end; it.increment(ec)) {
    if (install_record_name(it->path().filename().string())) found.push_back(it->path());
  }
  if (ec) left.failure(ec);
  for (const fs::path& file : found) {
    if (is_plain_file(file)) remove_counted(file, left);
  }
  fs::remove(records, ec);  // refuses a folder that isn't empty: what else it holds isn't the move's
}

namespace {

// Deletes the partial downloads that `state`, the record of `folder`, lists.
void remove_partial_downloads(const platform::HeldFolder& folder, const InstallState& state, Left& left) {
  for (const std::string& path : state.parts) {
    auto destination = check_inside_install_folder(folder.path(), path);
    if (!destination) continue;
    remove_counted(part_path(*destination), left);
    remove_counted(part_meta_path(*destination), left);
    remove_empty_parents(*destination, folder.path());
  }
}

}  // namespace

Left undo_move(const platform::HeldFolder& from, const platform::HeldFolder& to, Proof proof,
               const InstallState& from_state, bool made_target, const FileMover& mover) {
  Left left;
  if (proof == Proof::Unproven) {
    for (const auto& [path, installed] : from_state.files) {
      auto original = check_inside_install_folder(from.path(), path);
      auto moved = check_inside_install_folder(to.path(), path);
      if (!original || !moved) continue;
      const auto file = plain_file_at(*moved);
      if (!file) continue;
      if (!is_plain_file(*original) && as_recorded(*file, installed)) {
        put_back(*moved, *original, mover, left);
      } else {
        ++left.alone;
      }
    }
    return left;
  }

  // What the move put in the new folder is known by that folder's own record, written before the
  // first file moved: a file there that doesn't bear its size and time isn't the move's.
  const InstallState to_state = load_install_state(to.path());
  for (const std::string& path : paths_of(from_state, to_state)) {
    auto moved = check_inside_install_folder(to.path(), path);
    if (!moved) continue;
    auto original = check_inside_install_folder(from.path(), path);
    if (!original) {
      // Nothing goes back through a link in the old folder; the folders the move made for it go.
      remove_empty_parents(*moved, to.path());
      continue;
    }
    remove_copy_in_flight(*moved, left);
    remove_copy_in_flight(*original, left);
    if (const auto file = plain_file_at(*moved)) {
      const Installed* made = record_of(to_state, path);
      const Installed* wanted = record_of(from_state, path);
      if (made == nullptr || !as_the_move_left_it(*file, *made)) {
        ++left.alone;
      } else if (!is_plain_file(*original) && wanted != nullptr && as_the_move_left_it(*file, *wanted)) {
        put_back(*moved, *original, mover, left);
      } else {
        // A copy (the original never left), or a file the game no longer wants as it is.
        remove_counted(*moved, left);
      }
    }
    remove_empty_parents(*moved, to.path());
  }
  if (left.any()) return left;
  remove_install_records(to, left);
  if (made_target && !left.any()) (void)remove_held_folder_if_empty(to);
  return left;
}

std::optional<Left> clear_old_folder(const platform::HeldFolder& from, const platform::HeldFolder& to,
                                     const InstallState& from_state, const InstallState& to_state,
                                     const std::atomic<bool>* stop, const FolderMoveHooks& hooks,
                                     const std::vector<bool>* renamed) {
  Left left;
  ListedPlaces old_places(from, ListedPlaces::Missing::Stays);
  ListedPlaces new_places(to, ListedPlaces::Missing::Stays);
  std::size_t index = 0;
  for (const auto& [path, installed] : from_state.files) {
    if (stop != nullptr && stop->load()) {
      old_places.remove_emptied();
      return std::nullopt;
    }
    old_places.note_emptied(path);
    const bool was_renamed = renamed != nullptr && index < renamed->size() && (*renamed)[index];
    ++index;
    if (was_renamed) {
      step(hooks, MoveStep::OldFileCleared);
      continue;
    }
    auto original = old_places.place_of(path);
    if (!original) continue;
    if (const auto file = plain_file_at(*original)) {
      if (!as_the_move_left_it(*file, installed)) {
        ++left.alone;
      } else if (new_folder_has_no_need(new_places, to_state, path)) {
        remove_counted(*original, left);
      } else {
        ++left.kept;
      }
    }
    step(hooks, MoveStep::OldFileCleared);
  }
  old_places.remove_emptied();
  // A cancelled update's partial downloads stay behind and go with the old folder: the new
  // folder's state lists none, so the next update there starts them afresh.
  remove_partial_downloads(from, from_state, left);
  if (left.any()) return left;
  remove_install_records(from, left);
  if (!left.any()) (void)remove_held_folder_if_empty(from);
  return left;
}

Left clear_move_folder(const platform::HeldFolder& folder, bool remove_folder) {
  Left left;
  const InstallState state = load_install_state(folder.path());
  for (const auto& [path, installed] : state.files) {
    auto file_path = check_inside_install_folder(folder.path(), path);
    if (!file_path) continue;
    remove_copy_in_flight(*file_path, left);
    if (const auto file = plain_file_at(*file_path)) {
      if (as_the_move_left_it(*file, installed)) {
        remove_counted(*file_path, left);
      } else {
        ++left.alone;
      }
    }
    remove_empty_parents(*file_path, folder.path());
  }
  remove_partial_downloads(folder, state, left);
  if (left.any()) return left;
  remove_install_records(folder, left);
  if (remove_folder && !left.any()) (void)remove_held_folder_if_empty(folder);
  return left;
}

std::size_t take_over_new_folder(const platform::HeldFolder& to) {
  InstallState state = load_install_state(to.path());
  bool changed = false;
  Left left;
  for (auto& [path, installed] : state.files) {
    if (auto file_path = check_inside_install_folder(to.path(), path)) remove_copy_in_flight(*file_path, left);
    const auto file = plain_file_in(to, path);
    if (file && file->mtime != installed.mtime && as_the_move_left_it(*file, installed)) {
      installed.mtime = file->mtime;
      changed = true;
    }
  }
  if (left.failed > 0) {
    log_warn("couldn't delete " + std::to_string(left.failed) + " copies the move left in flight in " +
             to.named().string() + ": " + left.first_error.message());
  }
  if (changed) {
    if (auto saved = save_install_state(state, to.path()); !saved) {
      log_warn("couldn't save the install state in " + to.named().string() + ": " + saved.error().message());
    }
  }
  return count_missing(to, state);
}

OtherFiles others_left(const platform::HeldFolder& folder, const InstallState& state) {
  // Enough to name them, few enough that a folder of the player's screenshots costs nothing to count.
  constexpr std::size_t kNamed = 3;
  constexpr std::size_t kMostCounted = 100'000;
  OtherFiles out;
  const fs::path root = folder.path();
  std::set<std::string> names;  // the first few in name order, whatever order the listing gives
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end && out.count < kMostCounted; it.increment(ec)) {
    std::error_code kind_error;
    if (it->symlink_status(kind_error).type() == fs::file_type::directory) continue;
    const std::string relative = it->path().lexically_relative(root).generic_string();
    if (state.files.contains(relative)) continue;  // at a game's name: said as left alone
    ++out.count;
    names.insert(relative);
    if (names.size() > kNamed) names.erase(std::prev(names.end()));
  }
  for (const std::string& name : names) out.named.push_back(shown_name(name));
  return out;
}

platform::HeldFolder sync_point_of(const platform::HeldFolder& folder) {
  auto point = platform::hold_sync_point(folder);
  if (point) return std::move(*point);
  log_warn("couldn't hold the folder above " + folder.named().string() + " to sync it: " + point.error().message());
  return {};
}

void sync_folders(const platform::HeldFolder& a, const platform::HeldFolder& b) {
  for (const platform::HeldFolder* point : {&a, &b}) {
    if (!point->is_open()) continue;
    if (auto synced = platform::sync_at(*point); !synced) {
      log_warn("couldn't sync " + point->named().string() + ": " + synced.error().message());
    }
  }
}

}  // namespace vantor::move_files
