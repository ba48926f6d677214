#pragma once

// The tournaments part of the engine: the last good list, a cache of tournament pages by id,
// the selection, the player's team, the last action's outcome and the marks by which the
// refresh rule decides when to fetch again. It lives behind its own lock in the engine
// (core/engine/tournament_jobs.h holds the operations that take the lock); everything here is
// plain data and pure functions on it.
//
// The list, the pages and the team are shared read-only: a frame's copy takes references, and
// nobody changes a shared one in place (a holder that must change one makes its own copy first,
// `unshare_tournament_page`).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/tournaments/records.h"

namespace vantor {

// Who is signed in, as the tournament data compares it.
struct SignIn {
  bool signed_in = false;
  std::int64_t account = 0;  // only meaningful while signed in
  bool operator==(const SignIn&) const = default;
};

// The sign-in has changed for data fetched under `then`: somebody signed out, in, or another
// account is signed in. The account is compared only when both sides are signed in.
[[nodiscard]] bool sign_in_changed(const SignIn& then, const SignIn& now);

// One tournament's cached page.
struct DetailSlot {
  std::shared_ptr<const TournamentPage> detail;  // the last good page
  std::int64_t detail_time = 0;                  // Unix seconds it was stored
  std::string detail_error;                      // the last failed refresh's status text
  std::optional<Clock::Instant> asked_at;        // when the rule last started a fetch
  SignIn sign_in;                                // under which it was last asked for, then answered
  bool loading = false;
  bool refetch = false;  // fetch at the next check, whatever the interval
  bool gone = false;     // the service said there is no such tournament; stays set
};

// The outcome of the last finished tournament action.
struct ActionNotice {
  std::string text;  // the player's sentence
  std::int64_t tournament_id = 0;
  bool ok = false;
  TournamentAction action = TournamentAction::SignUp;
  bool operator==(const ActionNotice&) const = default;
};

struct TournamentsState {
  std::optional<std::int64_t> selected;  // the tournament shown; none: the list is shown
  std::shared_ptr<const std::vector<Tournament>> list;
  std::int64_t list_time = 0;  // Unix seconds the list was stored
  std::string list_error;      // the last failed list refresh's status text
  std::optional<Clock::Instant> list_asked_at;
  SignIn list_sign_in;
  bool list_loading = false;
  bool list_refetch = false;
  std::map<std::int64_t, DetailSlot> details;  // a slot, once made, stays while the engine lives
  std::shared_ptr<const MyTeam> my_team;       // none: not loaded, or the account has no team
  std::optional<std::int64_t> team_account;    // whose team answer `my_team` holds
  bool team_loaded = false;
  bool team_loading = false;
  std::string team_error;
  std::optional<TournamentAction> running_action;  // at most one action runs
  std::optional<ActionNotice> notice;
  // Counts finished actions: a fetch that began before an action finished and ends after it is
  // not stored, since its answer may predate the action.
  std::uint64_t generation = 0;
};

// The frame's copy of what the tournament pages draw.
struct TournamentsView {
  std::optional<std::int64_t> selected;
  std::shared_ptr<const std::vector<Tournament>> list;
  std::int64_t list_time = 0;
  std::string list_error;
  // The selected tournament's page, when it has a slot.
  std::shared_ptr<const TournamentPage> detail;
  std::int64_t detail_time = 0;
  std::string detail_error;
  bool gone = false;
  std::shared_ptr<const MyTeam> my_team;
  bool team_loaded = false;
  bool team_loading = false;
  std::string team_error;
  std::optional<ActionNotice> notice;
  std::optional<TournamentAction> running_action;
};

[[nodiscard]] TournamentsView tournaments_view(const TournamentsState& state);

// What the refresh rule asks for: the list, or one tournament's page.
struct TournamentsFetch {
  enum class Kind : std::uint8_t { List, Detail };
  Kind kind = Kind::List;
  std::int64_t id = 0;  // Detail only

  [[nodiscard]] static TournamentsFetch list() { return {}; }
  [[nodiscard]] static TournamentsFetch detail(std::int64_t id) { return {.kind = Kind::Detail, .id = id}; }
  bool operator==(const TournamentsFetch&) const = default;
};

// "List", or "Detail(7)": how log lines name a fetch.
[[nodiscard]] std::string fetch_name(const TournamentsFetch& fetch);

// What the window tells the rule each frame.
struct RefreshCheck {
  bool on_page = false;        // the tournaments page is shown
  bool window_hidden = false;  // hidden to the tray, put away while the game runs, or minimised
  bool game_playing = false;
  Clock::Instant now;  // monotonic
};

// Only while the page is shown, the window is on screen and the game isn't running.
[[nodiscard]] bool refresh_may_run(const RefreshCheck& check);

// The refresh rule. While a tournament is selected only its page is considered: due when never
// asked for, when the sign-in changed, when a refetch was asked for, or 10 s (live) or 60 s
// after its last fetch started; never while it loads or once it is gone. With nothing
// selected, the list on the same grounds with 60 s. A clock reading earlier than the last
// start is not due. Marks the fetch it returns as started, under `sign_in`.
[[nodiscard]] std::optional<TournamentsFetch> tournaments_refresh_rule(TournamentsState& state,
                                                                       const RefreshCheck& check,
                                                                       const SignIn& sign_in);

// Selects a tournament (none: back to the list). A change of the selection clears the notice;
// the cache stays. True when something changed.
bool select_in(TournamentsState& state, std::optional<std::int64_t> id);

// A new page holding a deep copy, for a holder that must change its page.
[[nodiscard]] std::shared_ptr<TournamentPage> unshare_tournament_page(
    const std::shared_ptr<const TournamentPage>& page);

}  // namespace vantor
