#pragma once

// One judgement of the game's folders per start: the engine keeps what the last walk of the install
// folder kept of its folders (`platform::FolderStamps`), so that the start-up check, the refresh
// after it and PLAY walk every folder once between them and list again only those changed since.

#include "core/files/install_state.h"
#include "core/files/open_finding.h"
#include "platform/files.h"

namespace vantor {

class Engine;

// The first entry of the game below the held install folder that others can change
// (`judge_game_folders`), walked with the stamps the engine keeps of that very folder (another
// folder's are never used) and keeping this walk's. `records`, when given, names the listed files
// the quick check judges, which a folder listed for the first time doesn't look at again.
[[nodiscard]] OpenFinding walk_game_folders(Engine& engine, const platform::HeldFolder& held,
                                            const InstallState* records);

}  // namespace vantor
