#include "core/engine/game_walk.h"

#include <string>
#include <utility>

#include "core/engine/engine.h"
#include "core/install/game_folders.h"

namespace vantor {

OpenFinding walk_game_folders(Engine& engine, const platform::HeldFolder& held, const InstallState* records) {
  platform::FolderStamps stamps;
  // Taken out for the walk (the lock isn't held over the disk); a walk beside it starts afresh.
  if (const auto identity = platform::folder_identity(held.path())) {
    auto kept = engine.folder_stamps.lock();
    if (kept->device == identity->device && kept->inode == identity->inode) stamps = std::move(*kept);
  }
  platform::GameWalk walk{.stamps = &stamps};
  if (records != nullptr) {
    walk.judged_elsewhere = [records](std::string_view place) { return records->files.contains(std::string(place)); };
  }
  OpenFinding found = judge_game_folders(held, walk);
  *engine.folder_stamps.lock() = std::move(stamps);
  return found;
}

}  // namespace vantor
