#include "core/install/move.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/player_texts.h"
#include "core/files/install_state.h"
#include "core/files/signed.h"
#include "core/install/byte_sum.h"
#include "core/install/download.h"
#include "core/install/folder_texts.h"
#include "core/install/install.h"
#include "core/install/install_folder.h"
#include "platform/disk.h"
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

struct MovedFile {
  fs::path from;
  fs::path to;
  bool renamed = false;  // false: `to` is a copy (possibly partial) and `from` is untouched
};

// Puts the game back the way it was: renamed files go back, copies are deleted.
void undo_moves(const std::vector<MovedFile>& moved, const fs::path& target, const FileMover& mover) {
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    std::error_code ec;
    if (it->renamed) {
      if (auto err = mover.rename(it->to, it->from)) {
        log_warn("couldn't put " + it->to.string() + " back in the old folder: " + err.message());
        continue;
      }
    } else {
      fs::remove(it->to, ec);
    }
    remove_empty_parents(it->to, target);
  }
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
      .copy =
          [](const fs::path& from, const fs::path& to) {
            std::error_code ec;
            fs::copy_file(from, to, fs::copy_options::none, ec);
            return ec;
          },
  };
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
    if (ec || folder_has_entry(listing)) {
      return std::unexpected("That folder isn't empty. Pick an empty or new folder.");
    }
  }

  InstallState state = load_install_state(current);
  if (state.files.empty()) return FolderMoveResult::NothingRecorded;
  std::uint64_t need = 0;
  for (const auto& [path, record] : state.files) need = saturating_add(need, record.size);

  if (auto made = platform::make_folders(target, platform::FolderAccess::OthersRead); !made) {
    return std::unexpected(folder_not_created_text(made.error()));
  }

  if (auto free = move.free_space ? move.free_space(target) : std::nullopt) {
    // Renames on one file system need no room; the state file renamed onto itself proves that
    // renaming in the current folder works at all.
    const fs::path state_file = install_state_path(current);
    fs::rename(state_file, state_file, ec);
    const bool by_rename = !ec && same_drive(current, target);
    if (!by_rename && *free < saturating_add(need, move.headroom)) {
      fs::remove(target, ec);  // only while empty
      return std::unexpected("Not enough space there: " + size_text(need) + " needed, " + size_text(*free) + " free.");
    }
  }

  log_info("moving the install from " + current.string() + " to " + target.string());
  std::vector<MovedFile> moved;
  moved.reserve(state.files.size());
  auto fail = [&](std::string text) -> std::expected<FolderMoveResult, std::string> {
    undo_moves(moved, target, move.mover);
    return std::unexpected(std::move(text));
  };
  for (auto& [path, record] : state.files) {
    auto from = check_inside_install_folder(current, path);
    if (!from) return fail(from.error());
    auto to = check_inside_install_folder(target, path);
    if (!to) return fail(to.error());
    if (auto made = platform::make_folders(to->parent_path(), platform::FolderAccess::OthersRead); !made) {
      return fail(io_error_text(made.error()));
    }

    if (auto rename_err = move.mover.rename(*from, *to); !rename_err) {
      moved.push_back({*from, *to, true});
    } else {
      auto copy_err = move.mover.copy(*from, *to);
      moved.push_back({*from, *to, false});  // a copy that failed half-way is deleted too
      if (copy_err) return fail(copy_failed_text(path, copy_err));
    }

    if (auto info = platform::look_at(*to)) {
      if (info->size != record.size) {
        return fail(path + " didn't copy completely. The game is still in the old folder.");
      }
      record.mtime = info->mtime;
    }
  }

  if (auto saved = save_install_state(state, target); !saved) {
    undo_moves(moved, target, move.mover);
    remove_if_empty_folder(launcher_folder(target));
    return std::unexpected(saved.error());
  }
  move_kept_file_list(current, target);

  // What is left of the old folder: the originals of copied files, emptied folders, the state.
  for (const MovedFile& file : moved) {
    std::error_code ignored;
    if (!file.renamed && fs::symlink_status(file.from, ignored).type() == fs::file_type::regular) {
      fs::remove(file.from, ignored);
    }
    remove_empty_parents(file.from, current);
  }
  fs::remove(install_state_path(current), ec);
  for (const fs::path& journal : journal_paths(current)) fs::remove(journal, ec);
  remove_if_empty_folder(launcher_folder(current));
  remove_if_empty_folder(current);
  return FolderMoveResult::Moved;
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
