#pragma once

// The window's tournament operations between the pages and the engine: the per-frame poll,
// opening and closing a tournament, the Escape step and the frame's data.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/tournaments/state.h"
#include "ui/model/request.h"

namespace vantor::ui {
class LauncherApp;
}

namespace vantor::ui::tournaments {

// Once per frame before the page is drawn: a pending open request once the player is signed
// in, the dialog closed off the page, and the engine's refresh rule.
void poll_tournaments(LauncherApp& app, bool window_minimized);

// Opens a tournament's detail, or closes it (`open` false), with the detail page's fields
// reset.
void open_tournament(LauncherApp& app, bool open, std::int64_t id, std::int64_t now);

// Escape on the tournaments page: closes the dialog (not while a roster save runs), else asks
// for the list in place of the detail. True when the page took the press.
bool tournaments_back(LauncherApp& app, Requests& requests);

// The data the pages draw this frame.
[[nodiscard]] TournamentsView tournaments_view_state(const LauncherApp& app);

// ---- The preview (its sample data: ui/preview/tournaments_preview.h) ----------------------

// Every tournament as a signed-out player sees it: without the player's block.
void forget_my_part(TournamentsView& view);

}  // namespace vantor::ui::tournaments
