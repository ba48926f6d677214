/*
 * Decides, frame by frame, when the tournaments list or the selected tournament's page must be
 * fetched again, and builds the frame's view of the cached data. tournaments_refresh_rule first
 * checks refresh_may_run. It then applies the shared due test to either the selected page's
 * DetailSlot or the list marks. When it returns a fetch, it marks that target loading, clears its
 * refetch flag and records the start time and sign-in. tournaments_view copies the shared pointers
 * and flags out of the state, and adds the selected slot's page only when that slot exists.
 */
#include "core/tournaments/state.h"

#include <algorithm>
#include <chrono>

namespace vantor {

namespace {

constexpr auto kListInterval = std::chrono::seconds(60);
constexpr auto kDetailInterval = std::chrono::seconds(60);
// Used for the selected page when the list entry or the held page says the tournament is live.
constexpr auto kLiveDetailInterval = std::chrono::seconds(10);

// Due when never asked for, when the sign-in changed, on request, or once the interval has
// passed since the last start (a clock reading before that start never is).
bool due(const std::optional<Clock::Instant>& asked_at, const SignIn& asked_under, bool refetch,
         Clock::Duration interval, const RefreshCheck& check, const SignIn& sign_in) {
  if (!asked_at) return true;
  if (sign_in_changed(asked_under, sign_in)) return true;
  if (refetch) return true;
  // A reading earlier than the start is treated as not due instead of subtracting to a negative
  // span. With a start at 100 s, now at 95 s gives false; now at 160 s with a 60 s interval gives
  // 60 >= 60, so due.
  if (check.now < *asked_at) return false;
  return check.now - *asked_at >= interval;
}

}  // namespace

bool sign_in_changed(const SignIn& then, const SignIn& now) {
  if (then.signed_in != now.signed_in) return true;
  // Two signed-out states are equal whatever their account field holds: {false, 5} against {false,
  // 9} is unchanged, while {true, 5} against {true, 9} is changed.
  return then.signed_in && then.account != now.account;
}

TournamentsView tournaments_view(const TournamentsState& state) {
  TournamentsView view{.selected = state.selected,
                       .list = state.list,
                       .list_time = state.list_time,
                       .list_error = state.list_error,
                       .my_team = state.my_team,
                       .team_loaded = state.team_loaded,
                       .team_loading = state.team_loading,
                       .team_error = state.team_error,
                       .notice = state.notice,
                       .running_action = state.running_action};
  // With no selection, or a selection that has no slot yet, the detail fields keep their defaults:
  // no page, time 0, no error, not gone.
  if (state.selected) {
    if (const auto it = state.details.find(*state.selected); it != state.details.end()) {
      view.detail = it->second.detail;
      view.detail_time = it->second.detail_time;
      view.detail_error = it->second.detail_error;
      view.gone = it->second.gone;
    }
  }
  return view;
}

std::string fetch_name(const TournamentsFetch& fetch) {
  if (fetch.kind == TournamentsFetch::Kind::List) return "List";
  return "Detail(" + std::to_string(fetch.id) + ")";
}

bool refresh_may_run(const RefreshCheck& check) {
  return check.on_page && !check.window_hidden && !check.game_playing;
}

std::optional<TournamentsFetch> tournaments_refresh_rule(TournamentsState& state, const RefreshCheck& check,
                                                         const SignIn& sign_in) {
  if (!refresh_may_run(check)) return std::nullopt;

  if (state.selected) {
    const std::int64_t id = *state.selected;
    bool live = false;
    if (state.list) {
      const auto it =
          std::find_if(state.list->begin(), state.list->end(), [&](const Tournament& t) { return t.id == id; });
      if (it != state.list->end()) live = it->state == TournamentState::Live;
    }
    // operator[] creates an empty slot on a first visit, so a never-fetched id is due at once
    // through its empty asked_at; the slot then stays in the map.
    DetailSlot& slot = state.details[id];
    // A slot already loading waits for its answer, and a gone tournament is never asked for again.
    if (slot.loading || slot.gone) return std::nullopt;
    // The page held knows better than the list.
    if (slot.detail) live = slot.detail->tournament.state == TournamentState::Live;
    // Live comes from the list entry first and is overridden by the held page's own state: listed
    // as upcoming but live on the page gives the 10 s interval.
    if (!due(slot.asked_at, slot.sign_in, slot.refetch, live ? kLiveDetailInterval : kDetailInterval, check, sign_in)) {
      return std::nullopt;
    }
    // The marks are set before the fetch is returned, so the next frame's check sees loading and
    // doesn't start a second fetch of the same page.
    slot.loading = true;
    slot.refetch = false;
    slot.asked_at = check.now;
    slot.sign_in = sign_in;
    return TournamentsFetch::detail(id);
  }

  // Only reached with nothing selected; the list is not refreshed while a page is shown.
  if (state.list_loading) return std::nullopt;
  if (!due(state.list_asked_at, state.list_sign_in, state.list_refetch, kListInterval, check, sign_in)) {
    return std::nullopt;
  }
  state.list_loading = true;
  state.list_refetch = false;
  state.list_asked_at = check.now;
  state.list_sign_in = sign_in;
  return TournamentsFetch::list();
}

bool select_in(TournamentsState& state, std::optional<std::int64_t> id) {
  // Selecting the current id, or none while none is selected, changes nothing and keeps the
  // notice.
  if (state.selected == id) return false;
  state.selected = id;
  state.notice.reset();
  return true;
}

std::shared_ptr<TournamentPage> unshare_tournament_page(const std::shared_ptr<const TournamentPage>& page) {
  if (!page) return nullptr;
  // Copy-constructs a new mutable page from the shared one, leaving the original as it is for
  // other holders; a null page gives null.
  return std::make_shared<TournamentPage>(*page);
}

}  // namespace vantor
