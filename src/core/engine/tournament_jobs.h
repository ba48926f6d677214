#pragma once

// The tournaments part of the engine at work: the frame's copy, the selection, the refresh rule
// run each frame, and the jobs that are the only code talking to the tournament service (the
// list, one tournament's page, an action, the player's team).
//
// Locks: the tournaments lock is never held together with another engine lock, across a
// request, or while the window is woken; the sign-in is read under the state lock first and
// that lock released. Jobs run on the engine's task runner, each holding its own reference.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/service/api.h"
#include "core/tournaments/action.h"
#include "core/tournaments/state.h"

namespace vantor {

class Engine;

// Who is signed in now, read under the state lock.
[[nodiscard]] SignIn current_sign_in(Engine& engine);

// The frame's copy, made in one hold of the tournaments lock.
[[nodiscard]] TournamentsView tournaments_snapshot(Engine& engine);

// Shows a tournament's page (none: the list). A change of selection clears the action notice.
// Always asks for a repaint.
void select_tournament(Engine& engine, std::optional<std::int64_t> id);
void clear_tournament_notice(Engine& engine);

// The refresh rule of tournaments/state.h under the current sign-in; takes no lock while the
// page isn't shown, the window is off screen or the game runs.
[[nodiscard]] std::optional<TournamentsFetch> tournaments_refresh_due(Engine& engine, const RefreshCheck& check);

struct PageVisibility {
  bool on_page = false;        // the tournaments page is shown
  bool window_hidden = false;  // hidden to the tray, put away while the game runs, or minimised
};

// Run by the window each frame: starts the list or detail job when the rule says one is due.
// Never waits for the service.
void refresh_tournaments(const std::shared_ptr<Engine>& engine, PageVisibility visibility);

// The one GET of the list and of a page: with the player's session when signed in (renewed
// once on a 401), without one otherwise. When the service refuses the session it ends, and the
// GET is made once more without a token, so the data turns into what a signed-out player sees.
struct TournamentAnswer {
  std::expected<json::Value, ApiError> result;
  SignIn sign_in;  // under which the answer was given
};
[[nodiscard]] TournamentAnswer tournament_detail_request(Engine& engine, std::string_view path);

// Fetches the list or one page and stores it, or the failure's status text beside the older data.
void tournaments_list_job(const std::shared_ptr<Engine>& engine, TournamentsFetch fetch);

// Signs up, saves a roster, withdraws or checks in; one action at a time (a second one while
// one runs does nothing). Refetches the tournament's page before it reports the outcome as
// the action notice, and marks the list for refetch.
void tournament_action_job(const std::shared_ptr<Engine>& engine, TournamentAction action, std::int64_t tournament_id,
                           const std::optional<RosterChoice>& roster);

// The action's JSON body: {"tournament_id": n}, with "players" and "subs" for a roster.
[[nodiscard]] json::Value tournament_action_body(std::int64_t tournament_id, const std::optional<RosterChoice>& roster);

// Fetches the signed-in player's team for the roster dialog; one at a time. The answer is kept
// only while the account that asked is still signed in: a fetch that ends after another
// account signed in stores nothing and fetches again for the one signed in now.
void my_team_job(const std::shared_ptr<Engine>& engine);

}  // namespace vantor
