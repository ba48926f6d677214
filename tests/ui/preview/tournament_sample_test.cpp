/*
 * Builds the sample tournament data for a fixed moment and reads it back through the real
 * tournament parsers, checking the values the preview screens are built from. Three helpers turn a
 * parsed page into things the tests compare: a page with failures reported, an entry found by
 * seed, and the seed pairs of round 1. The tests cover the order of the list and what the list
 * copies drop, the fields of the open tournaments, the layout of brackets, finished brackets and
 * their champions, the live samples of several sizes, byes, and the smaller builders for entries,
 * rosters, the team, id checks and open series.
 */
#include "ui/preview/tournament_sample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tournaments/read.h"

namespace vantor::test {
namespace tournament_sample_test {

// The moment handed to every sample builder; the samples' times are offsets from it, as the
// check-in time of kNow - 720 shows below.
constexpr std::int64_t kNow = 1'734'167'100;

// EXPECT_TRUE records a parse failure without ending the test, and value_or then hands back an
// empty page, so the caller's checks fail on values instead of reading an empty result.
TournamentPage page_of(const json::Value& raw) {
  auto page = parse_tournament_page(raw);
  EXPECT_TRUE(page);
  return page.value_or(TournamentPage{});
}

// Linear search returning the first entry whose seed equals the given one, or nullptr when none
// has it; an entry without a seed never matches, because an empty optional compares unequal to any
// number.
const TournamentEntry* entry_with_seed(const TournamentPage& page, std::int32_t seed) {
  for (const auto& e : page.entries) {
    if (e.seed == seed) return &e;
  }
  return nullptr;
}

// The seeds of each series of round 1, side a then side b (0 for an empty side).
std::vector<std::pair<std::int32_t, std::int32_t>> opening_seeds(const TournamentPage& page) {
  // Maps a side's entry id to its seed: 0 when the side is empty or names no entry, and -1 when
  // the entry is found but has no seed. A bye side therefore reads 0, as the five-entry test
  // expects.
  const auto seed_of = [&](const std::optional<std::int64_t>& id) {
    for (const auto& e : page.entries) {
      if (id && e.id == *id) return e.seed.value_or(-1);
    }
    return 0;
  };
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  // at(0) throws on a page without rounds instead of reading past the end; series are held by
  // pointer, hence s->.
  for (const auto& s : page.bracket.at(0).series) out.emplace_back(seed_of(s->a), seed_of(s->b));
  return out;
}

TEST(SampleTournaments, ListReadsBackInStateOrder) {
  const auto raw = sample_tournaments(kNow);
  // The builder gives eight tournaments in this order; raw[i] below indexes this order, so raw[4]
  // is id 9 and raw[7] is id 3.
  ASSERT_EQ(raw.size(), 8u);
  std::vector<std::int64_t> built_ids;
  for (const auto& t : raw) built_ids.push_back(t["id"].get<std::int64_t>());
  EXPECT_EQ(built_ids, (std::vector<std::int64_t>{7, 10, 8, 11, 9, 5, 4, 3}));

  const auto list = parse_tournament_list(sample_list_answer(raw));
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  std::vector<std::int64_t> ids;
  for (const auto& t : *list) {
    names.push_back(t.name);
    ids.push_back(t.id);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Friday Night Cup", "Sunday 5v5 Open", "Winter 5v5 Open", "1v1 Showdown",
                                             "Duos Weekly", "Autumn Cup", "October 1v1", "Halloween Duos"}));
  // Reading back moves id 9 ahead of id 11, so the list does not come back in build order but in
  // the order of the tournaments' states.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 10, 8, 9, 11, 5, 4, 3}));

  // Finished and cancelled tournaments carry no player's block in the list; no list copy
  // carries entries or a bracket, while the pages keep theirs.
  for (const auto& t : *list) {
    // Only these three states may carry the player's block in the list; for every other state, me
    // must be empty.
    const bool open =
        t.state == TournamentState::Live || t.state == TournamentState::CheckIn || t.state == TournamentState::SignUp;
    EXPECT_EQ(t.me.has_value(), open) << t.name;
  }
  const auto answer = sample_list_answer(raw);  // named: a loop over a part of a temporary reads freed memory
  for (const auto& copy : answer["tournaments"]) {
    EXPECT_FALSE(copy.contains("entries_list"));
    EXPECT_FALSE(copy.contains("bracket"));
  }
  // raw[0] is id 7 and raw[1] is id 10; their pages still hold 8 and 6 entries although their list
  // copies hold none.
  EXPECT_EQ(page_of(raw[0]).entries.size(), 8u);
  EXPECT_EQ(page_of(raw[1]).entries.size(), 6u);
}

TEST(SampleTournaments, FieldsOfTheOpenTournaments) {
  const auto raw = sample_tournaments(kNow);
  const Tournament sunday = page_of(raw[1]).tournament;
  EXPECT_EQ(sunday.state, TournamentState::CheckIn);
  EXPECT_EQ(sunday.signup_open, false);
  EXPECT_EQ(sunday.checkin_at, kNow - 720);  // check-in opened 12 minutes ago
  // Check-in opened 720 s before now and the start is 1080 s after it, so 1800 s lie between the
  // opening of check-in and the start.
  EXPECT_EQ(sunday.starts_at, kNow + 1080);
  ASSERT_TRUE(sunday.me);
  EXPECT_EQ(sunday.me->entry_id, 1001);
  EXPECT_TRUE(sunday.me->can_check_in);
  EXPECT_FALSE(sunday.me->checked_in);
  EXPECT_FALSE(sunday.me->can_sign_up);
  // Signing up is refused with the reason "signup_closed" while checking in is still allowed.
  EXPECT_EQ(sunday.me->why_not, "signup_closed");

  const TournamentPage sunday_page = page_of(raw[1]);
  // The first entry is the player's own team; its tag and name make up the label.
  const TournamentEntry& own = sunday_page.entries[0];
  EXPECT_EQ(own.label, "[NRD] Nordic");
  EXPECT_FALSE(own.checked_in);
  ASSERT_EQ(own.roster.size(), 7u);  // five players and two subs
  std::vector<std::string> checked;
  for (const auto& m : own.roster) {
    if (m.checked_in) checked.push_back(m.name);
  }
  // Only three of the seven members are checked in, and the entry reads unchecked; entries[1] at 5
  // of 5 reads checked in, while entries[3] at 2 of 5 does not.
  EXPECT_EQ(checked, (std::vector<std::string>{"Haldor", "Vex", "Mara"}));
  // Index 5 is the first of the two subs that follow the five players.
  EXPECT_TRUE(own.roster[5].sub);
  EXPECT_EQ(sunday_page.entries[1].roster.size(), 5u);  // odd positions have no subs
  EXPECT_TRUE(sunday_page.entries[1].checked_in);       // 5 of 5 checked in
  EXPECT_FALSE(sunday_page.entries[3].checked_in);      // 2 of 5

  // raw[2] is id 8, open for sign-up: the player manages it but has no entry, so entry_id is empty
  // and the first entry is 802.
  const Tournament winter = page_of(raw[2]).tournament;
  EXPECT_EQ(winter.signup_open, true);
  EXPECT_TRUE(winter.me->can_sign_up);
  EXPECT_TRUE(winter.me->manages);
  EXPECT_EQ(winter.me->entry_id, std::nullopt);
  EXPECT_EQ(page_of(raw[2]).entries.front().id, 802);  // the player's team isn't among them

  // raw[4] is id 9, the 1v1 tournament; its region is an empty string rather than a code.
  const Tournament showdown = page_of(raw[4]).tournament;
  EXPECT_FALSE(showdown.me->manages);
  EXPECT_EQ(showdown.region, "");
  EXPECT_EQ(showdown.mode_label, "1v1");

  // raw[7] is id 3, cancelled with the note "too_few", a single entry and no player's block, as
  // the list test also requires.
  const Tournament halloween = page_of(raw[7]).tournament;
  EXPECT_EQ(halloween.state, TournamentState::Cancelled);
  EXPECT_EQ(halloween.note, "too_few");
  EXPECT_FALSE(halloween.me);
  EXPECT_EQ(halloween.entries, 1);
}

TEST(SampleTournaments, FridayNightCupBracket) {
  const TournamentPage page = page_of(sample_tournaments(kNow)[0]);
  std::vector<std::int64_t> entry_ids;
  for (const auto& e : page.entries) entry_ids.push_back(e.id);
  EXPECT_EQ(entry_ids, (std::vector<std::int64_t>{701, 702, 703, 704, 705, 706, 707, 708}));
  // Each pair's seeds add up to 9, so 1 meets 8, 4 meets 5, 2 meets 7 and 3 meets 6.
  EXPECT_EQ(opening_seeds(page), (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 8}, {4, 5}, {2, 7}, {3, 6}}));
  // Eight entries give three rounds, which is the same count as tournament.rounds below.
  ASSERT_EQ(page.bracket.size(), 3u);
  EXPECT_EQ(page.bracket[0].name, "Quarterfinals");
  EXPECT_EQ(page.bracket[2].name, "Final");
  std::vector<std::int64_t> opening_ids;
  for (const auto& s : page.bracket[0].series) opening_ids.push_back(s->id);
  // The series ids here follow the tournament id × 1000 + round index × 100 + position: 7000–7003
  // in round 0, 7100 in round 1 and 7200 for the final.
  EXPECT_EQ(opening_ids, (std::vector<std::int64_t>{7000, 7001, 7002, 7003}));
  EXPECT_EQ(page.bracket[2].series[0]->id, 7200);
  EXPECT_EQ(page.bracket[2].series[0]->best_of, 3);

  // The player's team won its first series and waits in round 2 for the live series of 4 and 5.
  const Series& live = *page.bracket[0].series[1];
  EXPECT_EQ(live.state, SeriesState::Live);
  EXPECT_EQ(live.live->match_id, "m-000000070001");
  EXPECT_EQ(live.live->round, 13);
  // Seven and five make 12 rounds played with round 13 under way, and the series score shows the
  // live match's score.
  EXPECT_EQ(live.live->score, ScorePair(7, 5));
  EXPECT_EQ(live.score, ScorePair(7, 5));
  EXPECT_FALSE(live.live->map.empty());
  const Series& waiting = *page.bracket[1].series[0];
  EXPECT_EQ(waiting.state, SeriesState::Waiting);
  // Side a is 701, seed 1, who beat seed 8; side b stays empty until the live 4-against-5 series
  // ends.
  EXPECT_EQ(waiting.a, 701);
  EXPECT_EQ(waiting.b, std::nullopt);
  // The second round-2 series takes the winners of 2 against 7 and 3 against 6, and its match is
  // already in warmup.
  EXPECT_EQ(page.bracket[1].series[1]->live->phase, LivePhase::Warmup);
  EXPECT_EQ(page.bracket[0].series[3]->winner, 706);  // seed 6 beat seed 3

  ASSERT_TRUE(page.tournament.me && page.tournament.me->series);
  EXPECT_EQ(page.tournament.me->series->id, 7100);
  EXPECT_EQ(page.tournament.me->status, "in");
  // Status "in" together with the current series 7100 reads as EntryState::In.
  EXPECT_EQ(entry_state(page.tournament), EntryState::In);
  EXPECT_EQ(page.tournament.rounds, 3);
}

TEST(SampleTournaments, FinishedBracketsEndWithTheirChampions) {
  const auto raw = sample_tournaments(kNow);
  const TournamentPage autumn = page_of(raw[5]);
  // The tournament's winner is the label of seed 2, who also holds place 1; seed 1 went out and
  // placed 3.
  EXPECT_EQ(autumn.tournament.winner, entry_with_seed(autumn, 2)->label);
  EXPECT_EQ(entry_with_seed(autumn, 2)->place, 1);
  EXPECT_EQ(entry_with_seed(autumn, 1)->status, "out");
  EXPECT_EQ(entry_with_seed(autumn, 1)->place, 3);
  EXPECT_EQ(autumn.tournament.me->status, "out");
  EXPECT_EQ(autumn.tournament.me->series, std::nullopt);  // finished: no current series

  const TournamentPage october = page_of(raw[6]);
  // The October duel has no player's block, although its seed 1 carries the player's name as a
  // label.
  EXPECT_FALSE(october.tournament.me);
  EXPECT_EQ(entry_with_seed(october, 1)->label, "Rook");
  EXPECT_EQ(entry_with_seed(october, 1)->status, "out");
  EXPECT_EQ(entry_with_seed(october, 1)->place, 3);
  EXPECT_EQ(entry_with_seed(october, 2)->status, "winner");
  EXPECT_EQ(entry_with_seed(october, 2)->place, 1);
  EXPECT_EQ(october.tournament.winner, "Kestrel");
  // The raw winner holds a player object with an id, while the parsed winner is the label text.
  EXPECT_EQ(raw[6]["winner"]["player"]["id"], 2001);
  // A final won 0–1 means that side b took the title.
  EXPECT_EQ(october.bracket[1].series[0]->wins, ScorePair(0, 1));
}

TEST(SampleTournaments, LiveSamples) {
  // The size argument selects the sample: 4 gives the showdown with id 20, 32 gives the 32-entry
  // tournament with id 32, and 16, 8 and 0 all give the same community cup.
  const TournamentPage showdown = page_of(sample_live_tournament(kNow, 4));
  EXPECT_EQ(showdown.tournament.id, 20);
  EXPECT_EQ(showdown.tournament.name, "Sunday Showdown");
  const Series& final_series = *showdown.bracket.back().series[0];
  EXPECT_EQ(final_series.best_of, 3);
  EXPECT_EQ(final_series.wins, ScorePair(1, 0));
  // With wins at 1–0, one game is done and game 2 is live.
  EXPECT_EQ(final_series.live->game, 2);
  EXPECT_EQ(final_series.b, entry_with_seed(showdown, 3)->id);

  const TournamentPage major = page_of(sample_live_tournament(kNow, 32));
  EXPECT_EQ(major.tournament.id, 32);
  EXPECT_EQ(major.entries.size(), 32u);
  const auto& opening = major.bracket[0].series;
  // Slots 13 to 15 are all ready, but only slot 13 carries the note "no_server".
  EXPECT_EQ(opening[13]->state, SeriesState::Ready);
  EXPECT_EQ(opening[13]->note, "no_server");
  for (int slot : {14, 15}) {
    EXPECT_EQ(opening[slot]->state, SeriesState::Ready);
    EXPECT_EQ(opening[slot]->note, "");
  }
  EXPECT_EQ(opening[12]->live->phase, LivePhase::Veto);
  // A series still in veto has no map yet.
  EXPECT_EQ(opening[12]->live->map, "");
  // The player won two series and waits in round 3.
  EXPECT_EQ(major.bracket[2].series[0]->a, 3201);
  EXPECT_EQ(major.bracket[2].series[0]->state, SeriesState::Waiting);
  EXPECT_EQ(major.tournament.me->series->id, 32200);

  for (std::int32_t size : {16, 8, 0}) {
    const TournamentPage community = page_of(sample_live_tournament(kNow, size));
    EXPECT_EQ(community.tournament.name, "Community Cup");
    EXPECT_EQ(community.bracket[1].series[0]->state, SeriesState::Live);
    // The series id stays 16100 for all three sizes, so the size does not change the community
    // sample's ids.
    EXPECT_EQ(community.tournament.me->series->id, 16100);  // the player's live round-2 series
  }
}

TEST(SampleTournament, FiveEntriesGiveTheTopThreeSeedsAByeRound) {
  const SampleSpec spec{.name = "Five",
                        .mode = "competitive",
                        .state = "live",
                        .region = "EU",
                        .id = 50,
                        .start_offset = 0,
                        .max = 8,
                        .final_best_of = 1};
  const TournamentPage page = page_of(sample_tournament(spec, kNow, 5, {}));
  // In an eight-place bracket, five entries leave seeds 6, 7 and 8 missing, so seeds 1, 2 and 3
  // have an empty side b and only seed 4 against seed 5 is played.
  EXPECT_EQ(opening_seeds(page), (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0}, {4, 5}, {2, 0}, {3, 0}}));
  for (int slot : {0, 2, 3}) {
    const Series& bye = *page.bracket[0].series[slot];
    EXPECT_EQ(bye.state, SeriesState::Done);
    EXPECT_EQ(bye.note, "bye");
    EXPECT_EQ(bye.winner, bye.a);
    EXPECT_EQ(bye.wins, ScorePair(0, 0));
    // A bye is done at 0–0 with side a as winner, and its empty side shows as "Bye".
    EXPECT_EQ(series_side_label(page, bye, SeriesSide::B), "Bye");
  }
  EXPECT_EQ(page.bracket[0].series[1]->state, SeriesState::Ready);
  // Round-2 slot 1 takes the winners of slots 2 and 3, both byes, so it is ready at once, while
  // slot 0 waits on the 4-against-5 series.
  EXPECT_EQ(page.bracket[1].series[1]->state, SeriesState::Ready);  // seeds 2 and 3 meet at once
}

TEST(SampleEntry, DuelPlayersComeFromTheNameTable) {
  const json::Value far = sample_entry(9, 41, "duel", false, 0, 0);
  EXPECT_EQ(far["label"], "Kestrel");
  EXPECT_EQ(far["player"]["id"], 2041);
  // 942 is 9 × 100 + 41 + 1, and the player id 2041 carries the same position 41.
  EXPECT_EQ(far["id"], 942);
  EXPECT_EQ(far["checked_in"], false);
  const json::Value own = sample_entry(9, 0, "duel", true, 0, 1);
  // With the own flag set, the player is the signed-in one, id 1, instead of a name from the
  // table.
  EXPECT_EQ(own["player"], (json::Value{{"id", 1}, {"name", "Rook"}}));
  EXPECT_EQ(own["seed"], 1);
  EXPECT_EQ(own["roster"][0]["checked_in"], true);
}

TEST(SampleRoster, OtherTeamsTakeNamesAndIdsByPosition) {
  const json::Value roster = sample_roster(2, 5, 3, 0, 6);
  ASSERT_EQ(roster.size(), 7u);
  // Ids run by position from 1020 to 1026; index 0 is checked in, index 3 is not, and index 5 on
  // are subs.
  EXPECT_EQ(roster[0], (json::Value{{"id", 1020}, {"name", "Elio"}, {"sub", false}, {"checked_in", true}}));
  EXPECT_EQ(roster[3]["checked_in"], false);
  EXPECT_EQ(roster[5]["sub"], true);
  EXPECT_EQ(roster[6]["id"], 1026);
}

TEST(SampleMyTeam, ReadsAsTheOwnersTeam) {
  const auto team = parse_my_team(json::Value{{"team", sample_my_team()}});
  // The outer result says whether the parse worked, the inner one whether there is a team, so both
  // must hold.
  ASSERT_TRUE(team && *team);
  EXPECT_EQ((*team)->id, 4);
  EXPECT_EQ((*team)->tag, "NRD");
  ASSERT_EQ((*team)->members.size(), 7u);
  EXPECT_EQ((*team)->members[0], (TeamMember{.id = 1, .name = "Rook", .role = "owner"}));
  EXPECT_EQ((*team)->members[1].role, "captain");
}

TEST(SampleHasId, ComparesTheId) {
  const auto raw = sample_tournaments(kNow);
  EXPECT_TRUE(sample_has_id(raw[1], 10));
  EXPECT_FALSE(sample_has_id(raw[1], 7));
  // A bare string value has no id field, so the check fails even when its text reads "10".
  EXPECT_FALSE(sample_has_id(json::Value("10"), 10));
  EXPECT_TRUE(sample_has_id(sample_live_tournament(kNow, 32), 32));
}

TEST(OwnOpenSeries, OnlyUnfinishedSeriesOfThePlayersEntry) {
  // An open series is one not done with the entry on side a or b; a null side b does not match, as
  // the third case shows.
  EXPECT_TRUE(own_open_series(json::Value{{"state", "ready"}, {"a", 701}, {"b", 702}}, 702));
  EXPECT_FALSE(own_open_series(json::Value{{"state", "done"}, {"a", 701}}, 701));
  EXPECT_FALSE(own_open_series(json::Value{{"state", "live"}, {"a", 703}, {"b", nullptr}}, 701));
}

}  // namespace tournament_sample_test
}  // namespace vantor::test
