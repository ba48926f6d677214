/*
 * Tests the tournament jobs: fetching the list and a tournament page, the check-in, sign-up and
 * withdraw actions, the my-team job, the refresh rule and selection. The fixture signs in account
 * 7 and answers every refresh with a numbered access token, so the Authorization headers show how
 * many renewals happened. Helpers build list, page and team answers. A Gate holds a handler's
 * answer, so a test can change the sign-in or run an action while a request is in flight. Tests
 * then read the tournaments state to check what was kept, dropped, marked for refetch or logged.
 */
#include "core/engine/tournament_jobs.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>

#include "base/log.h"
#include "core/engine/session.h"
#include "support/engine_fixture.h"

namespace vantor {
namespace tournament_jobs_test {

using std::chrono::seconds;

// Every tournament is in the signup state. team defaults to true, so pages are team tournaments
// unless a test passes false.
json::Value tournament_json(std::int64_t id, const std::string& name, bool team = true) {
  return json::Value{{"id", id}, {"name", name}, {"state", "signup"}, {"team", team}};
}

// Keeps the ids in the given order and names each one "Cup <id>", so a test can check that the
// service's order is kept.
json::Value list_answer(std::initializer_list<std::int64_t> ids) {
  json::Value list = json::Value::array();
  for (auto id : ids) list.push_back(tournament_json(id, "Cup " + std::to_string(id)));
  return json::Value{{"tournaments", list}};
}

// Wraps one tournament under the tournament key, which is the shape of a page answer.
json::Value page_answer(std::int64_t id, const std::string& name, bool team = true) {
  return json::Value{{"tournament", tournament_json(id, name, team)}};
}

// Every member gets the member role, the team is named "Team <id>" and the tag is always T.
json::Value team_answer(std::int64_t id, std::initializer_list<std::pair<std::int64_t, const char*>> members) {
  json::Value list = json::Value::array();
  for (const auto& [member, name] : members) list.push_back({{"id", member}, {"name", name}, {"role", "member"}});
  return json::Value{{"team", {{"id", id}, {"name", "Team " + std::to_string(id)}, {"tag", "T"}, {"members", list}}}};
}

// Holds a handler's answer until the test opens it (at most 10 s). Handlers keep their own copy
// of `released()`, so a gate may go before them.
class Gate {
 public:
  ~Gate() { open(); }
  void open() {
    // call_once lets both a test and the destructor call open(); a second set_value on the promise
    // would throw.
    std::call_once(once_, [this] { opened_.set_value(); });
  }
  [[nodiscard]] std::shared_future<void> released() const { return released_; }

 private:
  std::once_flag once_;
  std::promise<void> opened_;
  // Members are initialised in declaration order, so opened_ already exists when its future is
  // taken here.
  std::shared_future<void> released_ = opened_.get_future().share();
};

// The wait's result is discarded: after the timeout the handler simply answers.
void wait(const std::shared_future<void>& released) {
  (void)released.wait_for(seconds(10));
}

class TournamentJobsTest : public test::EngineTest {
 protected:
  TournamentJobsTest() {
    // Every access token comes from renewing the stored refresh token: access-1, access-2, ...
    service_.on("POST", "/v1/auth/refresh", [this](const test::FakeRequest&, httplib::Response& res) {
      ++renewals_;
      res.set_content(json::dump_compact(token_answer(7, "access-" + std::to_string(renewals_.load()), "refresh-x")),
                      "application/json");
    });
    store_token("stored-refresh-token");
    start_engine();
    sign_in_as(7);
  }
  // Workers and held answers end before the members they use.
  ~TournamentJobsTest() override {
    // Opening first releases any handler still held, so join_workers can finish.
    gate_.open();
    join_workers();
  }

  // Sets or clears the account and puts the screen on Ready, directly in the state and without any
  // request.
  void sign_in_as(std::optional<std::int64_t> account) {
    engine_->state.with([&](EngineState& s) {
      if (account) {
        s.account = User{.id = *account, .name = "player"};
      } else {
        s.account.reset();
      }
      s.screen = Screen::Ready;
    });
  }

  TournamentsState tournaments() { return engine_->tournaments.read(); }

  void fetch(TournamentsFetch what) {
    // As the refresh rule leaves it when it starts a fetch.
    engine_->tournaments.with([&](TournamentsState& t) {
      if (what.kind == TournamentsFetch::Kind::List) {
        t.list_loading = true;
      } else {
        // Indexing creates the detail slot when the page was never fetched.
        t.details[what.id].loading = true;
      }
    });
    // The job runs on the test thread, so its result is in the state when fetch returns.
    tournaments_list_job(engine_, what);
  }

  // Caches a page named Cached with the given team flag. An ASSERT failing inside this void helper
  // returns only from the helper.
  void cache_page(std::int64_t id, bool team) {
    service_.answer_json("GET", "/v1/tournaments/" + std::to_string(id), 200, page_answer(id, "Cached", team));
    fetch(TournamentsFetch::detail(id));
    ASSERT_TRUE(tournaments().details.at(id).detail);
  }

  // Counted by the refresh handler; atomic because handlers may run off the test thread.
  std::atomic<int> renewals_{0};
  std::atomic<int> calls_{0};  // requests to a test's own handler
  // Shared by tests that hold an answer; the destructor opens it before joining workers.
  Gate gate_;
};

// The sign-in record expected for data fetched as account 7.
const SignIn kAccount7{.signed_in = true, .account = 7};

TEST_F(TournamentJobsTest, ListIsStoredWithTheSignInItWasAnsweredUnder) {
  // A fixed Unix time, so list_time can be compared exactly.
  clock_.set_unix_seconds(1'800'000'000);
  service_.answer_json("GET", "/v1/tournaments", 200, list_answer({3, 1, 2}));
  fetch(TournamentsFetch::list());

  const TournamentsState t = tournaments();
  ASSERT_TRUE(t.list);
  ASSERT_EQ(t.list->size(), 3u);
  EXPECT_EQ(t.list->at(0).id, 3);  // the service's order
  EXPECT_EQ(t.list_time, 1'800'000'000);
  EXPECT_EQ(t.list_sign_in, kAccount7);
  EXPECT_FALSE(t.list_loading);
  EXPECT_EQ(t.list_error, "");
  EXPECT_EQ(service_.requests_to("/v1/tournaments").at(0).header("Authorization"), "Bearer access-1");
  // Storing the list requests at least one repaint, which wakes_ counts.
  EXPECT_GT(wakes_.load(), 0);
}

TEST_F(TournamentJobsTest, SignedOutTheListIsAskedWithoutAToken) {
  // Signed out, the list is requested with no Authorization header and no renewal, and it is
  // stored with an empty SignIn.
  sign_in_as(std::nullopt);
  service_.answer_json("GET", "/v1/tournaments", 200, list_answer({1}));
  fetch(TournamentsFetch::list());
  EXPECT_EQ(tournaments().list_sign_in, SignIn{});
  EXPECT_FALSE(service_.requests_to("/v1/tournaments").at(0).header("Authorization"));
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 0u);
}

TEST_F(TournamentJobsTest, UnreadableAnswersKeepTheOlderDataWithAFailureText) {
  service_.answer_json("GET", "/v1/tournaments", 200, list_answer({1, 2}));
  fetch(TournamentsFetch::list());
  cache_page(5, true);
  const auto older_list = tournaments().list;
  const auto older_page = tournaments().details.at(5).detail;

  // Each body is valid JSON of the wrong shape. Each one counts as unreadable, keeps the older
  // list and sets the 502 failure text, and only the first of the run is logged.
  for (const char* body : {R"({"tournaments": {}})", R"([1, 2])", R"("text")"}) {
    SCOPED_TRACE(body);
    service_.answer("GET", "/v1/tournaments", 200, body);
    fetch(TournamentsFetch::list());
    EXPECT_EQ(tournaments().list, older_list);
    EXPECT_EQ(tournaments().list_error, "The server has a problem right now");  // "unreadable" is a 502
  }
  EXPECT_EQ(log_lines_with("tournaments: List couldn't be refreshed: unreadable (502)"), 1);
  // A page sent under "page" instead of "tournament" is also unreadable and leaves the cached page
  // as it was.
  service_.answer_json("GET", "/v1/tournaments/5", 200, json::Value{{"page", {{"id", 5}}}});
  fetch(TournamentsFetch::detail(5));
  EXPECT_EQ(tournaments().details.at(5).detail, older_page);
  EXPECT_EQ(tournaments().details.at(5).detail_error, "The server has a problem right now");
}

TEST_F(TournamentJobsTest, OnlyTheFirstFailureOfARunIsLogged) {
  service_.answer("GET", "/v1/tournaments", 503, R"({"error":"maintenance"})");
  // Failures are logged once per run: three 503s log one line, a success ends the run and the next
  // 500 logs again, two lines in all.
  for (int i = 0; i < 3; ++i) fetch(TournamentsFetch::list());
  EXPECT_EQ(log_lines_with("tournaments: List couldn't be refreshed: maintenance (503)"), 1);
  EXPECT_EQ(tournaments().list_error, "The server is down for maintenance");

  service_.answer_json("GET", "/v1/tournaments", 200, list_answer({1}));
  fetch(TournamentsFetch::list());
  EXPECT_EQ(tournaments().list_error, "");
  service_.answer("GET", "/v1/tournaments", 500, "oops");
  fetch(TournamentsFetch::list());
  EXPECT_EQ(log_lines_with("tournaments: List couldn't be refreshed: "), 2);
  EXPECT_EQ(tournaments().list_error, "The server has a problem right now");

  // Detail fetches keep their own run: two 502s with an empty body log once, with the code
  // http_502 built from the status.
  service_.answer("GET", "/v1/tournaments/5", 502, "");
  fetch(TournamentsFetch::detail(5));
  fetch(TournamentsFetch::detail(5));
  EXPECT_EQ(log_lines_with("tournaments: Detail(5) couldn't be refreshed: http_502 (502)"), 1);
}

TEST_F(TournamentJobsTest, ATournamentTheServiceDoesNotKnowIsGone) {
  // 404 not_found and 410 no_such_tournament both mark the slot gone and drop the cached page,
  // with no error and no log line.
  cache_page(5, true);
  service_.answer("GET", "/v1/tournaments/5", 404, R"({"error":"not_found"})");
  fetch(TournamentsFetch::detail(5));
  DetailSlot slot = tournaments().details.at(5);
  EXPECT_TRUE(slot.gone);
  EXPECT_FALSE(slot.detail);
  EXPECT_EQ(slot.detail_error, "");
  EXPECT_FALSE(slot.loading);

  service_.answer("GET", "/v1/tournaments/6", 410, R"({"error":"no_such_tournament"})");
  fetch(TournamentsFetch::detail(6));
  EXPECT_TRUE(tournaments().details.at(6).gone);
  EXPECT_EQ(log_lines_with("couldn't be refreshed"), 0);
}

// A 401 is tried once more with a renewed token; a second one ends the session, and the page
// is asked for once more without a token, as a signed-out player sees it.
TEST_F(TournamentJobsTest, ASecond401EndsTheSessionAndThePageIsFetchedSignedOut) {
  // Any request with a token gets 401 and a request without one gets the page, so only the
  // signed-out request succeeds.
  service_.on("GET", "/v1/tournaments/5", [](const test::FakeRequest& req, httplib::Response& res) {
    if (req.request.header("Authorization")) {
      res.status = 401;
      res.set_content(R"({"error":"session_expired"})", "application/json");
      return;
    }
    res.set_content(json::dump_compact(page_answer(5, "Seen signed out")), "application/json");
  });
  fetch(TournamentsFetch::detail(5));

  const auto gets = service_.requests_to("/v1/tournaments/5");
  // access-1, then access-2 after one renewal, then no token once the session has ended.
  ASSERT_EQ(gets.size(), 3u);
  EXPECT_EQ(gets[0].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(gets[1].header("Authorization"), "Bearer access-2");
  EXPECT_FALSE(gets[2].header("Authorization"));
  const DetailSlot slot = tournaments().details.at(5);
  ASSERT_TRUE(slot.detail);
  EXPECT_EQ(slot.detail->tournament.name, "Seen signed out");
  EXPECT_EQ(slot.sign_in, SignIn{});
  engine_->state.with([](EngineState& s) {
    EXPECT_FALSE(s.account);
    EXPECT_EQ(s.message, kSessionEndedText);
  });
  EXPECT_FALSE(stored_token());
}

TEST_F(TournamentJobsTest, ARenewedTokenServesTheRetry) {
  // The first request's 401 leads to one renewal and a successful retry. The account stays signed
  // in and the list is stored as account 7's.
  service_.on("GET", "/v1/tournaments", [this](const test::FakeRequest&, httplib::Response& res) {
    const bool first = ++calls_ == 1;
    res.status = first ? 401 : 200;
    res.set_content(json::dump_compact(first ? json::Value{{"error", "token_expired"}} : list_answer({4})),
                    "application/json");
  });
  fetch(TournamentsFetch::list());
  EXPECT_EQ(calls_.load(), 2);
  EXPECT_EQ(tournaments().list->at(0).id, 4);
  EXPECT_EQ(tournaments().list_sign_in, kAccount7);
  engine_->state.with([](EngineState& s) { EXPECT_TRUE(s.account); });
}

// A list answer that was on its way while an action finished may predate the action: it is
// dropped and the list marked for refetch.
TEST_F(TournamentJobsTest, AListAnswerOlderThanAnActionIsDropped) {
  // The gate holds the list answer until the check-in has finished.
  service_.on("GET", "/v1/tournaments",
              [released = gate_.released()](const test::FakeRequest&, httplib::Response& res) {
                wait(released);
                res.set_content(json::dump_compact(list_answer({1})), "application/json");
              });
  service_.answer_json("POST", "/v1/tournaments/checkin", 200, json::Value::object());
  service_.answer_json("GET", "/v1/tournaments/5", 200, page_answer(5, "Cup"));
  // The list fetch runs on a worker, so the test thread can run the action while the request
  // waits.
  engine_->tasks->start([engine = engine_] { tournaments_list_job(engine, TournamentsFetch::list()); });
  // Waits until the list request has reached the handler, so the action finishes after that
  // request was sent.
  ASSERT_TRUE(service_.wait_for_requests(1, "/v1/tournaments"));

  tournament_action_job(engine_, TournamentAction::CheckIn, 5, std::nullopt);
  gate_.open();
  join_workers();

  const TournamentsState t = tournaments();
  // The held answer is dropped: no list is stored, list_refetch is set, and the action raised
  // generation to 1.
  EXPECT_FALSE(t.list);
  EXPECT_TRUE(t.list_refetch);
  EXPECT_EQ(t.generation, 1u);
  EXPECT_EQ(t.notice->text, "Checked in.");
}

TEST_F(TournamentJobsTest, ASuccessfulSignUpRefetchesThePageBeforeItsNotice) {
  service_.answer_json("GET", "/v1/tournaments", 200, list_answer({5}));
  // The refresh rule finds the list due on the first check and not due right after it has been
  // stored.
  const RefreshCheck check{.on_page = true, .now = clock_.now()};
  tournaments_list_job(engine_, tournaments_refresh_due(*engine_, check).value());
  ASSERT_EQ(tournaments_refresh_due(*engine_, check), std::nullopt);  // fresh

  service_.on("GET", "/v1/tournaments/5", [this](const test::FakeRequest&, httplib::Response& res) {
    ++calls_;
    res.set_content(json::dump_compact(page_answer(5, "After sign-up", false)), "application/json");
  });
  service_.answer_json("POST", "/v1/tournaments/signup", 200, json::Value::object());
  tournament_action_job(engine_, TournamentAction::SignUp, 5, RosterChoice{.players = {7, 21}, .subs = {26}});

  const auto posts = service_.requests_to("/v1/tournaments/signup");
  ASSERT_EQ(posts.size(), 1u);
  // The roster goes out as players and subs beside tournament_id; with no roster, only
  // tournament_id is sent, as the second sign-up shows.
  EXPECT_EQ(posts[0].body, R"({"players":[7,21],"subs":[26],"tournament_id":5})");
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer access-1");
  // Exactly one page fetch follows the sign-up.
  EXPECT_EQ(calls_.load(), 1);

  const TournamentsState t = tournaments();
  // No page was cached when the action began: the team sentence, though the tournament is for
  // single players.
  EXPECT_EQ(
      t.notice,
      (ActionNotice{
          .text = "Your team is signed up.", .tournament_id = 5, .ok = true, .action = TournamentAction::SignUp}));
  EXPECT_FALSE(t.running_action);
  EXPECT_TRUE(t.list_refetch);
  EXPECT_EQ(t.generation, 1u);
  const DetailSlot& slot = t.details.at(5);
  EXPECT_EQ(slot.detail->tournament.name, "After sign-up");
  // The page was already refetched, so it is not marked for another fetch.
  EXPECT_FALSE(slot.refetch);

  // With the single-player page cached, the single-player sentence.
  tournament_action_job(engine_, TournamentAction::SignUp, 5, std::nullopt);
  EXPECT_EQ(tournaments().notice->text, "You’re signed up.");
  EXPECT_EQ(service_.requests_to("/v1/tournaments/signup").at(1).body, R"({"tournament_id":5})");
  // The list is due at the next check, however fresh it is.
  EXPECT_EQ(tournaments_refresh_due(*engine_, check), TournamentsFetch::list());
}

TEST_F(TournamentJobsTest, ARefusedActionTellsWhyAndLogsIt) {
  cache_page(5, false);
  // The withdraw is refused with 409 tournament_started, and the page fetch that follows fails
  // with 503.
  service_.answer("POST", "/v1/tournaments/withdraw", 409, R"({"error":"tournament_started"})");
  service_.answer("GET", "/v1/tournaments/5", 503, "");
  tournament_action_job(engine_, TournamentAction::Withdraw, 5, std::nullopt);

  const TournamentsState t = tournaments();
  EXPECT_EQ(t.notice, (ActionNotice{.text = "The tournament has started: you can’t withdraw now.",
                                    .tournament_id = 5,
                                    .ok = false,
                                    .action = TournamentAction::Withdraw}));
  EXPECT_EQ(log_lines_with("tournaments: /v1/tournaments/withdraw refused: tournament_started (409)"), 1);
  // The refetch failed: the page stays, with its failure text, and is due again at once.
  EXPECT_TRUE(t.details.at(5).detail);
  EXPECT_TRUE(t.details.at(5).refetch);
  EXPECT_EQ(t.details.at(5).detail_error, "The server has a problem right now");
}

TEST_F(TournamentJobsTest, AnActionWithoutASignInMakesNoRequest) {
  // Signed out, the action is refused locally as not_signed_in (401). The notice asks the player
  // to sign in, and the refusal is logged in the same format as a service refusal, with no request
  // sent.
  sign_in_as(std::nullopt);
  tournament_action_job(engine_, TournamentAction::CheckIn, 5, std::nullopt);
  EXPECT_EQ(tournaments().notice->text, "Sign in first.");
  EXPECT_EQ(requests_to("/v1/tournaments/checkin"), 0u);
  EXPECT_EQ(log_lines_with("tournaments: /v1/tournaments/checkin refused: not_signed_in (401)"), 1);
}

TEST_F(TournamentJobsTest, AnActionRefusedTwiceWith401EndsTheSession) {
  // Unlike a page fetch, an action is not retried without a token once the session has ended.
  service_.answer("POST", "/v1/tournaments/checkin", 401, R"({"error":"session_expired"})");
  tournament_action_job(engine_, TournamentAction::CheckIn, 5, std::nullopt);
  EXPECT_EQ(requests_to("/v1/tournaments/checkin"), 2u);  // no third try without a token
  EXPECT_EQ(tournaments().notice->text, "Your session ended. Sign in again.");
  engine_->state.with([](EngineState& s) { EXPECT_FALSE(s.account); });
}

TEST_F(TournamentJobsTest, OneActionAtATime) {
  const ActionNotice earlier{.text = "Checked in.", .tournament_id = 3, .ok = true};
  // With an action already running, a new one sends nothing and leaves running_action and the
  // earlier notice as they were.
  engine_->tournaments.with([&](TournamentsState& t) {
    t.running_action = TournamentAction::Roster;
    t.notice = earlier;
  });
  tournament_action_job(engine_, TournamentAction::Withdraw, 5, std::nullopt);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(tournaments().running_action, TournamentAction::Roster);
  EXPECT_EQ(tournaments().notice, earlier);
}

TEST_F(TournamentJobsTest, TheTeamJobStoresTheTeamNoTeamOrAFailure) {
  service_.answer_json("GET", "/v1/teams/mine", 200, team_answer(4, {{7, "Rook"}, {21, "Haldor"}}));
  // The team is stored with the account it was fetched for (team_account 7).
  my_team_job(engine_);
  TournamentsState t = tournaments();
  ASSERT_TRUE(t.my_team);
  EXPECT_EQ(t.my_team->members.size(), 2u);
  EXPECT_TRUE(t.team_loaded);
  EXPECT_FALSE(t.team_loading);
  EXPECT_EQ(t.team_account, 7);
  EXPECT_EQ(service_.requests_to("/v1/teams/mine").at(0).header("Authorization"), "Bearer access-1");

  // A failure keeps the same account's older team.
  service_.answer("GET", "/v1/teams/mine", 503, R"({"error":"busy"})");
  my_team_job(engine_);
  t = tournaments();
  EXPECT_TRUE(t.my_team);
  EXPECT_EQ(t.team_error,
            "The server has a problem right now, so your team’s players can’t be listed. Try again in a minute.");
  EXPECT_EQ(log_lines_with("tournaments: the team: [redacted] (503)"), 1);  // a code the launcher doesn't know

  // A null team means the account has none: my_team is cleared, team_loaded is set and there is no
  // error.
  service_.answer_json("GET", "/v1/teams/mine", 200, json::Value{{"team", nullptr}});
  my_team_job(engine_);
  t = tournaments();
  EXPECT_FALSE(t.my_team);
  EXPECT_TRUE(t.team_loaded);
  EXPECT_EQ(t.team_error, "");

  // A team without an id cannot be read. The error uses the no-connection wording, and a separate
  // log line records the unreadable answer.
  service_.answer_json("GET", "/v1/teams/mine", 200, json::Value{{"team", {{"name", "no id"}}}});
  my_team_job(engine_);
  EXPECT_EQ(tournaments().team_error, "Can’t reach the server, so your team’s players can’t be listed. Try again.");
  EXPECT_EQ(log_lines_with("tournaments: the team: the answer couldn't be read"), 1);

  // The 403's error code appears in parentheses in the sentence.
  service_.answer("GET", "/v1/teams/mine", 403, R"({"error":"not_verified"})");
  my_team_job(engine_);
  EXPECT_EQ(tournaments().team_error, "Your team’s players couldn’t be listed (not_verified). Try again.");
}

TEST_F(TournamentJobsTest, TheTeamJobNeedsASignInAndRunsOnce) {
  // No request is made while signed out, nor while team_loading is already set.
  sign_in_as(std::nullopt);
  my_team_job(engine_);
  engine_->tournaments.with([](TournamentsState& t) { t.team_loading = true; });
  sign_in_as(7);
  my_team_job(engine_);
  EXPECT_EQ(requests_to("/v1/teams/mine"), 0u);
}

// Account 7's fetch ends after account 8 signed in (and 8's own fetch found it running): 7's
// answer is not kept, and 8's players are fetched and shown instead.
TEST_F(TournamentJobsTest, ATeamAnswerForAnAccountNoLongerSignedInIsNotKept) {
  service_.on(
      "GET", "/v1/teams/mine", [this, released = gate_.released()](const test::FakeRequest&, httplib::Response& res) {
        // Only the first request, account 7's, waits at the gate; later ones get account 8's team
        // at once.
        if (++calls_ == 1) {
          wait(released);
          res.set_content(json::dump_compact(team_answer(4, {{7, "Rook"}, {21, "Haldor"}})), "application/json");
          return;
        }
        res.set_content(json::dump_compact(team_answer(9, {{8, "Wren"}})), "application/json");
      });
  engine_->tasks->start([engine = engine_] { my_team_job(engine); });
  ASSERT_TRUE(service_.wait_for_requests(1, "/v1/teams/mine"));

  sign_in_as(8);
  my_team_job(engine_);  // the dialog of account 8: a fetch runs, so none of its own
  EXPECT_FALSE(tournaments().my_team);
  gate_.open();
  join_workers();

  const TournamentsState t = tournaments();
  ASSERT_TRUE(t.my_team);
  EXPECT_EQ(t.my_team->id, 9);
  ASSERT_EQ(t.my_team->members.size(), 1u);
  EXPECT_EQ(t.my_team->members[0].name, "Wren");
  EXPECT_EQ(t.team_account, 8);
  EXPECT_TRUE(t.team_loaded);
  // Two requests in all: account 7's held one, and the one that fetched account 8's team after 7's
  // answer was discarded.
  EXPECT_EQ(calls_.load(), 2);
}

TEST_F(TournamentJobsTest, ATeamAnswerAfterSigningOutIsNotKept) {
  // Signing out while the answer is held leaves no team, with team_loaded and team_loading both
  // clear and no further request.
  service_.on("GET", "/v1/teams/mine", [released = gate_.released()](const test::FakeRequest&, httplib::Response& res) {
    wait(released);
    res.set_content(json::dump_compact(team_answer(4, {{7, "Rook"}})), "application/json");
  });
  engine_->tasks->start([engine = engine_] { my_team_job(engine); });
  ASSERT_TRUE(service_.wait_for_requests(1, "/v1/teams/mine"));
  sign_in_as(std::nullopt);
  gate_.open();
  join_workers();

  const TournamentsState t = tournaments();
  EXPECT_FALSE(t.my_team);
  EXPECT_FALSE(t.team_loaded);
  EXPECT_FALSE(t.team_loading);
  EXPECT_EQ(requests_to("/v1/teams/mine"), 1u);
}

TEST_F(TournamentJobsTest, TheWindowsRefreshStartsADueFetchOnce) {
  service_.answer_json("GET", "/v1/tournaments", 200, list_answer({1}));
  // The first call starts one fetch and the second finds it loading. After 60 s, a hidden window,
  // leaving the page and a running launch each block the refresh; the call with none of these
  // starts the second fetch.
  refresh_tournaments(engine_, {.on_page = true});
  refresh_tournaments(engine_, {.on_page = true});  // still loading
  join_workers();
  EXPECT_EQ(tasks_->started(), 1u);
  EXPECT_TRUE(tournaments().list);

  clock_.advance(seconds(60));
  refresh_tournaments(engine_, {.on_page = true, .window_hidden = true});
  refresh_tournaments(engine_, {.on_page = false});
  engine_->state.with([](EngineState& s) { s.launch = launch_notice::Running{}; });
  refresh_tournaments(engine_, {.on_page = true});
  EXPECT_EQ(tasks_->started(), 1u);

  engine_->state.with([](EngineState& s) { s.launch = launch_notice::None{}; });
  refresh_tournaments(engine_, {.on_page = true});
  join_workers();
  EXPECT_EQ(tasks_->started(), 2u);
  EXPECT_EQ(requests_to("/v1/tournaments"), 2u);
}

TEST_F(TournamentJobsTest, SelectionAndNoticeRequestARepaint) {
  engine_->tournaments.with([](TournamentsState& t) { t.notice = ActionNotice{.text = "Checked in."}; });
  // Selecting a different tournament clears the notice, while selecting the same one keeps it. The
  // four calls below raise wakes_ by exactly 4.
  const int before = wakes_.load();
  select_tournament(*engine_, 5);
  EXPECT_EQ(tournaments_snapshot(*engine_).selected, 5);
  EXPECT_FALSE(tournaments_snapshot(*engine_).notice);
  engine_->tournaments.with([](TournamentsState& t) { t.notice = ActionNotice{.text = "Checked in."}; });
  select_tournament(*engine_, 5);  // no change: the notice stays
  EXPECT_TRUE(tournaments_snapshot(*engine_).notice);
  clear_tournament_notice(*engine_);
  EXPECT_FALSE(tournaments_snapshot(*engine_).notice);
  select_tournament(*engine_, std::nullopt);
  EXPECT_FALSE(tournaments_snapshot(*engine_).selected);
  EXPECT_EQ(wakes_.load() - before, 4);
}

}  // namespace tournament_jobs_test
}  // namespace vantor
