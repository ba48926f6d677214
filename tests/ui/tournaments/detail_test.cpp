// The detail page's texts: the "You" panel, the match line and the small helpers.
#include "ui/tournaments/detail.h"

#include <gtest/gtest.h>

namespace vantor::ui::tournaments {
namespace detail_test {

constexpr std::int64_t kNow = 1'734'000'000;  // Thu 12 Dec 2024, 10:40 UTC
// With no offset, the page's start (kNow + 3600) prints "11:40" and its check-in (kNow + 600)
// prints "10:50", as the expected texts read.
const OffsetFn kUtc = [](std::int64_t) { return std::int64_t{0}; };

// Members default to starters who have not checked in.
RosterMember member(std::int64_t id, const char* name, bool sub = false, bool checked_in = false) {
  return {.id = id, .name = name, .sub = sub, .checked_in = checked_in};
}

// A team tournament with the player's team "Nordic" (entry 4) and the opponent "Onyx" (entry 5).
TournamentPage team_page(TournamentState state) {
  TournamentPage page;
  Tournament& t = page.tournament;
  t.id = 9;
  t.name = "Winter Open";
  t.mode_label = "5v5";
  t.state = state;
  t.size = 5;
  t.subs = 2;
  t.starts_at = kNow + 3600;
  t.checkin_at = kNow + 600;
  // The player is on entry 4's roster and manages it, which is what brings the EDIT ROSTER and
  // WITHDRAW buttons in the check-in test.
  t.me = TournamentMe{.entry_id = 4, .on_roster = true, .manages = true, .status = "in"};
  TournamentEntry own{.id = 4, .seed = 2, .status = "in", .label = "Nordic"};
  // Rook, Cy and Di are checked in, giving "3 of 5". Ann and Bo are the starters still to come.
  // Ed, the one sub, is listed under subs and never named as still to check in.
  own.roster = {member(1, "Rook", false, true), member(2, "Ann"),     member(3, "Bo"), member(6, "Cy", false, true),
                member(7, "Di", false, true),   member(8, "Ed", true)};
  // Entry 5's label is where the match line finds "Onyx" by id.
  page.entries = {own, TournamentEntry{.id = 5, .label = "Onyx"}};
  // Only rounds 1 and 2 have names. A series in round 7 finds none, so its match line leaves the
  // round out.
  page.bracket = {BracketRound{.round = 1, .name = "Semifinals"}, BracketRound{.round = 2, .name = "Final"}};
  return page;
}

// Only the texts are collected; tones are checked line by line where they matter.
std::vector<std::string> texts(const YourPart& part) {
  std::vector<std::string> out;
  for (const ToneText& line : part.lines) out.push_back(line.text);
  return out;
}

TEST(YourPartPanel, SignedOutAndCheckingOffTheSignIn) {
  TournamentPage page = team_page(TournamentState::SignUp);
  // The service says sign-up is closed, so a signed-out player is only told that it is closed.
  page.tournament.signup_open = false;
  YourPart part = your_part_panel(page, SignInState::SignedOut, kNow, kUtc);
  EXPECT_EQ(texts(part), std::vector<std::string>{"Sign-up is closed. Sign in to see your part."});
  EXPECT_EQ(part.primary, (PanelButton{"SIGN IN", PanelAction::GoSignIn}));

  // With nothing said about sign-up, the signed-out invitation names the mode and who signs a team
  // up.
  page.tournament.signup_open.reset();
  part = your_part_panel(page, SignInState::SignedOut, kNow, kUtc);
  EXPECT_EQ(texts(part), std::vector<std::string>{"Sign in to sign your team up. 5v5 is for teams: the owner or an "
                                                  "officer signs the team up with its players."});
  EXPECT_EQ(part.lines[0].tone, Tone::Accent);
  EXPECT_EQ(part.primary->label, "SIGN IN TO SIGN UP");

  page.tournament.state = TournamentState::CheckIn;
  EXPECT_EQ(your_part_panel(page, SignInState::SignedOut, kNow, kUtc).primary->label, "SIGN IN TO CHECK IN");
  EXPECT_EQ(texts(your_part_panel(page, SignInState::Checking, kNow, kUtc)),
            std::vector<std::string>{"One moment: checking your saved sign-in."});
  // Once live, a player who is signed out or still checking gets no lines at all.
  page.tournament.state = TournamentState::Live;
  EXPECT_TRUE(your_part_panel(page, SignInState::Checking, kNow, kUtc).lines.empty());
  EXPECT_TRUE(your_part_panel(page, SignInState::SignedOut, kNow, kUtc).lines.empty());
}

TEST(YourPartPanel, CheckInCountsTheRosterAndNamesTheStartersStillToCome) {
  TournamentPage page = team_page(TournamentState::CheckIn);
  page.tournament.me->can_check_in = true;
  YourPart part = your_part_panel(page, SignInState::SignedIn, kNow, kUtc);
  EXPECT_EQ(texts(part), (std::vector<std::string>{
                             "Your team Nordic is signed up, seed 2.",
                             "3 of 5 players checked in. Still to check in: Ann, Bo.",
                             "Check in now: not checked in by the start (11:40) means out.",
                         }));
  // The count warns while starters are missing.
  EXPECT_EQ(part.lines[1].tone, Tone::Warn);
  EXPECT_EQ(part.primary, (PanelButton{"CHECK IN", PanelAction::CheckInNow}));
  EXPECT_EQ(part.buttons, (std::vector<PanelButton>{{"EDIT ROSTER", PanelAction::OpenRoster},
                                                    {"WITHDRAW", PanelAction::OpenWithdraw}}));

  // Once the entry is checked in, the count turns green.
  TournamentPage checked = page;
  // Both the entry and the player are marked checked in. manages turns off, so both buttons go and
  // a line explains who may change the roster.
  checked.entries[0].checked_in = true;
  checked.tournament.me->can_check_in = false;
  checked.tournament.me->checked_in = true;
  checked.tournament.me->manages = false;
  part = your_part_panel(checked, SignInState::SignedIn, kNow, kUtc);
  EXPECT_EQ(part.lines[1].tone, Tone::Ok);
  EXPECT_EQ(part.lines[2].text,
            "You\u2019re checked in. Keep the game open: your first match starts by itself at 11:40.");
  EXPECT_EQ(part.lines[3].text,
            "Only your team\u2019s owner or an officer can change the roster or withdraw the team.");
  EXPECT_FALSE(part.primary);
  EXPECT_TRUE(part.buttons.empty());
}

TEST(YourPartPanel, SignUpStatesTheRosterAndWhenCheckInOpens) {
  TournamentPage page = team_page(TournamentState::SignUp);
  // Off the roster, the panel says so and lists the roster, with subs after a semicolon.
  page.tournament.me->on_roster = false;
  YourPart part = your_part_panel(page, SignInState::SignedIn, kNow, kUtc);
  EXPECT_EQ(texts(part), (std::vector<std::string>{
                             "Your team Nordic is signed up, seed 2.",
                             "You\u2019re not on your team\u2019s roster for it.",
                             "Roster: Rook, Ann, Bo, Cy, Di; subs: Ed.",
                         }));
  page.tournament.me->on_roster = true;
  part = your_part_panel(page, SignInState::SignedIn, kNow, kUtc);
  // On the roster, the last line gives the check-in time, printed in UTC.
  EXPECT_EQ(part.lines.back().text,
            "Check-in opens Thu 12 Dec, 10:50: everyone on the roster checks in, in the game, "
            "on the website or here.");
}

TEST(YourPartPanel, OutcomesOfTheEntry) {
  const struct {
    const char* status;
    bool team;
    std::optional<std::int32_t> place;
    ToneText line;
  } cases[] = {
      {"out", false, 2, {"You\u2019re out, placed 2nd.", Tone::Muted}},
      {"out", true, std::nullopt, {"Your team Nordic is out.", Tone::Muted}},
      {"no_checkin", true, std::nullopt, {"Your team Nordic didn\u2019t check in in time, so it is out.", Tone::Warn}},
      {"no_checkin", false, std::nullopt, {"You didn\u2019t check in in time, so you\u2019re out.", Tone::Warn}},
      {"winner", true, 1, {"Nordic won this tournament.", Tone::Ok}},
      {"winner", false, 1, {"You won this tournament.", Tone::Ok}},
  };
  for (const auto& c : cases) {
    // A fresh page for each case, so one row's status or place cannot leak into the next.
    TournamentPage page = team_page(TournamentState::Live);
    page.tournament.team = c.team;
    page.entries[0].status = c.status;
    page.entries[0].place = c.place;
    const YourPart part = your_part_panel(page, SignInState::SignedIn, kNow, kUtc);
    // ASSERT ends the test before lines[0] is read from a list of another size.
    ASSERT_EQ(part.lines.size(), 1u) << c.line.text;
    EXPECT_EQ(part.lines[0], c.line);
    EXPECT_FALSE(part.primary);
  }
}

TEST(YourPartPanel, WithoutAnEntry) {
  TournamentPage page = team_page(TournamentState::SignUp);
  // A player with no entry who may sign up gets the team rule from size 5 and subs 2.
  page.tournament.me = TournamentMe{.can_sign_up = true};
  YourPart part = your_part_panel(page, SignInState::SignedIn, kNow, kUtc);
  EXPECT_EQ(texts(part), std::vector<std::string>{"Sign your team up with its players: 5 players and up to 2 subs. "
                                                  "Everyone on the roster checks in before the start."});
  EXPECT_EQ(part.primary, (PanelButton{"SIGN UP YOUR TEAM", PanelAction::OpenTeamSignUp}));

  // An individual tournament changes the button's label and its action.
  page.tournament.team = false;
  part = your_part_panel(page, SignInState::SignedIn, kNow, kUtc);
  EXPECT_EQ(part.primary, (PanelButton{"SIGN UP", PanelAction::OpenSignUp}));

  // When a reason rules sign-up out, one muted line is expected. Its wording is not pinned.
  page.tournament.me = TournamentMe{.why_not = "no_team"};
  part = your_part_panel(page, SignInState::SignedIn, kNow, kUtc);
  ASSERT_EQ(part.lines.size(), 1u);
  EXPECT_EQ(part.lines[0].tone, Tone::Muted);
  EXPECT_FALSE(part.lines[0].text.empty());
  EXPECT_FALSE(part.primary);

  // With no TournamentMe yet, the panel waits.
  page.tournament.me.reset();
  EXPECT_EQ(texts(your_part_panel(page, SignInState::SignedIn, kNow, kUtc)),
            std::vector<std::string>{"One moment: loading your part."});
  // Once finished, the same missing part gives nothing.
  page.tournament.state = TournamentState::Finished;
  EXPECT_TRUE(your_part_panel(page, SignInState::SignedIn, kNow, kUtc).lines.empty());
}

// The player's entry is 4. Side a or b is found by id, so in the first case the player is on side
// b.
TEST(YourMatchLine, RoundOpponentScoreAndWhatHappensNext) {
  const TournamentPage page = team_page(TournamentState::Live);
  const struct {
    const char* name;
    Series series;
    const char* line;
  } cases[] = {
      {"live best of 3, the player on side b",
       Series{.round = 1, .a = 5, .b = 4, .best_of = 3, .wins = {0, 1}, .state = SeriesState::Live},
       "Your match: Semifinals, against Onyx \u00b7 1\u20130 in a best of 3 \u00b7 on now: open the game."},
      {"ready, opponent to come", Series{.round = 2, .a = 4, .state = SeriesState::Ready},
       "Your match: Final, your opponent is still to come \u00b7 starting soon: keep the game open."},
      {"waiting, a round without a name", Series{.round = 7, .a = 4, .b = 5}, "Your match: against Onyx."},
      {"a live block counts as live", Series{.round = 7, .b = 4, .live = SeriesLive{}},
       "Your match: your opponent is still to come \u00b7 on now: open the game."},
  };
  // The last argument is the player's entry id, which decides whose wins come first: wins {0, 1}
  // reads "1–0" for the player on side b.
  for (const auto& c : cases) EXPECT_EQ(your_match_line(page, c.series, 4), c.line) << c.name;
}

// 11, 12, 13 and 112 take "th" despite their last digit, while 21, 23 and 101 take "st" and "rd".
TEST(DetailTexts, OrdinalsSubtitleAndGamesOnNow) {
  const struct {
    std::int32_t n;
    const char* text;
  } ordinals[] = {{1, ", placed 1st"},   {2, ", placed 2nd"},     {3, ", placed 3rd"},    {4, ", placed 4th"},
                  {11, ", placed 11th"}, {12, ", placed 12th"},   {13, ", placed 13th"},  {21, ", placed 21st"},
                  {23, ", placed 23rd"}, {112, ", placed 112th"}, {101, ", placed 101st"}};
  for (const auto& c : ordinals) EXPECT_EQ(ordinal_suffix(c.n), c.text);

  // A finished page shows the year, entries against max as "8 / 8 teams", "Europe only" and the
  // winner.
  TournamentPage page = team_page(TournamentState::Finished);
  page.tournament.entries = 8;
  page.tournament.max = 8;
  page.tournament.region = "EU";
  page.tournament.winner = "Nordic";
  EXPECT_EQ(detail_subtitle_text(page.tournament, kNow, kUtc),
            "Played Thu 12 Dec 2024, 11:40 \u00b7 8 / 8 teams \u00b7 Europe only \u00b7 won by Nordic");
  // A cancelled page with no note blames staff. The note "too_few" replaces that with the check-in
  // reason.
  page.tournament.state = TournamentState::Cancelled;
  EXPECT_EQ(detail_subtitle_text(page.tournament, kNow, kUtc), "Cancelled by staff.");
  page.tournament.note = "too_few";
  EXPECT_EQ(detail_subtitle_text(page.tournament, kNow, kUtc), "Cancelled: fewer than two entries checked in.");

  // Only page.rounds is counted, not page.bracket, so this page starts with no games on.
  EXPECT_EQ(games_on_now_text(page), "");
  // A Live series counts, and a default series does not.
  page.rounds = {BracketRound{.round = 1, .series = {Series{.state = SeriesState::Live}, Series{}}}};
  EXPECT_EQ(games_on_now_text(page), "1 GAME ON NOW");
  // A live block alone makes the second series count, and two reads in the plural.
  page.rounds[0].series[1] = Series{.live = SeriesLive{}};
  EXPECT_EQ(games_on_now_text(page), "2 GAMES ON NOW");
}

}  // namespace detail_test
}  // namespace vantor::ui::tournaments
