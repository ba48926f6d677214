#include "ui/app/tournaments_navigation.h"

#include <array>
#include <utility>

#include "core/tournaments/read.h"
#include "core/tournaments/sample/sample.h"
#include "ui/app/app.h"

namespace vantor::ui::tournaments {
namespace {

constexpr std::array<std::string_view, 13> kPreviewNames = {
    "tournaments",        "tournaments_recent",  "tournaments_stale", "tournament_live",    "tournament_final",
    "tournament_16",      "tournament_32",       "tournament_signup", "tournament_confirm", "tournament_roster",
    "tournament_checkin", "tournament_withdraw", "tournament_why",
};

bool signed_in(const LauncherApp& app) {
  return app.frame_state.account.has_value();
}

void close_dialog(LauncherApp& app) {
  app.tournaments.dialog.reset();
  app.tournaments.roster_saving = false;
}

// The preview's sample for an id: among the list's samples, then the three live brackets.
std::optional<json::Value> preview_sample(std::int64_t id, std::int64_t now) {
  for (json::Value& raw : sample_tournaments(now)) {
    if (sample_has_id(raw, id)) return std::move(raw);
  }
  for (std::int32_t size : {4, 16, 32}) {
    json::Value raw = sample_live_tournament(now, size);
    if (sample_has_id(raw, id)) return raw;
  }
  return std::nullopt;
}

}  // namespace

void poll_tournaments(LauncherApp& app, bool window_minimized) {
  bool on_page = app.current_page == Page::Tournaments;
  if (app.tournaments.open_request) {
    if (signed_in(app)) {
      const std::int64_t id = *std::exchange(app.tournaments.open_request, std::nullopt);
      app.current_page = Page::Tournaments;
      if (app.engine) app.engine->select_tournament(id);
      on_page = true;
    } else if (app.current_page != Page::Play) {
      app.tournaments.open_request.reset();
    }
  }
  if (!on_page) close_dialog(app);
  if (!app.engine) return;
  const bool hidden = app.hidden_to_tray || app.playing_handled || window_minimized;
  app.engine->refresh_tournaments({.on_page = on_page, .window_hidden = hidden});
}

void open_tournament(LauncherApp& app, bool open, std::int64_t id, std::int64_t now) {
  app.tournaments.tab = 2;
  close_dialog(app);
  app.tournaments.bracket_seen.reset();
  app.tournaments.dialog_error.clear();
  if (app.engine) {
    app.engine->select_tournament(open ? std::optional(id) : std::nullopt);
    return;
  }
  if (!app.preview_tournaments) return;
  TournamentsView& view = *app.preview_tournaments;
  view.selected = open ? std::optional(id) : std::nullopt;
  view.notice.reset();
  view.detail.reset();
  if (open) {
    if (std::optional<json::Value> raw = preview_sample(id, now)) view.detail = sample_detail_page(*raw);
  }
  view.detail_time = now;
  if (!signed_in(app)) forget_my_part(view);
}

bool tournaments_back(LauncherApp& app, std::int64_t now) {
  if (app.current_page != Page::Tournaments) return false;
  if (app.tournaments.dialog) {
    if (!app.tournaments.roster_saving) app.tournaments.dialog.reset();
    return true;
  }
  std::optional<std::int64_t> selected;
  if (app.engine) {
    selected = app.engine->tournaments_snapshot().selected;
  } else if (app.preview_tournaments) {
    selected = app.preview_tournaments->selected;
  }
  if (!selected) return false;
  open_tournament(app, false, 0, now);
  return true;
}

TournamentsView tournaments_view_state(const LauncherApp& app) {
  if (app.engine) return app.engine->tournaments_snapshot();
  if (app.preview_tournaments) return *app.preview_tournaments;
  return {};
}

bool tournament_preview_names(std::string_view name) {
  return std::ranges::find(kPreviewNames, name) != kPreviewNames.end();
}

std::optional<json::Value> find_sample_by_id(std::span<const json::Value> samples, std::int64_t id) {
  for (const json::Value& raw : samples) {
    if (sample_has_id(raw, id)) return raw;
  }
  return std::nullopt;
}

std::shared_ptr<const TournamentPage> sample_detail_page(const json::Value& sample) {
  std::optional<TournamentPage> page = parse_tournament_page(sample);
  if (!page) return nullptr;
  return std::make_shared<const TournamentPage>(std::move(*page));
}

void set_preview_detail(TournamentsView& view, const json::Value& sample, std::int64_t now) {
  view.detail = sample_detail_page(sample);
  view.selected = view.detail ? std::optional(view.detail->tournament.id) : std::nullopt;
  view.detail_time = now - 4;
}

void forget_my_part(TournamentsView& view) {
  if (view.list) {
    auto list = std::make_shared<std::vector<Tournament>>(*view.list);
    for (Tournament& t : *list) t.me.reset();
    view.list = std::move(list);
  }
  if (view.detail) {
    std::shared_ptr<TournamentPage> page = unshare_tournament_page(view.detail);
    page->tournament.me.reset();
    view.detail = std::move(page);
  }
}

void apply_tournaments_preview(LauncherApp& app, std::int64_t now) {
  const std::string name = app.variant_name.value_or("");
  if (!tournament_preview_names(name) && app.current_page != Page::Tournaments) return;
  app.current_page = Page::Tournaments;

  const std::vector<json::Value> samples = sample_tournaments(now);
  TournamentsView view;
  if (std::optional<std::vector<Tournament>> list = parse_tournament_list(sample_list_answer(samples))) {
    view.list = std::make_shared<const std::vector<Tournament>>(std::move(*list));
  }
  view.list_time = now;
  if (auto team = parse_my_team(json::Value{{"team", sample_my_team()}}); team && *team) {
    view.my_team = std::make_shared<const MyTeam>(std::move(**team));
  }
  view.team_loaded = true;

  const auto detail = [&](std::int64_t id) {
    if (std::optional<json::Value> raw = find_sample_by_id(samples, id)) set_preview_detail(view, *raw, now);
  };
  if (name == "tournaments_recent") {
    app.tournaments.show_recent = true;
    app.tournaments.scroll_to_recent = true;
  } else if (name == "tournaments_stale") {
    view.list_error = "The server isn\u2019t answering";
    view.list_time = now - 150;
  } else if (name == "tournament_live") {
    detail(7);
  } else if (name == "tournament_16") {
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
    if (std::optional<json::Value> raw = find_sample_by_id(samples, 11)) {
      json::Value& me = (*raw)["me"];
      if (!me.is_object()) me = json::Value::object();
      me["can_sign_up"] = false;
      me["why_not"] = "not_captain";
      me["manages"] = false;
      set_preview_detail(view, *raw, now);
    }
  }
  if (!signed_in(app)) forget_my_part(view);
  app.preview_tournaments = std::move(view);
}

}  // namespace vantor::ui::tournaments
