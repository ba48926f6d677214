#pragma once

// The frame's side of the side pages: it draws the page the window shows from the pages' own
// states and this frame's copies, then carries out, in order, what the page (or the tournament
// dialog) asked for once the main window is drawn, in the same frame. Without an engine (the
// preview) what needs one is dropped.

#include <cstdint>
#include <optional>

#include "ui/app/app.h"
#include "ui/model/action.h"
#include "ui/model/request.h"
#include "ui/voice/page_state.h"

namespace vantor::ui {

// What a side page asked for in this frame, kept until the main window is drawn.
struct SidePageAsks {
  explicit SidePageAsks(bool has_engine) : voice_commands(has_engine) {}
  Requests requests;
  voice::VoiceCommands voice_commands;
};

struct SidePageFrame {
  std::int64_t now = 0;
  bool modal = false;  // a dialog is open over the window
};

// Draws the side page `app.current_page` names. The main window's actions it asked for come
// back for the frame's slot (the last one wins, as with the window's own buttons); the rest go
// into `asks`.
[[nodiscard]] std::optional<UiAction> draw_side_page(LauncherApp& app, Frame& frame, const EngineState& state,
                                                     SidePageFrame facts, SidePageAsks& asks);

// The voice page's commands first (it acts at once, in the frame that drew the click), then the
// page's requests.
void carry_out_side_page(LauncherApp& app, Frame& frame, SidePageAsks& asks, std::int64_t now);

void carry_out(LauncherApp& app, Frame& frame, const Requests& requests, std::int64_t now);

}  // namespace vantor::ui
