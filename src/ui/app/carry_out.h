#pragma once

// The one place where what the player asked for is carried out. Every view hands back requests
// of one vocabulary (ui/model/request.h) while it draws; once the window is drawn, the frame
// hands them here, in the same frame, and each becomes a call of the engine's interface
// (`AppEngine`), a change of the application object or a window command.

#include <cstdint>

#include "ui/app/app.h"
#include "ui/model/request.h"

namespace vantor::ui {

// Carries out the frame's requests in the order the player made them. Of the main view's
// actions only the frame's last is carried out (a later one replaces an earlier one, and the
// Enter rule's comes last of all). Without an engine (the preview) only what needs none is
// carried out: the folder editor, links, the window's own buttons and the pages' navigation.
void carry_out(LauncherApp& app, Frame& frame, const Requests& requests, std::int64_t now);

}  // namespace vantor::ui
