// The bracket's boxes and geometry, the entries' tags and the rules' rows.
#include "ui/tournaments/views_model.h"

#include <gtest/gtest.h>

namespace vantor::ui::tournaments {
namespace views_model_test {

// A fixed clock for the format rows. With kUtc, the expected start text does not depend on the
// machine's time zone.
constexpr std::int64_t kNow = 1'734'000'000;  // Thu 12 Dec 2024, 10:40 UTC
// An offset function that returns zero for every time, so times are formatted as UTC.
const OffsetFn kUtc = [](std::int64_t) { return std::int64_t{0}; };

// Live tournament 3 with entries 4 and 5. Series sides with these ids resolve to labels, and any
// other id is unknown.
TournamentPage page_with_two_entries() {
  TournamentPage page;
  page.tournament.id = 3;
  page.tournament.state = TournamentState::Live;
  page.entries = {TournamentEntry{.id = 4, .label = "Nordic"}, TournamentEntry{.id = 5, .label = "Onyx"}};
  return page;
}

// A note (replay, seed, bye, forfeit, walkover, no_server) selects fixed wording. A SeriesLive
// block makes the box live even when the state is left at its default. Map names are turned into
// words and upper-cased. Best of 1 shows no game count. A finished best of 1 with no note has an
// empty status.
TEST(SeriesBox, StatusLines) {
  const TournamentPage page = page_with_two_entries();
  const struct {
    const char* name;
    Series s;
    const char* status;
    bool live;
  } cases[] = {
      {"ready, replayed", Series{.a = 4, .b = 5, .best_of = 3, .state = SeriesState::Ready, .note = "replay"},
       "PLAYED AGAIN \u00b7 STARTING SOON", false},
      {"ready", Series{.a = 4, .b = 5, .state = SeriesState::Ready}, "STARTING SOON", false},
      {"done by seed", Series{.a = 4, .b = 5, .best_of = 3, .state = SeriesState::Done, .note = "seed"},
       "THE HIGHER SEED WENT THROUGH", false},
      {"bye", Series{.a = 4, .state = SeriesState::Done, .note = "bye"}, "BYE", false},
      {"forfeit", Series{.a = 4, .b = 5, .state = SeriesState::Done, .note = "forfeit"}, "FORFEIT", false},
      {"walkover", Series{.a = 4, .b = 5, .state = SeriesState::Done, .note = "walkover"}, "WALKOVER", false},
      {"waiting for a server", Series{.a = 4, .b = 5, .state = SeriesState::Ready, .note = "no_server"},
       "WAITING FOR A SERVER", false},
      {"live best of 3 without a block", Series{.a = 4, .b = 5, .best_of = 3, .state = SeriesState::Live},
       "LIVE \u00b7 BEST OF 3", true},
      {"live best of 1 without a block", Series{.a = 4, .b = 5, .state = SeriesState::Live}, "LIVE", true},
      {"done best of 1", Series{.a = 4, .b = 5, .state = SeriesState::Done, .winner = 4}, "", false},
      {"playing, round 7", Series{.a = 4, .b = 5, .live = SeriesLive{.map = "river_bend", .round = 7}},
       "LIVE \u00b7 RIVER BEND \u00b7 ROUND 7", true},
      {"playing a best of 3",
       Series{.a = 4, .b = 5, .best_of = 3, .live = SeriesLive{.game = 2, .map = "dust-hd", .round = 7}},
       "LIVE \u00b7 GAME 2 OF 3 \u00b7 DUST HD", true},
      {"veto", Series{.a = 4, .b = 5, .best_of = 3, .live = SeriesLive{.phase = LivePhase::Veto}},
       "PICKING THE MAP \u00b7 GAME 1 OF 3", true},
      {"warm-up", Series{.a = 4, .b = 5, .live = SeriesLive{.map = "harbor", .phase = LivePhase::Warmup}},
       "WARM-UP \u00b7 HARBOR", true},
  };
  for (const auto& c : cases) {
    const SeriesBox box = series_box(page, c.s);
    EXPECT_EQ(box.status, c.status) << c.name;
    EXPECT_EQ(box.live, c.live) << c.name;
  }
}

TEST(SeriesBox, RowsShowScoresWinsWinnerAndLoser) {
  TournamentPage page = page_with_two_entries();
  // Entry 5 belongs to the signed-in player, so any box with side 5 is marked mine.
  page.tournament.me = TournamentMe{.entry_id = 5};
  // Live best of 1 in play: both live scores, no wins.
  SeriesBox box = series_box(page, Series{.a = 4, .b = 5, .live = SeriesLive{.score = {7, 5}, .round = 13}});
  EXPECT_EQ(box.a, (SideRow{.label = "Nordic", .score = "7"}));
  EXPECT_EQ(box.b, (SideRow{.label = "Onyx", .score = "5"}));
  EXPECT_TRUE(box.mine);
  // Done best of 1: the wins show, the winner and the loser are marked.
  box = series_box(page, Series{.a = 4, .b = 5, .wins = {1, 0}, .state = SeriesState::Done, .winner = 4});
  EXPECT_EQ(box.a, (SideRow{.label = "Nordic", .wins = "1", .winner = true}));
  EXPECT_EQ(box.b, (SideRow{.label = "Onyx", .wins = "0", .loser = true}));
  // Ready best of 1: no wins; a missing side reads TBD, an unknown id "?".
  box = series_box(page, Series{.a = 9, .state = SeriesState::Ready});
  EXPECT_EQ(box.a, (SideRow{.label = "?"}));
  EXPECT_EQ(box.b, (SideRow{.label = "TBD", .missing = true}));
  EXPECT_FALSE(box.mine);
  // Live without a block: the series score.
  box = series_box(
      page, Series{.a = 4, .b = 5, .best_of = 3, .wins = {1, 1}, .state = SeriesState::Live, .score = ScorePair{3, 2}});
  EXPECT_EQ(box.a, (SideRow{.label = "Nordic", .wins = "1", .score = "3"}));
}

// Runs of underscores, dashes and spaces collapse into one space and are trimmed at both ends.
// Each word is capitalised, and hd in any case becomes HD. The last row shows that capitalising
// handles a non-ASCII first letter.
TEST(MapWords, SeparatorsBecomeOneSpaceAndHdStaysUpper) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"river_bend", "River Bend"},
               {"__dust--2  hd_", "Dust 2 HD"},
               {"Hd", "HD"},
               {"", ""},
               {"\u00e9t\u00e9", "\u00c9t\u00e9"}};
  for (const auto& c : cases) EXPECT_EQ(map_words(c.in), c.out) << c.in;
}

TEST(BracketLayout, FourTwoOneIs740By320WithTheFinalCentred) {
  std::vector<BracketRound> bracket(3);
  bracket[0].series.resize(4);
  bracket[1].series.resize(2);
  bracket[2].series.resize(1);
  // Height 320 is the first round's four 78-high slots (312) plus 8. The width follows from three
  // columns.
  EXPECT_EQ(bracket_content_size(bracket).x, 740);
  EXPECT_EQ(bracket_content_size(bracket).y, 320);
  const BracketLayout layout = bracket_layout(bracket, {100, 50});
  ASSERT_EQ(layout.boxes.size(), 7u);
  // Boxes are 224 wide and 66 high. The first box is centred 39 below the origin, the middle of
  // the first 78-high slot.
  EXPECT_EQ(layout.boxes[0].rect, (Rect{{100, 50 + 39 - 33}, {324, 50 + 39 + 33}}));
  // The second column starts 252 to the right of the first. Its first box is centred at 78,
  // halfway between the first round's centres at 39 and 117.
  EXPECT_EQ(layout.boxes[4].rect, (Rect{{352, 50 + 78 - 33}, {576, 50 + 78 + 33}}));
  const BracketBox& final_box = layout.boxes[6];
  EXPECT_EQ(final_box.round, 2u);
  EXPECT_EQ(final_box.rect.min.x, 604);
  // The final's column starts at 604, a further 252 along.
  EXPECT_EQ(final_box.rect.centre().y, 50 + 156);  // half the first round's 312
  // Per slot before the last round a stub and a riser; the even slots also reach the next
  // column: 4 × 2 + 2 and 2 × 2 + 1.
  EXPECT_EQ(layout.connectors.size(), 15u);
  // The first connector is a 1-pixel-high stub from the box's right edge at 324 to 338, halfway
  // into the 28-wide gap, at that box's centre line.
  EXPECT_EQ(layout.connectors[0], (Rect{{324, 89}, {338, 90}}));
  EXPECT_EQ(layout.connectors[2], (Rect{{338, 128}, {352, 129}}));

  // An empty bracket still gets the height of one slot plus the 8 margin.
  EXPECT_EQ(bracket_content_size({}).y, 86);  // no first round: room for one
}

// The status string wins first: no_checkin, winner and out give fixed tags, and out adds an
// ordinal place when one is set. Otherwise the tournament state decides. During check-in a solo
// entry uses its own checked_in flag, and a team counts checked-in roster members against the
// size.
TEST(EntryTag, ByStatusStateAndCheckIn) {
  Tournament team;
  team.size = 5;
  Tournament solo = team;
  solo.team = false;
  TournamentEntry four_of_five{.status = "in"};
  // Five members with the first four checked in, so the team tag reads 4 / 5.
  for (int i = 0; i < 5; ++i) four_of_five.roster.push_back(RosterMember{.id = i + 1, .checked_in = i < 4});
  // Returns a copy of the tournament with only the state changed.
  const auto in = [](TournamentState state, Tournament t) {
    t.state = state;
    return t;
  };
  const struct {
    const char* name;
    TournamentEntry e;
    Tournament t;
    ToneText tag;
  } cases[] = {
      {"no check-in", {.status = "no_checkin"}, team, {"DIDN\u2019T CHECK IN", Tone::Danger}},
      {"winner", {.status = "winner"}, team, {"WINNER", Tone::Ok}},
      {"out third", {.status = "out", .place = 3}, team, {"OUT \u00b7 3RD", Tone::Muted}},
      {"out twelfth", {.status = "out", .place = 12}, team, {"OUT \u00b7 12TH", Tone::Muted}},
      {"out without a place", {.status = "out"}, team, {"OUT", Tone::Muted}},
      {"live", {.status = "in"}, in(TournamentState::Live, team), {"STILL IN", Tone::Accent}},
      {"sign-up", {}, in(TournamentState::SignUp, team), {"SIGNED UP", Tone::Muted}},
      {"check-in, player in", {.checked_in = true}, in(TournamentState::CheckIn, solo), {"CHECKED IN", Tone::Ok}},
      {"check-in, player not", {}, in(TournamentState::CheckIn, solo), {"NOT CHECKED IN", Tone::Warn}},
      {"check-in, team 4 of 5", four_of_five, in(TournamentState::CheckIn, team), {"4 / 5 CHECKED IN", Tone::Warn}},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_tag(c.e, c.t), c.tag) << c.name;

  // During check-in a checked-in member gets a "checked in" suffix, and a sub gets "(sub)".
  EXPECT_EQ(roster_lines({RosterMember{.name = "Ann", .checked_in = true}, RosterMember{.name = "Bo", .sub = true}},
                         in(TournamentState::CheckIn, team)),
            (std::vector<std::string>{"Ann \u00b7 checked in", "Bo (sub)"}));
}

// The row set follows the state. SignUp includes the Sign-up, Check-in and Start rows. Finished
// drops Sign-up and Check-in and adds Winner. Cancelled ends with a Cancelled row.
TEST(FormatDescription, RowsFollowTheState) {
  Tournament t;
  t.size = 5;
  t.subs = 2;
  t.final_best_of = 3;
  t.region = "NA";
  t.starts_at = kNow;
  t.checkin_at = kNow - 3600;
  t.signup_closes_at = kNow - 7200;
  t.state = TournamentState::SignUp;
  // Gathers only the captions, so one assertion checks both which rows appear and their order.
  const auto captions = [](const std::vector<FormatRow>& rows) {
    std::vector<std::string> out;
    for (const FormatRow& r : rows) out.push_back(r.caption);
    return out;
  };
  std::vector<FormatRow> rows = format_description(t, kNow, kUtc);
  EXPECT_EQ(captions(rows),
            (std::vector<std::string>{"Format", "Who plays", "Region", "Sign-up", "Check-in", "Start", "Matches"}));
  EXPECT_EQ(rows[0].value, "Single elimination, every round best of 1, the final best of 3. Seeded by rank.");
  EXPECT_EQ(rows[2].value, "North America only.");
  // With the zero offset, the start time prints as-is and is labelled UTC.
  EXPECT_EQ(rows[5].value, "Thu 12 Dec 2024, 10:40 (UTC, this PC\u2019s time zone).");

  t.state = TournamentState::Finished;
  t.winner = "Nordic";
  EXPECT_EQ(captions(format_description(t, kNow, kUtc)),
            (std::vector<std::string>{"Format", "Who plays", "Region", "Start", "Matches", "Winner"}));
  t.state = TournamentState::Cancelled;
  t.winner.clear();
  t.team = false;
  rows = format_description(t, kNow, kUtc);
  // Clearing the team flag rewrites the Who plays row for single players.
  EXPECT_EQ(rows[1].value, "Single players: you sign yourself up.");
  EXPECT_EQ(rows.back(), (FormatRow{"Cancelled", "By staff."}));
}

}  // namespace views_model_test
}  // namespace vantor::ui::tournaments
