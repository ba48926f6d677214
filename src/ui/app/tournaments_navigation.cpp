/*
 * Connects the tournament pages to the engine or, without one, to the preview's sample view. Each
 * frame `poll_tournaments` turns a pending open request into the Tournaments page once the player
 * is signed in. The dialog and its `roster_saving` flag are shared, and closing always clears
 * both.
 */
#include "ui/app/tournaments_navigation.h"

#include <utility>

#include "core/tournaments/read.h"
#include "ui/app/app.h"

namespace vantor::ui::tournaments {
namespace {

bool signed_in(const LauncherApp& app) {
  return app.frame_state.account.has_value();
}

void close_dialog(LauncherApp& app) {
  app.tournaments.dialog.reset();
  app.tournaments.roster_saving = false;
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
  // Leaving the page closes the dialog even while a roster save runs.
  if (!on_page) close_dialog(app);
  if (!app.engine) return;
  // The tray, `playing_handled` or a minimised window all count as hidden for the engine's
  // refresh.
  const bool hidden = app.hidden_to_tray || app.playing_handled || window_minimized;
  app.engine->refresh_tournaments({.on_page = on_page, .window_hidden = hidden});
}

void open_tournament(LauncherApp& app, bool open, std::int64_t id, std::int64_t now) {
  app.tournaments.tab = DetailTab::NotChosen;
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
    if (app.preview_tournament) view.detail = app.preview_tournament(id, now);
  }
  view.detail_time = now;
  // In the preview, a signed-out player sees the detail without their own block.
  if (!signed_in(app)) forget_my_part(view);
}

bool tournaments_back(LauncherApp& app, Requests& requests) {
  if (app.current_page != Page::Tournaments) return false;
  if (app.tournaments.dialog) {
    // While a roster saves, the press is still taken but the dialog stays open.
    if (!app.tournaments.roster_saving) app.tournaments.dialog.reset();
    return true;
  }
  std::optional<std::int64_t> selected;
  if (app.engine) {
    selected = app.engine->tournaments_snapshot().selected;
  } else if (app.preview_tournaments) {
    selected = app.preview_tournaments->selected;
  }
  // With nothing selected the list already shows, so the press is not taken and the Escape rule
  // goes on to its next step.
  if (!selected) return false;
  requests.emplace_back(request::OpenTournament{});
  return true;
}

TournamentsView tournaments_view_state(const LauncherApp& app) {
  if (app.engine) return app.engine->tournaments_snapshot();
  if (app.preview_tournaments) return *app.preview_tournaments;
  return {};
}

void forget_my_part(TournamentsView& view) {
  if (view.list) {
    // The list is copied before each `me` is cleared, so whoever holds the old vector keeps its
    // entries as they were.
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

}  // namespace vantor::ui::tournaments
