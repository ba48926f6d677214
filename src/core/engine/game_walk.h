#pragma once

// One judgement of the game's folders per start: the engine keeps what the last walk of the install
// folder kept of its folders (`platform::FolderStamps`, each of a folder whose every entry that walk
// judged), so that the start-up check, the refresh after it and PLAY judge every entry once between
// them and list again only the folders changed since. Nothing a walk passes over is left unjudged:
// what no walk of this start looked at is looked at by the next.

#include <filesystem>
#include <future>

#include "core/files/open_finding.h"
#include "platform/files.h"

namespace vantor {

class Engine;

// The first entry of the game below the held install folder that others can change
// (`judge_game_folders`), the listed files as any other, walked with the stamps the engine keeps of
// that very folder (another folder's are never used) and keeping this walk's.
[[nodiscard]] OpenFinding walk_game_folders(Engine& engine, const platform::HeldFolder& held);

// What the walk begun as the engine was made (`begin_walk_at_start`) found of the install folder it
// walked: the folder, held since (not open when it couldn't be held: the start-up check finds out
// why), the first entry others can change, and the stamps of the folders it judged.
struct WalkAtStart {
  std::filesystem::path folder;
  platform::HeldFolder held;
  OpenFinding found;
  platform::FolderStamps stamps;
};

// The start's walk of every entry of `folder`, begun on a thread of its own before the engine even
// reads the install's records, so that it goes on beside that reading and the window's opening;
// no future when no thread could be started (the start-up check walks itself).
[[nodiscard]] std::future<WalkAtStart> begin_walk_at_start(const std::filesystem::path& folder);

// `walk_game_folders` on a thread of its own, beside what its caller reads meanwhile (the install's
// records, which the walk doesn't need); no future (logged) when no thread could be started, and the
// caller walks itself. `engine` and `held` must outlive the walk.
[[nodiscard]] std::future<OpenFinding> walk_beside(Engine& engine, const platform::HeldFolder& held);

}  // namespace vantor
