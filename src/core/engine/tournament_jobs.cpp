/*
 * Runs the tournaments jobs. Each GET goes through tournament_detail_request, and its answer is
 * read into a list or a page outside any lock. The result is then stored under the tournaments
 * lock by store_list or store_page. A generation counter ties these together: a job reads it
 * before its request, a finished action increments it, and a job whose answer arrives after that
 * change stores nothing but marks a refetch. The team_loading and running_action flags, set and
 * cleared under the lock, let only one team fetch and one action run at a time.
 */
#include "core/engine/tournament_jobs.h"

#include <string>
#include <utility>
#include <variant>

#include "base/log.h"
#include "core/engine/calls.h"
#include "core/engine/engine.h"
#include "core/engine/session.h"
#include "core/tournaments/messages.h"
#include "core/tournaments/read.h"

namespace vantor {

namespace {

constexpr std::string_view kListPath = "/v1/tournaments";
constexpr std::string_view kTeamPath = "/v1/teams/mine";

// The error of an answer that hasn't the expected shape.
ApiError unreadable() {
  // Every answer that was received but lacks the expected shape becomes this error, with code
  // "unreadable", status 502 and no payload.
  return ApiError::answer("unreadable", nullptr, 502);
}

// An error that is already in the answer passes through unchanged; only a failed parse of a
// received body becomes the unreadable error.
std::expected<std::vector<Tournament>, ApiError> read_list(const std::expected<json::Value, ApiError>& answer) {
  if (!answer) return std::unexpected(answer.error());
  auto list = parse_tournament_list(*answer);
  if (!list) return std::unexpected(unreadable());
  return std::move(*list);
}

// The page must sit under the "tournament" key of an object answer. A non-object, a missing key or
// a failed parse each give the unreadable error.
std::expected<TournamentPage, ApiError> read_page(const std::expected<json::Value, ApiError>& answer) {
  if (!answer) return std::unexpected(answer.error());
  if (!answer->is_object()) return std::unexpected(unreadable());
  const auto it = answer->find("tournament");
  if (it == answer->end()) return std::unexpected(unreadable());
  auto page = parse_tournament_page(*it);
  if (!page) return std::unexpected(unreadable());
  return std::move(*page);
}

// The tournament counts as gone on the service's "no_such_tournament" code or on a 404, but only
// when the error is an answer (is_answer).
bool says_gone(const ApiError& error) {
  return error.is_answer() && (error.code == "no_such_tournament" || error.status == 404);
}

void warn_refresh_failed(const TournamentsFetch& fetch, const ApiError& error) {
  log_warn("tournaments: " + fetch_name(fetch) + " couldn't be refreshed: " + error.describe());
}

// Under the tournaments lock: the list answer, unless an action finished since the fetch began.
void store_list(TournamentsState& t, bool current, std::expected<std::vector<Tournament>, ApiError> list,
                const SignIn& sign_in, std::int64_t now_unix) {
  // The loading flag is cleared on every path (stale, success or failure).
  t.list_loading = false;
  if (list) {
    // Stale data is dropped: an action bumped the generation while the request ran. For example,
    // if started_at was 3 and the generation is now 4, current is false and only list_refetch is
    // set.
    if (!current) {
      t.list_refetch = true;
      return;
    }
    // A new shared_ptr to const replaces the old one, so anyone holding the older pointer keeps
    // that data unchanged.
    t.list = std::make_shared<const std::vector<Tournament>>(std::move(*list));
    t.list_time = now_unix;
    t.list_sign_in = sign_in;
    t.list_error.clear();
    return;
  }
  // Only the first failure of a run is logged; the older list stays with the failure's text.
  if (t.list_error.empty()) warn_refresh_failed(TournamentsFetch::list(), list.error());
  t.list_error = tournament_server_status_text(list.error());
}

void store_page(TournamentsState& t, std::int64_t id, bool current, std::expected<TournamentPage, ApiError> page,
                const SignIn& sign_in, std::int64_t now_unix) {
  // operator[] creates an empty slot for an id not seen before, so an answer is stored even when
  // no slot existed.
  DetailSlot& slot = t.details[id];
  slot.loading = false;
  if (page) {
    if (!current) {
      slot.refetch = true;
      return;
    }
    slot.detail = std::make_shared<const TournamentPage>(std::move(*page));
    slot.detail_time = now_unix;
    slot.sign_in = sign_in;
    slot.detail_error.clear();
    return;
  }
  // For a gone tournament, the page and the error are dropped and the slot is marked gone, rather
  // than keeping old data beside an error text.
  if (says_gone(page.error())) {
    slot.detail.reset();
    slot.gone = true;
    slot.detail_error.clear();
    return;
  }
  if (slot.detail_error.empty()) warn_refresh_failed(TournamentsFetch::detail(id), page.error());
  slot.detail_error = tournament_server_status_text(page.error());
}

// Limits fetch_my_team to at most one follow-up call of itself.
enum class FollowUp : bool { None, Allowed };

void fetch_my_team(const std::shared_ptr<Engine>& engine, FollowUp follow_up) {
  Engine& e = *engine;
  const SignIn asked = current_sign_in(e);
  if (!asked.signed_in) return;

  // Under one hold of the lock, a team cached for another account is dropped first. Then, if a
  // fetch already runs, nothing starts; otherwise this call marks itself as the running one.
  const bool started = e.tournaments.with([&](TournamentsState& t) {
    if (t.team_account != asked.account) {
      t.my_team.reset();
      t.team_loaded = false;
      t.team_error.clear();
    }
    if (t.team_loading) return false;
    t.team_loading = true;
    return true;
  });
  if (!started) return;
  e.wake();

  // The request runs with no lock held, through call_with_renewal.
  auto answer =
      call_with_renewal(e, [&](Renew renew) { return api_call_with_token(e, "GET", kTeamPath, std::nullopt, renew); });
  // An error in the answer is kept, a body that parse_my_team can't read becomes a message error,
  // and a parsed empty optional (no team) counts as success.
  auto team = [&]() -> std::expected<std::optional<MyTeam>, ApiError> {
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto read = parse_my_team(*answer);
    if (!read) return std::unexpected(ApiError::message("the answer couldn't be read"));
    return std::move(*read);
  }();

  // Another account may have signed in while the request ran: its roster dialog must never list
  // this account's players.
  const bool still_signed_in = current_sign_in(e) == asked;
  // team_loading is cleared even when the account changed, so the follow-up below can start. A
  // failure is logged in either case.
  e.tournaments.with([&](TournamentsState& t) {
    t.team_loading = false;
    if (!team) log_warn("tournaments: the team: " + team.error().describe());
    if (!still_signed_in) return;
    if (team) {
      // No team is stored as nullptr with team_loaded set, which tells "no team" apart from "not
      // loaded yet".
      t.my_team = *team ? std::make_shared<const MyTeam>(std::move(**team)) : nullptr;
      t.team_loaded = true;
      t.team_account = asked.account;
      t.team_error.clear();
      return;
    }
    // On failure, a team cached for the same account stays beside the error text; one cached for
    // another account is dropped.
    if (t.team_account != asked.account) {
      t.my_team.reset();
      t.team_loaded = false;
    }
    t.team_error = team_fetch_error_text(team.error());
  });
  e.wake();

  // The dialog of whoever signed in meanwhile found this fetch running and started none of its own.
  if (!still_signed_in && follow_up == FollowUp::Allowed) fetch_my_team(engine, FollowUp::None);
}

}  // namespace

// A SignIn with signed_in false when no account is present; otherwise it holds the account's id.
SignIn current_sign_in(Engine& engine) {
  return engine.state.with(
      [](EngineState& s) { return s.account ? SignIn{.signed_in = true, .account = s.account->id} : SignIn{}; });
}

TournamentsView tournaments_snapshot(Engine& engine) {
  return engine.tournaments.with([](TournamentsState& t) { return tournaments_view(t); });
}

void select_tournament(Engine& engine, std::optional<std::int64_t> id) {
  engine.tournaments.with([&](TournamentsState& t) { select_in(t, id); });
  engine.wake();
}

void clear_tournament_notice(Engine& engine) {
  engine.tournaments.with([](TournamentsState& t) { t.notice.reset(); });
  engine.wake();
}

// refresh_may_run is checked without any lock, so a hidden page costs neither the state lock nor
// the tournaments lock.
std::optional<TournamentsFetch> tournaments_refresh_due(Engine& engine, const RefreshCheck& check) {
  if (!refresh_may_run(check)) return std::nullopt;
  const SignIn sign_in = current_sign_in(engine);
  return engine.tournaments.with([&](TournamentsState& t) { return tournaments_refresh_rule(t, check, sign_in); });
}

// The cheap visibility check runs first. Only then is the state lock taken to fill in
// game_playing, and a Running launch counts as the game playing.
void refresh_tournaments(const std::shared_ptr<Engine>& engine, PageVisibility visibility) {
  RefreshCheck check{
      .on_page = visibility.on_page, .window_hidden = visibility.window_hidden, .now = engine->clock.now()};
  if (!refresh_may_run(check)) return;
  check.game_playing =
      engine->state.with([](EngineState& s) { return std::holds_alternative<launch_notice::Running>(s.launch); });
  const auto fetch = tournaments_refresh_due(*engine, check);
  if (!fetch) return;
  // The job captures the shared engine pointer, which keeps the engine alive while the worker
  // runs.
  engine->tasks->start([engine, f = *fetch] { tournaments_list_job(engine, f); });
}

TournamentAnswer tournament_detail_request(Engine& engine, std::string_view path) {
  const auto without_token = [&] { return api_call(engine.api, "GET", path, std::nullopt, std::nullopt); };
  const SignIn asked = current_sign_in(engine);
  if (!asked.signed_in) return {.result = without_token(), .sign_in = SignIn{}};

  auto result =
      with_one_renewal([&](Renew renew) { return api_call_with_token(engine, "GET", path, std::nullopt, renew); });
  // Only a session refusal ends the session and retries without a token. Any other error is
  // returned under the sign-in that asked.
  if (!result && is_session_refusal(result.error())) {
    end_session_if_refused(engine, result.error());
    return {.result = without_token(), .sign_in = SignIn{}};
  }
  return {.result = std::move(result), .sign_in = asked};
}

void tournaments_list_job(const std::shared_ptr<Engine>& engine, TournamentsFetch fetch) {
  Engine& e = *engine;
  // The generation before the request; comparing it after the request tells whether an action
  // finished in between.
  const std::uint64_t started_at = e.tournaments.with([](TournamentsState& t) { return t.generation; });
  const bool list = fetch.kind == TournamentsFetch::Kind::List;
  // For example, a detail fetch of id 42 asks for "/v1/tournaments/42"; a list fetch asks for
  // "/v1/tournaments".
  const std::string path = list ? std::string(kListPath) : std::string(kListPath) + "/" + std::to_string(fetch.id);
  TournamentAnswer answer = tournament_detail_request(e, path);

  // Read outside the lock; only storing needs it.
  const std::int64_t now_unix = e.clock.unix_seconds();
  if (list) {
    auto read = read_list(answer.result);
    e.tournaments.with([&](TournamentsState& t) {
      store_list(t, t.generation == started_at, std::move(read), answer.sign_in, now_unix);
    });
  } else {
    auto read = read_page(answer.result);
    e.tournaments.with([&](TournamentsState& t) {
      store_page(t, fetch.id, t.generation == started_at, std::move(read), answer.sign_in, now_unix);
    });
  }
  e.wake();
}

// For example, id 7 with no roster gives {"tournament_id": 7}.
json::Value tournament_action_body(std::int64_t tournament_id, const std::optional<RosterChoice>& roster) {
  json::Value body{{"tournament_id", tournament_id}};
  if (roster) {
    body["players"] = roster->players;
    body["subs"] = roster->subs;
  }
  return body;
}

void tournament_action_job(const std::shared_ptr<Engine>& engine, TournamentAction action, std::int64_t tournament_id,
                           const std::optional<RosterChoice>& roster) {
  Engine& e = *engine;
  // The first caller sets running_action and clears the previous notice. A call made while an
  // action runs returns without any request.
  const bool started = e.tournaments.with([&](TournamentsState& t) {
    if (t.running_action) return false;
    t.running_action = action;
    t.notice.reset();
    return true;
  });
  if (!started) return;
  e.wake();

  // The cached tournament, if its page is loaded, is copied before the request, so the texts
  // describe it as it was before the action.
  const std::optional<Tournament> acted_on = e.tournaments.with([&](TournamentsState& t) -> std::optional<Tournament> {
    const auto it = t.details.find(tournament_id);
    if (it == t.details.end() || !it->second.detail) return std::nullopt;
    return it->second.detail->tournament;
  });
  const json::Value body = tournament_action_body(tournament_id, roster);

  // Without a sign-in no request is made. The result is then a 401 "not_signed_in" answer, which
  // goes through the same error texts.
  std::expected<json::Value, ApiError> result = std::unexpected(ApiError::answer("not_signed_in", nullptr, 401));
  if (current_sign_in(e).signed_in) {
    result = call_with_renewal(e, [&](Renew renew) { return post_tournament_action(e, action, body, renew); });
  }

  ActionNotice notice{.tournament_id = tournament_id, .ok = result.has_value(), .action = action};
  if (result) {
    // Passes true when no page was cached; otherwise it passes the cached tournament's team field.
    notice.text = tournament_action_success_text(action, !acted_on || acted_on->team);
  } else {
    log_warn("tournaments: " + std::string(tournament_action_path(action)) + " refused: " + result.error().describe());
    notice.text = tournament_error_message(result.error(), action, acted_on);
  }

  e.tournaments.with([&](TournamentsState& t) {
    // Bumping the generation makes any list or page fetch already in flight store nothing and mark
    // a refetch instead.
    ++t.generation;
    t.list_refetch = true;
    if (const auto it = t.details.find(tournament_id); it != t.details.end()) it->second.refetch = true;
  });

  // The page is fetched again before the action is reported finished.
  tournaments_list_job(engine, TournamentsFetch::detail(tournament_id));

  // After the refetch, the page's refetch flag stays set only if that refetch failed. The notice
  // appears only now, together with clearing running_action.
  e.tournaments.with([&](TournamentsState& t) {
    if (const auto it = t.details.find(tournament_id); it != t.details.end()) {
      it->second.refetch = !it->second.detail_error.empty();
    }
    t.running_action.reset();
    t.notice = std::move(notice);
  });
  e.wake();
}

void my_team_job(const std::shared_ptr<Engine>& engine) {
  fetch_my_team(engine, FollowUp::Allowed);
}

}  // namespace vantor
