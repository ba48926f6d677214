#pragma once

// The preview's tournaments: the sample list, the player's team and the detail pages that stand
// in for the engine's data, and the tournament variants.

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

// The thirteen --variant names of the tournament previews, byte for byte.
[[nodiscard]] bool tournament_preview_names(std::string_view name);
// Builds the preview's tournaments data for a tournament variant or the tournaments page, and
// the detail pages the preview opens.
void apply_tournaments_preview(LauncherApp& app, std::int64_t now);

[[nodiscard]] std::optional<json::Value> find_sample_by_id(std::span<const json::Value> samples, std::int64_t id);
[[nodiscard]] std::shared_ptr<const TournamentPage> sample_detail_page(const json::Value& sample);
void set_preview_detail(TournamentsView& view, const json::Value& sample, std::int64_t now);

}  // namespace vantor::ui::tournaments
