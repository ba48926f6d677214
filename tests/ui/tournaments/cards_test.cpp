// The list's texts: badges, countdowns, cards, the groups and the freshness note.
#include "ui/tournaments/cards.h"

#include <gtest/gtest.h>

namespace vantor::ui::tournaments {
namespace cards_test {

constexpr std::int64_t kNow = 1'734'000'000;  // Thu 12 Dec 2024, 10:40 UTC
// The zero offset turns every instant into UTC text, so a start of kNow + 7200 reads "12:40" in
// the expected meta lines.
const OffsetFn kUtc = [](std::int64_t) { return std::int64_t{0}; };

// A sign-up tournament starting two hours after kNow, which gives the "STARTS IN 2 H 00 MIN"
// status. Fields left unset keep Tournament's defaults, which the expected texts read as a team
// tournament with no entries, no limit and no region.
Tournament tournament(TournamentState state, std::int64_t starts_at = kNow + 7200) {
  Tournament t;
  t.id = 1;
  t.name = "Friday Cup";
  t.mode_label = "5v5";
  t.state = state;
  t.starts_at = starts_at;
  t.size = 5;
  t.subs = 2;
  return t;
}

// Under an hour reads minutes and seconds (725 s is "12:05"), from 3600 s hours and minutes (7500
// s is "2 H 05 MIN"), and from 86400 s days and hours, with minutes dropped (90061 s is 1 d 1 h 1
// min 1 s, so "1 D 1 H"). Zero and negative seconds both read "0:00".
TEST(CountdownText, ReadsMinutesHoursOrDays) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {59, "0:59"},           {725, "12:05"},     {3599, "59:59"},    {3600, "1 H 00 MIN"}, {7500, "2 H 05 MIN"},
      {86399, "23 H 59 MIN"}, {86400, "1 D 0 H"}, {90061, "1 D 1 H"}, {0, "0:00"},          {-5, "0:00"}};
  // Streaming the seconds makes a failure name its input.
  for (const auto& c : cases) EXPECT_EQ(countdown_text(c.seconds), c.text) << c.seconds;
}

TEST(StateBadge, EachStateHasItsTextAndTone) {
  // Each case starts from the same sign-up tournament and applies one change, so a row differs
  // from the base only in the fields it sets.
  const auto with = [](auto change) {
    Tournament t = tournament(TournamentState::SignUp);
    change(t);
    return t;
  };
  // The "closing ahead" and "closed by time" rows pin the boundary. A close time of kNow + 1 still
  // reads open, and a close time of exactly kNow reads closed.
  const struct {
    const char* name;
    Tournament t;
    ToneText badge;
  } cases[] = {
      {"sign-up, nothing said", with([](Tournament&) {}), {"SIGN-UP OPEN", Tone::Ok}},
      {"sign-up, closing ahead",
       with([](Tournament& t) { t.signup_closes_at = kNow + 1; }),
       {"SIGN-UP OPEN", Tone::Ok}},
      {"sign-up, closed by time",
       with([](Tournament& t) { t.signup_closes_at = kNow; }),
       {"SIGN-UP CLOSED", Tone::Muted}},
      {"sign-up, the service says closed",
       with([](Tournament& t) { t.signup_open = false; }),
       {"SIGN-UP CLOSED", Tone::Muted}},
      {"check-in", with([](Tournament& t) { t.state = TournamentState::CheckIn; }), {"CHECK-IN OPEN", Tone::Accent}},
      {"live", with([](Tournament& t) { t.state = TournamentState::Live; }), {"LIVE", Tone::Warn}},
      {"finished", with([](Tournament& t) { t.state = TournamentState::Finished; }), {"FINISHED", Tone::Muted}},
      {"cancelled", with([](Tournament& t) { t.state = TournamentState::Cancelled; }), {"CANCELLED", Tone::Danger}},
      {"unknown state",
       with([](Tournament& t) {
         // An unknown state carries the service's own name. The badge upper-cases it and turns
         // underscores into spaces. With no name, the next row expects "COMING UP".
         t.state = TournamentState::Other;
         t.other_state = "sign_up_soon";
       }),
       {"SIGN UP SOON", Tone::Muted}},
      {"empty state", with([](Tournament& t) { t.state = TournamentState::Other; }), {"COMING UP", Tone::Muted}},
  };
  // kNow is the clock that signup_closes_at is compared with.
  for (const auto& c : cases) EXPECT_EQ(state_badge(c.t, kNow), c.badge) << c.name;
}

TEST(TournamentCard, MetaLineStatusLineAndYouBadge) {
  const auto card = [](auto change) {
    Tournament t = tournament(TournamentState::SignUp);
    change(t);
    return tournament_card_model(t, kNow, kUtc);
  };
  // The returned change sets a fresh TournamentMe and then hands it, together with the tournament,
  // to `change`. This lets one case set both the player's part and the tournament.
  const auto me = [](auto change) {
    // `change` is captured by value because the returned lambda is called after `me` has returned.
    return [change](Tournament& t) {
      t.me = TournamentMe{};
      change(*t.me, t);
    };
  };
  // you_tone is checked only when a you badge is expected, since the tone of an absent badge means
  // nothing.
  const struct {
    const char* name;
    TournamentCard card;
    const char* meta;
    const char* status;
    std::optional<std::string> you;
    Tone you_tone;
  } cases[] = {
      {"sign-up, check-in at 0 counts as passed", card([](Tournament&) {}),
       "Thu 12 Dec, 12:40 \u00b7 Single elimination \u00b7 0 teams", "STARTS IN 2 H 00 MIN", std::nullopt, Tone::Muted},
      {"sign-up before check-in", card([](Tournament& t) { t.checkin_at = kNow + 59; }),
       "Thu 12 Dec, 12:40 \u00b7 Single elimination \u00b7 0 teams", "CHECK-IN OPENS IN 0:59", std::nullopt,
       Tone::Muted},
      {"one team of no limit, final best of 3, a region", card([](Tournament& t) {
         // One entry reads "1 team" in the singular, final_best_of adds ", final best of 3" to the
         // format, and region "EU" reads "Europe".
         t.entries = 1;
         t.final_best_of = 3;
         t.region = "EU";
       }),
       "Thu 12 Dec, 12:40 \u00b7 Single elimination, final best of 3 \u00b7 1 team \u00b7 Europe",
       "STARTS IN 2 H 00 MIN", std::nullopt, Tone::Muted},
      {"one of 16 players", card([](Tournament& t) {
         // Without team, entries count players. With a max of 16 it reads "1 / 16 players" instead
         // of a bare count.
         t.team = false;
         t.entries = 1;
         t.max = 16;
       }),
       "Thu 12 Dec, 12:40 \u00b7 Single elimination \u00b7 1 / 16 players", "STARTS IN 2 H 00 MIN", std::nullopt,
       Tone::Muted},
      {"check-in at the start", card([](Tournament& t) {
         // A start at exactly kNow reads "STARTING…" rather than a countdown of "0:00".
         t.state = TournamentState::CheckIn;
         t.starts_at = kNow;
       }),
       "Thu 12 Dec, 10:40 \u00b7 Single elimination \u00b7 0 teams", "STARTING\u2026", std::nullopt, Tone::Muted},
      {"live, the player's match is on", card([&](Tournament& t) {
         // A live tournament's meta starts with "Started" and its status points to the bracket.
         // `me(...)` only builds a change, so it is applied to `t` at once.
         t.state = TournamentState::Live;
         me([](TournamentMe& m, Tournament&) {
           m.entry_id = 4;
           m.status = "in";
           m.series = Series{.state = SeriesState::Live};
         })(t);
       }),
       "Started Thu 12 Dec, 12:40 \u00b7 Single elimination \u00b7 0 teams", "OPEN THE BRACKET", "YOUR MATCH IS ON",
       Tone::Warn},
      {"finished with a winner", card([](Tournament& t) {
         // Finished and cancelled cards put the year in the date and leave out the format.
         t.state = TournamentState::Finished;
         t.winner = "Nordic";
       }),
       "Thu 12 Dec 2024, 12:40 \u00b7 0 teams", "WON BY NORDIC", std::nullopt, Tone::Muted},
      {"cancelled, too few", card([](Tournament& t) {
         // The note "too_few" becomes the status line in place of a countdown.
         t.state = TournamentState::Cancelled;
         t.note = "too_few";
       }),
       "Thu 12 Dec 2024, 12:40 \u00b7 0 teams", "TOO FEW CHECKED IN", std::nullopt, Tone::Muted},
      {"in, check-in allowed", card(me([](TournamentMe& m, Tournament&) {
         // can_check_in outranks plain membership, giving "CHECK IN NOW" in Warn rather than
         // "YOU'RE IN" in Accent.
         m.entry_id = 4;
         m.status = "in";
         m.can_check_in = true;
       })),
       "Thu 12 Dec, 12:40 \u00b7 Single elimination \u00b7 0 teams", "STARTS IN 2 H 00 MIN", "CHECK IN NOW",
       Tone::Warn},
      {"in, nothing to do", card(me([](TournamentMe& m, Tournament&) {
         m.entry_id = 4;
         m.status = "in";
       })),
       "Thu 12 Dec, 12:40 \u00b7 Single elimination \u00b7 0 teams", "STARTS IN 2 H 00 MIN", "YOU\u2019RE IN",
       Tone::Accent},
      {"didn't check in", card(me([](TournamentMe& m, Tournament& t) {
         // Missing check-in is reported as a Warn badge, while the tournament's own status line
         // stays "OPEN THE BRACKET".
         t.state = TournamentState::Live;
         m.entry_id = 4;
         m.status = "no_checkin";
       })),
       "Started Thu 12 Dec, 12:40 \u00b7 Single elimination \u00b7 0 teams", "OPEN THE BRACKET",
       "OUT \u00b7 DIDN\u2019T CHECK IN", Tone::Warn},
      {"can sign up", card(me([](TournamentMe& m, Tournament&) { m.can_sign_up = true; })),
       "Thu 12 Dec, 12:40 \u00b7 Single elimination \u00b7 0 teams", "STARTS IN 2 H 00 MIN", "YOU CAN SIGN UP",
       Tone::Ok},
      {"not the captain", card(me([](TournamentMe& m, Tournament&) { m.why_not = "not_captain"; })),
       "Thu 12 Dec, 12:40 \u00b7 Single elimination \u00b7 0 teams", "STARTS IN 2 H 00 MIN",
       "YOUR OWNER OR AN OFFICER SIGNS UP", Tone::Muted},
      {"full, but sign-up closed", card(me([](TournamentMe& m, Tournament& t) {
         // "tournament_full" gives no badge once sign-up is closed, unlike "not_captain" above,
         // which still shows a muted line.
         m.why_not = "tournament_full";
         t.signup_open = false;
       })),
       "Thu 12 Dec, 12:40 \u00b7 Single elimination \u00b7 0 teams", "STARTS IN 2 H 00 MIN", std::nullopt, Tone::Muted},
  };
  for (const auto& c : cases) {
    // Tags each failed check with the case name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.card.meta_line, c.meta);
    EXPECT_EQ(c.card.status_line, c.status);
    EXPECT_EQ(c.card.you_badge, c.you);
    if (c.you) {
      EXPECT_EQ(c.card.you_tone, c.you_tone);
    }
    // "5v5" is upper-cased on every card, whatever the case changes.
    EXPECT_EQ(c.card.mode_label, "5V5");
  }
}

// Groups are decided by state, not by start. All starts here lie far before kNow, yet Live,
// SignUp, CheckIn and Other tournaments still land in live and upcoming.
TEST(GroupTournaments, LiveInOrderUpcomingByStartRecentNewestFiveFirst) {
  std::vector<Tournament> list;
  const auto add = [&](std::int64_t id, TournamentState state, std::int64_t starts_at) {
    Tournament t = tournament(state, starts_at);
    t.id = id;
    list.push_back(t);
  };
  add(1, TournamentState::Finished, 100);
  add(2, TournamentState::SignUp, 500);
  add(3, TournamentState::Live, 50);
  add(4, TournamentState::Cancelled, 700);
  add(5, TournamentState::CheckIn, 300);
  add(6, TournamentState::Other, 500);  // the same start as 2: the service's order stays
  add(7, TournamentState::Finished, 300);
  add(8, TournamentState::Finished, 200);
  // Entry 9 starts earlier than entry 3 (40 against 50), yet live expects {3, 9}, so live keeps
  // the list's order.
  add(9, TournamentState::Live, 40);
  add(10, TournamentState::Finished, 900);
  add(11, TournamentState::Finished, 50);
  add(12, TournamentState::Cancelled, 400);
  // Group with the fixed clock and UTC, the same as the cards above.
  const TournamentGroups groups = group_tournaments(list, kNow, kUtc);
  const auto ids = [](const std::vector<TournamentCard>& cards) {
    std::vector<std::int64_t> out;
    for (const TournamentCard& c : cards) out.push_back(c.id);
    return out;
  };
  EXPECT_EQ(ids(groups.live), (std::vector<std::int64_t>{3, 9}));
  // Upcoming runs by start: 5 at 300, then 2 and 6, both at 500.
  EXPECT_EQ(ids(groups.upcoming), (std::vector<std::int64_t>{5, 2, 6}));
  // Seven are over; the five latest stay.
  EXPECT_EQ(ids(groups.recent), (std::vector<std::int64_t>{10, 4, 12, 7, 8}));
}

// A fetch time of 0 means nothing has been fetched yet. The note is then "Loading…", or the error
// with a retry promise.
TEST(StaleNote, FreshnessAndFailures) {
  const struct {
    std::int64_t fetched;
    const char* error;
    std::optional<std::string> offset;
    ToneText note;
  } cases[] = {
      {0, "", std::nullopt, {"Loading\u2026", Tone::Muted}},
      {0,
       "The server isn\u2019t answering",
       std::nullopt,
       {"The server isn\u2019t answering. Trying again in a moment.", Tone::Warn}},
      {kNow - 150,
       "The server isn\u2019t answering",
       "UTC",
       {"Couldn\u2019t refresh: this is from 2 min ago. The server isn\u2019t answering.", Tone::Warn}},
      {kNow - 10, "", "UTC+1", {"Updated just now \u00b7 times are in this PC\u2019s time zone (UTC+1)", Tone::Muted}},
      {kNow - 7200, "", std::nullopt, {"Updated 2 h ago", Tone::Muted}},
  };
  // kNow - 150 reads "2 min ago", so 150 s rounds down to whole minutes. kNow - 10 reads "just
  // now". An offset is shown only in the fresh, error-free note, as "(UTC+1)".
  for (const auto& c : cases) EXPECT_EQ(stale_note(c.fetched, c.error, kNow, c.offset), c.note) << c.note.text;
}

}  // namespace cards_test
}  // namespace vantor::ui::tournaments
