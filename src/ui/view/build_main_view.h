#pragma once

#include <cstdint>

#include "core/engine/engine_state.h"
#include "ui/model/main_view.h"

namespace vantor::ui {

// The PLAY page's record for this frame's state copy. Pure: it reads `state` (and the launcher
// document in it) and calls only text functions; `now` is Unix seconds; `has_tray` says
// whether closing the window leaves a download running in the tray.
[[nodiscard]] MainView build_main_view(const EngineState& state, std::int64_t now, bool has_tray);

}  // namespace vantor::ui
