#pragma once

// The one place where what the player asked for is carried out. Every view, the frame's own
// dialogs and its keyboard rules hand back requests of one vocabulary (ui/model/request.h) while
// the window is drawn; once it is drawn, the frame hands them here, in the same frame, and each
// becomes a call of the engine's interface (`AppEngine`), a change of the application object or
// a window command. The tray menu's choices, which arrive before the window is drawn, come here
// from the frame's logic.
//
// The few engine calls elsewhere in the window are no player's act: the frame's own plumbing
// (the snapshot, the periodic refresh and the tournaments' polling, the voice copy, its key
// capture and window push-to-talk key), the close rule's last calls on the way out
// (`on_launcher_closing`, `uninstall_launcher_files`) and the restart after a self-update, and the
// continuations of an act carried out here (the folder and uninstall workers' tasks and answers,
// the tournament opened once the player signs in). The README lists them by file.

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
