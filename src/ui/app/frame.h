#pragma once

// The whole window for one frame, then what the player asked for in it: the views hand back
// requests while they draw, and only the frame carries them out, after everything is drawn
// (ui/app/carry_out.h).

#include "ui/app/app.h"

namespace vantor::ui {

void frame_ui(LauncherApp& app, Frame& frame);

}  // namespace vantor::ui
