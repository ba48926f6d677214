/*
 * Builds the sample tournaments state that the preview shows on the tournaments page.
 * apply_tournaments_preview runs the sample JSON through the same parsers as a normal run (list,
 * team, detail page) and stores the result in a TournamentsView. It then picks a detail page and
 * sometimes a dialog by variant name. It also installs a lookup that rebuilds the samples for any
 * later id, so tournaments opened during the preview resolve too.
 */
#include "ui/preview/tournaments_preview.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/tournaments/read.h"
#include "ui/app/app.h"
#include "ui/app/tournaments_navigation.h"
#include "ui/preview/tournament_sample.h"

namespace vantor::ui::tournaments {
namespace {

constexpr std::array<std::string_view, 13> kPreviewNames = {
    "tournaments",        "tournaments_recent",  "tournaments_stale", "tournament_live",    "tournament_final",
    "tournament_16",      "tournament_32",       "tournament_signup", "tournament_confirm", "tournament_roster",
    "tournament_checkin", "tournament_withdraw", "tournament_why",
};

// The preview's sample for an id: among the list's samples, then the three live brackets.
std::optional<json::Value> preview_sample(std::int64_t id, std::int64_t now) {
  // The samples are rebuilt at `now` on each call, and list samples are searched before the live
  // brackets, so an id found in both resolves to the list's one.
  for (json::Value& raw : sample_tournaments(now)) {
    if (sample_has_id(raw, id)) return std::move(raw);
  }
  // These three sizes give the three distinct live brackets, since every size other than 4 and 32
  // yields the same 16-entry one.
  for (std::int32_t size : {4, 16, 32}) {
    json::Value raw = sample_live_tournament(now, size);
    if (sample_has_id(raw, id)) return raw;
  }
  return std::nullopt;
}

}  // namespace

// Only exact byte matches count; case or spacing differences return false.
bool tournament_preview_names(std::string_view name) {
  return std::ranges::find(kPreviewNames, name) != kPreviewNames.end();
}

std::optional<json::Value> find_sample_by_id(std::span<const json::Value> samples, std::int64_t id) {
  for (const json::Value& raw : samples) {
    if (sample_has_id(raw, id)) return raw;
  }
  return std::nullopt;
}

// Returns nullptr when the sample doesn't parse as a tournament page, so callers treat a broken
// sample like a missing one.
std::shared_ptr<const TournamentPage> sample_detail_page(const json::Value& sample) {
  std::optional<TournamentPage> page = parse_tournament_page(sample);
  if (!page) return nullptr;
  return std::make_shared<const TournamentPage>(std::move(*page));
}

void set_preview_detail(TournamentsView& view, const json::Value& sample, std::int64_t now) {
  view.detail = sample_detail_page(sample);
  // `selected` follows the parsed page, so a failed parse clears both the detail and the
  // selection.
  view.selected = view.detail ? std::optional(view.detail->tournament.id) : std::nullopt;
  // Marks the detail as fetched four seconds before `now`.
  view.detail_time = now - 4;
}

void apply_tournaments_preview(LauncherApp& app, std::int64_t now) {
  const std::string name = app.variant_name.value_or("");
  // Continues for any of the thirteen names, and for any name at all while the page is already
  // Tournaments, which then gets the plain list.
  if (!tournament_preview_names(name) && app.current_page != Page::Tournaments) return;
  app.current_page = Page::Tournaments;

  const std::vector<json::Value> samples = sample_tournaments(now);
  TournamentsView view;
  // If the list answer fails to parse, `list` stays unset but `list_time` is still set below.
  if (std::optional<std::vector<Tournament>> list = parse_tournament_list(sample_list_answer(samples))) {
    view.list = std::make_shared<const std::vector<Tournament>>(std::move(*list));
  }
  view.list_time = now;
  // The team is kept only when the answer parses and actually holds a team.
  if (auto team = parse_my_team(json::Value{{"team", sample_my_team()}}); team && *team) {
    view.my_team = std::make_shared<const MyTeam>(std::move(**team));
  }
  view.team_loaded = true;

  // Looks only among the list samples; an id that isn't there leaves the detail unset.
  const auto detail = [&](std::int64_t id) {
    if (std::optional<json::Value> raw = find_sample_by_id(samples, id)) set_preview_detail(view, *raw, now);
  };
  if (name == "tournaments_recent") {
    app.tournaments.show_recent = true;
    app.tournaments.scroll_to_recent = true;
  } else if (name == "tournaments_stale") {
    view.list_error = "The server isn\u2019t answering";
    // A list 150 seconds old plus an error shows the stale state.
    view.list_time = now - 150;
  } else if (name == "tournament_live") {
    detail(7);
  } else if (name == "tournament_16") {
    // Live brackets aren't in the list, so they are built here directly.
    set_preview_detail(view, sample_live_tournament(now, 16), now);
  } else if (name == "tournament_32") {
    set_preview_detail(view, sample_live_tournament(now, 32), now);
  } else if (name == "tournament_final") {
    set_preview_detail(view, sample_live_tournament(now, 4), now);
  } else if (name == "tournament_signup") {
    detail(9);
  } else if (name == "tournament_confirm") {
    detail(9);
    app.tournaments.dialog = SignUpDialog{9};
  } else if (name == "tournament_roster") {
    detail(8);
    if (view.detail) {
      // Runs only when tournament 8 parsed; then members 21, 22, 23, 25 and 26 are moved one by
      // one, in that order.
      RosterPick pick = initial_roster_pick(*view.detail, 1);
      for (std::int64_t id : {21, 22, 23, 25, 26}) roster_pick_move(pick, id);
      app.tournaments.dialog = std::move(pick);
    }
  } else if (name == "tournament_checkin") {
    detail(10);
  } else if (name == "tournament_withdraw") {
    detail(10);
    app.tournaments.dialog = WithdrawDialog{10};
  } else if (name == "tournament_why") {
    // Edits a copy of sample 11, so the list built above keeps the unmodified sample.
    if (std::optional<json::Value> raw = find_sample_by_id(samples, 11)) {
      json::Value& me = (*raw)["me"];
      // A sample without a player's block gets an empty object first, so the three fields below
      // can be set.
      if (!me.is_object()) me = json::Value::object();
      me["can_sign_up"] = false;
      me["why_not"] = "not_captain";
      me["manages"] = false;
      set_preview_detail(view, *raw, now);
    }
  }
  // Called last, so it acts on the view after the list, team and any detail are all in place.
  if (!app.frame_state.account.has_value()) forget_my_part(view);
  app.preview_tournaments = std::move(view);
  // Captures nothing and rebuilds samples at the time it is given; an unknown id or a failed parse
  // gives nullptr.
  app.preview_tournament = [](std::int64_t id, std::int64_t at) -> std::shared_ptr<const TournamentPage> {
    std::optional<json::Value> raw = preview_sample(id, at);
    return raw ? sample_detail_page(*raw) : nullptr;
  };
}

}  // namespace vantor::ui::tournaments
