#pragma once

// The frame's own dialogs and keyboard rules, as the frame runs them: focus on a change of
// screen before the main window is drawn, the close or uninstall dialog over it, then Enter
// and Escape. The dialogs' buttons and the keyboard rules hand back requests, which the frame
// carries out with the views' (ui/app/carry_out.h). What stays here changes only the window's
// own state: a choice ticked in the uninstall dialog, and Escape closing the close question or
// the path editor, leaving a page or dropping the keyboard focus.

#include "ui/app/app.h"
#include "ui/app/keyboard.h"
#include "ui/model/action.h"
#include "ui/model/main_view.h"
#include "ui/model/request.h"

namespace vantor::ui {

// The frame is modal while a dialog is shown: the main window behind it takes no input.
[[nodiscard]] bool frame_is_modal(const LauncherApp& app, const EngineState& state);

// Gives the sign-in form's field the keyboard when the screen changes to sign-in.
void screen_focus_step(LauncherApp& app, const EngineState& state);

// Draws the uninstall dialog when it is shown, else the close dialog when it is open, else the
// tournament dialog; what their buttons ask joins the frame's requests.
void frame_dialogs_ui(LauncherApp& app, Frame& frame, const EngineState& state, Requests& requests);

// Enter, then Escape. `focused` is the widget that held the keyboard when the frame began. The
// Enter rule's action joins the frame's requests last, so that it replaces a click's.
void keyboard_step(LauncherApp& app, const FrameInput& input, const EngineState& state, const MainView& view,
                   FocusedWidget focused, Requests& requests);

}  // namespace vantor::ui
