#pragma once

#include <memory>

namespace vantor {

class Engine;

// Applies the launcher update that the current document offers; true only when the new launcher
// is in place (`update` is then `Installed` and the window restarts into it).
//
// FIXME: the download, the check and the swap come with the self-update; until then no update
// is applied.
[[nodiscard]] bool update_launcher(const std::shared_ptr<Engine>& engine);

}  // namespace vantor
