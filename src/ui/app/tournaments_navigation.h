#pragma once

// The window's tournament operations between the pages and the engine: the per-frame poll,
// opening and closing a tournament, the Escape step, the frame's data, and in the preview the
// sample data that stands in for the engine's.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/json.h"
#include "core/tournaments/state.h"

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

// Escape on the tournaments page: closes the dialog (not while a roster save runs), then the
// detail. True when the page took the press.
bool tournaments_back(LauncherApp& app, std::int64_t now);

// The data the pages draw this frame.
[[nodiscard]] TournamentsView tournaments_view_state(const LauncherApp& app);

// ---- The preview -------------------------------------------------------------------------

// The thirteen --variant names of the tournament previews, byte for byte.
[[nodiscard]] bool tournament_preview_names(std::string_view name);
// Builds the preview's tournaments data for a tournament variant or the tournaments page.
void apply_tournaments_preview(LauncherApp& app, std::int64_t now);

[[nodiscard]] std::optional<json::Value> find_sample_by_id(std::span<const json::Value> samples, std::int64_t id);
[[nodiscard]] std::shared_ptr<const TournamentPage> sample_detail_page(const json::Value& sample);
void set_preview_detail(TournamentsView& view, const json::Value& sample, std::int64_t now);
// Every tournament as a signed-out player sees it: without the player's block.
void forget_my_part(TournamentsView& view);

}  // namespace vantor::ui::tournaments
