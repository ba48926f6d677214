#pragma once

// The TEAM VOICE side page: draws the voice page (ui/voice/page_frame.h) from the frame's voice
// data with the window's engine (none in the preview, where commands are dropped).

#include "core/engine/engine_state.h"

namespace vantor::ui {

class LauncherApp;

namespace pages {

// Draws the page; BACK TO PLAY goes to the PLAY page. No window action comes back.
void voice_page(LauncherApp& app, const EngineState& state);

}  // namespace pages
}  // namespace vantor::ui
