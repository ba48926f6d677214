/*
 * Checks the tournaments screen's state rules. The main rule is tournaments_refresh_rule, which
 * decides whether the list or one tournament's page is due for a fetch and marks whatever it
 * returns as started. Selection changes, the view copy, page unsharing and sign-in comparison are
 * also covered. A table of RuleCase rows drives one parameterized test: each row builds a state,
 * sets the check's clock some seconds after kAsked and names the fetch it expects, or none. The
 * shared test body then checks the marks the rule wrote, so each row covers both the decision and
 * its side effects.
 */
#include "core/tournaments/state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vantor::test {
namespace state_test {

using std::chrono::seconds;

// The moment of the last fetch start in the cases below; a check's `now` is counted from it.
const Clock::Instant kAsked = Clock::Instant() + std::chrono::hours(1);

// A default SignIn counts as signed out; the account numbers in kAccount7 and kAccount8 only
// matter while signed in, as the sign_in_changed test at the end shows.
const SignIn kSignedOut{};
const SignIn kAccount7{.signed_in = true, .account = 7};
const SignIn kAccount8{.signed_in = true, .account = 8};

// Builds a one-tournament list behind a shared const pointer, the form the state stores, so a view
// can later be compared by pointer.
std::shared_ptr<const std::vector<Tournament>> list_with(std::int64_t id, TournamentState state) {
  return std::make_shared<const std::vector<Tournament>>(std::vector{Tournament{.id = id, .state = state}});
}

// Same for a fetched page; every other field keeps its default, so the tournament name is empty,
// which the unshare test relies on.
std::shared_ptr<const TournamentPage> page_with(std::int64_t id, TournamentState state) {
  return std::make_shared<const TournamentPage>(TournamentPage{.tournament = Tournament{.id = id, .state = state}});
}

// A list fetched by account 7 at kAsked.
TournamentsState fetched_list() {
  TournamentsState s;
  s.list = list_with(5, TournamentState::SignUp);
  s.list_asked_at = kAsked;
  s.list_sign_in = kAccount7;
  return s;
}

// Tournament 5 selected, its page fetched by account 7 at kAsked.
TournamentsState fetched_page(TournamentState list_says, std::optional<TournamentState> page_says) {
  // Starts from the fetched list so the list marks are already 0 s old at kAsked, then swaps the
  // list entry's state for list_says.
  TournamentsState s = fetched_list();
  s.list = list_with(5, list_says);
  s.selected = 5;
  // operator[] creates the slot for 5; with page_says empty it keeps its marks but no detail, a
  // page asked for whose data is absent.
  DetailSlot& slot = s.details[5];
  slot.asked_at = kAsked;
  slot.sign_in = kAccount7;
  if (page_says) slot.detail = page_with(5, *page_says);
  return s;
}

// One row of the rule table. Rows fill the fields by position, so a new field must go at the end
// or every row shifts; an empty expected means nothing is due.
struct RuleCase {
  const char* name;
  std::function<TournamentsState()> state;
  seconds after;  // the check's time, from kAsked
  SignIn sign_in = kAccount7;
  bool on_page = true;
  bool window_hidden = false;
  bool game_playing = false;
  std::optional<TournamentsFetch> expected;
};
// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const RuleCase& c, std::ostream* out) {
  *out << c.name;
}

// The two fetches a row can expect; kDetail5 names tournament 5, the one fetched_page selects.
const auto kList = TournamentsFetch::list();
const auto kDetail5 = TournamentsFetch::detail(5);

// Takes the state by value, applies one edit and returns it, so a row can tweak a builder's result
// inside a single lambda.
TournamentsState with(TournamentsState s, const std::function<void(TournamentsState&)>& change) {
  change(s);
  return s;
}

// Rows read as follows. The list is due 60 s after its last start, but never while a fetch is out
// or the clock is before that start. A refetch flag or a sign-in change makes it due at once. A
// hidden window, a playing game or another page stop everything. With a tournament selected, only
// its page is considered: every 10 s while list or page says Live, 60 s once the page says
// Finished. The page is never due while its slot is loading or gone.
const RuleCase kRuleCases[] = {
    {"first_check_asks_for_the_list", [] { return TournamentsState{}; }, seconds(0), kAccount7, true, false, false,
     kList},
    {"list_59s_old_is_not_due", fetched_list, seconds(59), kAccount7, true, false, false, std::nullopt},
    {"list_60s_old_is_due", fetched_list, seconds(60), kAccount7, true, false, false, kList},
    {"list_loading_is_not_due", [] { return with(fetched_list(), [](auto& s) { s.list_loading = true; }); },
     seconds(600), kAccount7, true, false, false, std::nullopt},
    {"clock_before_the_last_start_is_not_due", fetched_list, seconds(-30), kAccount7, true, false, false, std::nullopt},
    {"refetch_asked_for", [] { return with(fetched_list(), [](auto& s) { s.list_refetch = true; }); }, seconds(5),
     kAccount7, true, false, false, kList},
    {"signed_out_since", fetched_list, seconds(5), kSignedOut, true, false, false, kList},
    {"another_account_since", fetched_list, seconds(5), kAccount8, true, false, false, kList},
    {"signed_in_since", [] { return with(fetched_list(), [](auto& s) { s.list_sign_in = kSignedOut; }); }, seconds(5),
     kAccount7, true, false, false, kList},
    {"same_account_after_renewal", fetched_list, seconds(5), kAccount7, true, false, false, std::nullopt},
    {"signed_out_both_times_ignores_the_account",
     [] { return with(fetched_list(), [](auto& s) { s.list_sign_in = {.signed_in = false, .account = 3}; }); },
     seconds(5), kSignedOut, true, false, false, std::nullopt},
    {"window_hidden", [] { return TournamentsState{}; }, seconds(0), kAccount7, true, true, false, std::nullopt},
    {"game_playing", [] { return TournamentsState{}; }, seconds(0), kAccount7, true, false, true, std::nullopt},
    {"other_page", [] { return TournamentsState{}; }, seconds(0), kAccount7, false, false, false, std::nullopt},
    {"selected_without_slot_at_once", [] { return with(fetched_list(), [](auto& s) { s.selected = 5; }); }, seconds(1),
     kAccount7, true, false, false, kDetail5},
    {"selected_never_refreshes_the_list",
     [] {
       // Even with list_refetch set, the selected page, 30 s old and not Live, is the only
       // candidate, so nothing is due.
       return with(fetched_page(TournamentState::SignUp, TournamentState::SignUp),
                   [](auto& s) { s.list_refetch = true; });
     },
     seconds(30), kAccount7, true, false, false, std::nullopt},
    {"live_in_list_without_page_10s", [] { return fetched_page(TournamentState::Live, std::nullopt); }, seconds(10),
     kAccount7, true, false, false, kDetail5},
    {"live_in_list_without_page_9s", [] { return fetched_page(TournamentState::Live, std::nullopt); }, seconds(9),
     kAccount7, true, false, false, std::nullopt},
    {"live_page_10s", [] { return fetched_page(TournamentState::SignUp, TournamentState::Live); }, seconds(10),
     kAccount7, true, false, false, kDetail5},
    {"finished_page_beats_live_list_at_10s",
     [] { return fetched_page(TournamentState::Live, TournamentState::Finished); }, seconds(10), kAccount7, true, false,
     false, std::nullopt},
    {"finished_page_at_60s", [] { return fetched_page(TournamentState::Live, TournamentState::Finished); }, seconds(60),
     kAccount7, true, false, false, kDetail5},
    {"page_sign_in_changed", [] { return fetched_page(TournamentState::SignUp, TournamentState::SignUp); }, seconds(1),
     kSignedOut, true, false, false, kDetail5},
    {"page_refetch",
     [] {
       // No page data and not Live, yet the refetch flag alone makes the page due after 1 s.
       return with(fetched_page(TournamentState::SignUp, std::nullopt), [](auto& s) { s.details[5].refetch = true; });
     },
     seconds(1), kAccount7, true, false, false, kDetail5},
    {"page_loading",
     [] {
       // A page fetch still out blocks another, even 100 s later with the list saying Live.
       return with(fetched_page(TournamentState::Live, std::nullopt), [](auto& s) { s.details[5].loading = true; });
     },
     seconds(100), kAccount7, true, false, false, std::nullopt},
    {"page_gone",
     [] { return with(fetched_page(TournamentState::Live, std::nullopt), [](auto& s) { s.details[5].gone = true; }); },
     seconds(100), kSignedOut, true, false, false, std::nullopt},
    {"page_hidden", [] { return fetched_page(TournamentState::Live, std::nullopt); }, seconds(100), kAccount7, true,
     true, false, std::nullopt},
};

class RefreshRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RefreshRule, DecidesWhatIsDue) {
  const RuleCase& c = GetParam();
  // Keeps a copy of the row's state so the marks can be compared after the call.
  TournamentsState state = c.state();
  const TournamentsState before = state;
  const RefreshCheck check{
      .on_page = c.on_page, .window_hidden = c.window_hidden, .game_playing = c.game_playing, .now = kAsked + c.after};
  // The rule takes the state by reference: it returns the fetch and writes that fetch's start
  // marks into state.
  const auto fetch = tournaments_refresh_rule(state, check, c.sign_in);
  EXPECT_EQ(fetch, c.expected);
  if (!fetch) {
    // Nothing due changes no mark (a selected tournament may get its empty slot).
    EXPECT_EQ(state.list_asked_at, before.list_asked_at);
    EXPECT_EQ(state.list_loading, before.list_loading);
    // Checked only when the slot existed before, since the rule may add an empty slot for a newly
    // selected tournament; details[] here would add one too.
    if (state.selected && before.details.contains(*state.selected)) {
      EXPECT_EQ(state.details[*state.selected].asked_at, before.details.at(*state.selected).asked_at);
    }
    return;
  }
  // What is returned is marked as started, under the sign-in of the check.
  if (fetch->kind == TournamentsFetch::Kind::List) {
    EXPECT_TRUE(state.list_loading);
    EXPECT_FALSE(state.list_refetch);
    EXPECT_EQ(state.list_asked_at, check.now);
    EXPECT_EQ(state.list_sign_in, c.sign_in);
  } else {
    // at() rather than [] so a missing slot is not silently created and compared as defaults.
    const DetailSlot& slot = state.details.at(fetch->id);
    EXPECT_TRUE(slot.loading);
    EXPECT_FALSE(slot.refetch);
    EXPECT_EQ(slot.asked_at, check.now);
    EXPECT_EQ(slot.sign_in, c.sign_in);
  }
}

// Each row runs as its own test named after it; gtest allows only letters, digits and underscores
// in these names, so new rows must keep to those.
INSTANTIATE_TEST_SUITE_P(Cases, RefreshRule, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Walks one state through time. After the first start at 0, nothing is due at 1 s. While
// list_loading stays set, even 90 s waits. Once it is cleared the list is due at 91, and the next
// interval counts from that start: 91 + 60 = 151, so 150 is not due.
TEST(RefreshRule, IntervalCountsFromTheStartAndWaitsForASlowAnswer) {
  TournamentsState state;
  const auto at = [](int s) { return RefreshCheck{.on_page = true, .now = kAsked + seconds(s)}; };
  EXPECT_EQ(tournaments_refresh_rule(state, at(0), kAccount7), kList);
  EXPECT_EQ(tournaments_refresh_rule(state, at(1), kAccount7), std::nullopt);
  EXPECT_EQ(tournaments_refresh_rule(state, at(90), kAccount7), std::nullopt);  // the answer is still out
  state.list_loading = false;                                                   // the job ended
  EXPECT_EQ(tournaments_refresh_rule(state, at(91), kAccount7), kList);
  state.list_loading = false;  // answered at once this time: due 60 s after the start at 91
  EXPECT_EQ(tournaments_refresh_rule(state, at(150), kAccount7), std::nullopt);
  EXPECT_EQ(tournaments_refresh_rule(state, at(151), kAccount7), kList);
}

// With tournament 5 selected, its page is due at 300 s. Deselecting makes the list the candidate
// again, and the page fetch left the list's kAsked start untouched, so the list is 300 s old and
// due.
TEST(RefreshRule, LeavingATournamentChecksTheListWithItsOldMarks) {
  TournamentsState state = fetched_page(TournamentState::SignUp, TournamentState::SignUp);
  const RefreshCheck later{.on_page = true, .now = kAsked + seconds(300)};
  EXPECT_EQ(tournaments_refresh_rule(state, later, kAccount7), kDetail5);
  // select_in returns true here because the selection really changed.
  ASSERT_TRUE(select_in(state, std::nullopt));
  EXPECT_EQ(tournaments_refresh_rule(state, later, kAccount7), kList);
}

// select_in reports whether the selection changed; only a change drops the notice, and the cached
// slot of 5 stays for later use.
TEST(Selection, AChangeClearsTheNoticeAndKeepsTheCache) {
  TournamentsState state = fetched_page(TournamentState::SignUp, TournamentState::SignUp);
  state.notice = ActionNotice{.text = "Checked in.", .tournament_id = 5, .ok = true};
  EXPECT_FALSE(select_in(state, 5));  // already selected: nothing changes
  EXPECT_TRUE(state.notice);
  EXPECT_TRUE(select_in(state, 6));
  EXPECT_FALSE(state.notice);
  EXPECT_TRUE(state.details.contains(5));
  state.notice = ActionNotice{.text = "x"};
  EXPECT_TRUE(select_in(state, std::nullopt));
  EXPECT_FALSE(state.notice);
  // Deselecting a second time changes nothing, so it returns false.
  EXPECT_FALSE(select_in(state, std::nullopt));
}

// tournaments_view copies the selected slot's plain fields and passes the shared pointers through,
// so list and detail compare equal as the same pointer.
TEST(TournamentsView, CopiesTheSelectedSlotAndSharesTheData) {
  TournamentsState state = fetched_page(TournamentState::Live, TournamentState::Live);
  state.details[5].detail_time = 1234;
  state.details[5].detail_error = "The server isn’t answering";
  // A gone slot of another tournament must not leak into the view, so gone stays false for 5.
  state.details[6].gone = true;
  state.my_team = std::make_shared<const MyTeam>(MyTeam{.id = 4});
  state.running_action = TournamentAction::CheckIn;
  const TournamentsView view = tournaments_view(state);
  EXPECT_EQ(view.selected, 5);
  EXPECT_EQ(view.list, state.list);  // the same shared list, not a copy
  EXPECT_EQ(view.detail, state.details[5].detail);
  EXPECT_EQ(view.detail_time, 1234);
  EXPECT_EQ(view.detail_error, "The server isn’t answering");
  EXPECT_FALSE(view.gone);
  EXPECT_EQ(view.my_team, state.my_team);
  EXPECT_EQ(view.running_action, TournamentAction::CheckIn);

  // Selecting a tournament with no slot yields an empty detail, zero time, empty error and gone
  // false, rather than a failure.
  state.selected = 9;  // no slot yet
  const TournamentsView empty = tournaments_view(state);
  EXPECT_FALSE(empty.detail);
  EXPECT_EQ(empty.detail_time, 0);
  EXPECT_EQ(empty.detail_error, "");
  EXPECT_FALSE(empty.gone);
}

// unshare_tournament_page makes a separate copy the caller may edit: resetting me and renaming own
// leave shared's empty name alone, and a null page stays null.
TEST(UnsharePage, GivesAnIndependentCopy) {
  const auto shared = page_with(5, TournamentState::Live);
  const auto own = unshare_tournament_page(shared);
  own->tournament.me.reset();
  own->tournament.name = "changed";
  EXPECT_EQ(shared->tournament.name, "");
  EXPECT_NE(own.get(), shared.get());
  EXPECT_EQ(unshare_tournament_page(nullptr), nullptr);
}

// sign_in_changed compares accounts only when both sides are signed in, so two signed-out values
// count as equal even with account 9. fetch_name writes a detail fetch as Detail with its id in
// parentheses.
TEST(SignInChanged, AccountComparedOnlyWhenBothSignedIn) {
  EXPECT_FALSE(sign_in_changed(kAccount7, kAccount7));
  EXPECT_TRUE(sign_in_changed(kAccount7, kAccount8));
  EXPECT_TRUE(sign_in_changed(kAccount7, kSignedOut));
  EXPECT_TRUE(sign_in_changed(kSignedOut, kAccount7));
  EXPECT_FALSE(sign_in_changed(kSignedOut, SignIn{.account = 9}));
  EXPECT_EQ(fetch_name(kList), "List");
  EXPECT_EQ(fetch_name(kDetail5), "Detail(5)");
}

}  // namespace state_test
}  // namespace vantor::test
