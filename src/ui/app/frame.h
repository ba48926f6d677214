#pragma once

// The whole window for one frame, then the one thing the player asked for in it: a view
// writes a `UiAction` into the frame's slot, and only the frame carries it out, after
// everything is drawn.

#include "ui/app/app.h"
#include "ui/model/action.h"

namespace vantor::ui {

void frame_ui(LauncherApp& app, Frame& frame);

// Carries out one action of the frame; nothing at all without an engine (the preview).
void dispatch_action(LauncherApp& app, Frame& frame, UiAction action);

}  // namespace vantor::ui
