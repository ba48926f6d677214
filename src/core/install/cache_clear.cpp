/*
 * Removes data the launcher can fetch again and adds up the bytes that really went: the cached
 * document first (not counted), then the plain files directly in the temp folder, then each
 * partial download named in the install state, whose list is emptied afterwards. A size counts
 * only once its file is seen gone.
 */
#include "core/install/cache_clear.h"

#include <system_error>
#include <vector>

#include "base/player_texts.h"
#include "core/files/install_state.h"
#include "core/files/signed.h"
#include "core/install/byte_sum.h"
#include "core/install/download.h"
#include "platform/disk.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

bool is_real_folder(const fs::path& path) {
  auto info = platform::look_at(path);
  return info && info->kind == platform::EntryKind::Folder;
}

}  // namespace

std::uint64_t clear_cache_files(const LauncherDirs& dirs, const fs::path& install_folder) {
  std::error_code ec;
  fs::remove(dirs.cache_file(), ec);

  std::uint64_t freed = 0;
  if (is_real_folder(dirs.temp_dir())) {
    std::vector<fs::path> entries;
    // Names are gathered before any removal so deleting doesn't disturb the walk; an error ends
    // the walk with what was read so far.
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
  // No parts listed: the state file is left unsaved.
  if (state.parts.empty()) return freed;
  for (const std::string& path : state.parts) {
    auto destination = check_inside_install_folder(install_folder, path);
    if (!destination) continue;
    auto part = platform::look_at(part_path(*destination));
    remove_part_files(*destination);
    // Counted only when D.part was a plain file beforehand and can't be found afterwards.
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
