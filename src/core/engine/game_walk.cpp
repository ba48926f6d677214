/*
 * Walks the game's folders beside other start-up work, either on the caller's thread or on a
 * thread of its own. `walk_game_folders` reuses the engine's kept stamps only when they belong to
 * the held folder's device and inode, walks without the lock, then stores the walk's stamps back.
 * `begin_walk_at_start` keeps its stamps in the returned `WalkAtStart`.
 */
#include "core/engine/game_walk.h"

#include <string>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "core/engine/engine.h"
#include "core/install/game_folders.h"

namespace vantor {

OpenFinding walk_game_folders(Engine& engine, const platform::HeldFolder& held) {
  platform::FolderStamps stamps;
  // Taken out for the walk (the lock isn't held over the disk); a walk beside it starts afresh.
  if (const auto identity = platform::folder_identity(held.path())) {
    auto kept = engine.folder_stamps.lock();
    // Stamps kept for another folder are never reused: the walk starts empty and its own stamps
    // then replace them.
    if (kept->device == identity->device && kept->inode == identity->inode) stamps = std::move(*kept);
  }
  OpenFinding found = judge_game_folders(held, platform::GameWalk{.stamps = &stamps});
  *engine.folder_stamps.lock() = std::move(stamps);
  return found;
}

std::future<WalkAtStart> begin_walk_at_start(const std::filesystem::path& folder) {
  try {
    return std::async(std::launch::async, [folder] {
      WalkAtStart walked{.folder = folder};
      auto held = platform::hold_private_folder(folder);
      // Left with only the folder: `held` isn't open, so the caller knows it couldn't be held.
      if (!held) return walked;
      walked.held = std::move(*held);
      walked.found = judge_game_folders(walked.held, platform::GameWalk{.stamps = &walked.stamps});
      return walked;
    });
  } catch (const std::system_error& e) {
    log_warn(std::string("the game's folders are walked once the start-up check begins (") + e.what() + ")");
  }
  // `std::async` throws when no thread can start; the empty future returned then is not `valid()`,
  // so callers walk themselves.
  return {};
}

std::future<OpenFinding> walk_beside(Engine& engine, const platform::HeldFolder& held) {
  try {
    return std::async(std::launch::async, [&engine, &held] { return walk_game_folders(engine, held); });
  } catch (const std::system_error& e) {
    log_warn(std::string("the game's folders are walked after the records (") + e.what() + ")");
  }
  return {};
}

}  // namespace vantor
