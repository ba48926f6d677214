/*
 * Feeds JSON answers to the tournament readers and pins how each field is read: which JSON types
 * count, how numbers are clamped or cut, how text is trimmed and shortened, and when a whole
 * record is dropped. Tournament cases run as a parameterised table in which each row carries its
 * own check callback. Series, entries, roster and team members, the tournament page and bracket
 * rounds each get single tests with mixed inputs. Sorting and series lookup work on raw
 * json::Value lists without parsing them into structs.
 */
#include "core/tournaments/read.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/tournaments/bracket.h"

namespace vantor::test {
namespace read_test {

// Unwraps the parse result directly, so every literal passed here is expected to be valid JSON.
json::Value parse(std::string_view text) {
  return json::parse_answer(text).value();
}

// ---- Tournaments ---------------------------------------------------------------------------

struct TournamentCase {
  const char* name;
  const char* json;
  // Checks that dereference the result without an ASSERT rely on their row having a valid id.
  std::function<void(const std::optional<Tournament>&)> check;
};
void PrintTo(const TournamentCase& c, std::ostream* out) {
  *out << c.name;
}

class ParseTournament : public ::testing::TestWithParam<TournamentCase> {};

TEST_P(ParseTournament, ReadsTheFieldsByTheirRules) {
  GetParam().check(parse_tournament(parse(GetParam().json)));
}

// ASSERT_TRUE inside the lambda returns only from the lambda, so the id comparison is skipped when
// nothing was read.
auto id_is(std::int64_t id) {
  return [id](const std::optional<Tournament>& t) {
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, id);
  };
}
void dropped(const std::optional<Tournament>& t) {
  EXPECT_FALSE(t);
}

// The id rows show what is accepted: digit strings, and numbers with a fraction or an exponent,
// the fraction cut off (41.9 gives 41). Zero, a negative, mixed text, a boolean, a missing id or a
// top-level array drops the whole tournament.
const TournamentCase kTournamentCases[] = {
    {"id_from_digits", R"({"id": "12"})", id_is(12)},
    {"id_from_exponent_float", R"({"id": 4.0e0})", id_is(4)},
    {"id_fraction_cut", R"({"id": 41.9})", id_is(41)},
    {"id_zero_dropped", R"({"id": 0})", dropped},
    {"id_negative_dropped", R"({"id": -5})", dropped},
    {"id_with_letter_dropped", R"({"id": "12a3"})", dropped},
    {"id_true_dropped", R"({"id": true})", dropped},
    {"id_missing_dropped", R"({"name": "Cup"})", dropped},
    {"not_an_object_dropped", R"([{"id": 3}])", dropped},
    {"times_saturate_and_read_signed_text",
     R"({"id": 1, "starts_at": 1.7e30, "checkin_at": "-1700", "signup_closes_at": "+1700"})",
     [](const auto& t) {
       // 1.7e30 clamps to 9'000'000'000'000'000'000, which is below INT64_MAX, and a time given as
       // text may carry a leading minus or plus.
       EXPECT_EQ(t->starts_at, 9'000'000'000'000'000'000);
       EXPECT_EQ(t->checkin_at, -1700);
       EXPECT_EQ(t->signup_closes_at, 1700);
     }},
    {"time_with_inner_space_is_zero", R"({"id": 1, "starts_at": "17 00"})",
     [](const auto& t) { EXPECT_EQ(t->starts_at, 0); }},
    {"wingman_defaults", R"({"id": 1, "mode": "wingman"})",
     [](const auto& t) {
       // For the mode wingman, the label, team flag, size and subs all come from that mode's
       // defaults.
       EXPECT_EQ(t->mode_label, "Duos");
       EXPECT_TRUE(t->team);
       EXPECT_EQ(t->size, 2);
       EXPECT_EQ(t->subs, 0);
     }},
    {"numeric_size_replaces_default", R"({"id": 1, "mode": "wingman", "size": 3})",
     [](const auto& t) { EXPECT_EQ(t->size, 3); }},
    {"size_as_text_is_ignored", R"({"id": 1, "mode": "wingman", "size": "3"})",
     [](const auto& t) { EXPECT_EQ(t->size, 2); }},
    {"duel_defaults", R"({"id": 1, "mode": "duel", "mode_label": "  "})",
     [](const auto& t) {
       // A label of only spaces counts as missing, so the duel default label is used.
       EXPECT_EQ(t->mode_label, "1v1");
       EXPECT_FALSE(t->team);
       EXPECT_EQ(t->size, 1);
     }},
    {"unknown_mode_is_its_own_label", R"({"id": 1, "mode": "koth"})",
     [](const auto& t) {
       // An unknown mode becomes the label as written and takes the team defaults of five players
       // and two subs.
       EXPECT_EQ(t->mode_label, "koth");
       EXPECT_TRUE(t->team);
       EXPECT_EQ(t->size, 5);
       EXPECT_EQ(t->subs, 2);
     }},
    {"team_flag_overrides_mode", R"({"id": 1, "mode": "koth", "team": false})",
     [](const auto& t) {
       // An explicit team flag wins over the mode, but the size stays that of the mode.
       EXPECT_FALSE(t->team);
       EXPECT_EQ(t->size, 5);
     }},
    {"mode_compared_exactly", R"({"id": 1, "mode": "Duel"})",
     [](const auto& t) {
       // Mode names are compared case-sensitively, so Duel is not the duel mode.
       EXPECT_EQ(t->mode_label, "Duel");
       EXPECT_TRUE(t->team);
     }},
    {"size_zero_gives_one", R"({"id": 1, "size": 0, "subs": -1})",
     [](const auto& t) {
       // Size is raised to at least 1 and subs to at least 0.
       EXPECT_EQ(t->size, 1);
       EXPECT_EQ(t->subs, 0);
     }},
    {"size_negative_gives_one", R"({"id": 1, "size": -1})", [](const auto& t) { EXPECT_EQ(t->size, 1); }},
    {"size_and_subs_capped", R"({"id": 1, "size": 17, "subs": 40})",
     [](const auto& t) {
       EXPECT_EQ(t->size, 16);
       EXPECT_EQ(t->subs, 16);
     }},
    {"count_clamps", R"({"id": 1, "max": 12000, "entries": -3, "final_best_of": 11, "rounds": 9})",
     [](const auto& t) {
       // Each count has its own bounds: max at most 9999, entries at least 0, final_best_of at
       // most 9 and rounds at most 8.
       EXPECT_EQ(t->max, 9999);
       EXPECT_EQ(t->entries, 0);
       EXPECT_EQ(t->final_best_of, 9);
       EXPECT_EQ(t->rounds, 8);
     }},
    {"missing_counts", R"({"id": 1, "final_best_of": 0})",
     [](const auto& t) {
       EXPECT_EQ(t->max, 0);
       // A best-of of 0 is raised to 1, and the next row shows that an even 4 is kept as it is.
       EXPECT_EQ(t->final_best_of, 1);
     }},
    {"best_of_four_kept", R"({"id": 1, "final_best_of": 4})", [](const auto& t) { EXPECT_EQ(t->final_best_of, 4); }},
    {"known_state", R"({"id": 1, "state": "checkin"})",
     [](const auto& t) {
       EXPECT_EQ(t->state, TournamentState::CheckIn);
       EXPECT_EQ(t->other_state, "");
     }},
    {"state_in_capitals_is_other", R"({"id": 1, "state": "LIVE"})",
     [](const auto& t) {
       EXPECT_EQ(t->state, TournamentState::Other);
       // State names are matched case-sensitively, and an unrecognised one is kept as text for
       // display.
       EXPECT_EQ(t->other_state, "LIVE");
     }},
    {"state_with_spaces_is_other_cleaned", R"({"id": 1, "state": " live "})",
     [](const auto& t) {
       EXPECT_EQ(t->state, TournamentState::Other);
       // The padded value is not recognised, yet other_state stores it trimmed.
       EXPECT_EQ(t->other_state, "live");
     }},
    {"missing_state_is_other_empty", R"({"id": 1})",
     [](const auto& t) {
       EXPECT_EQ(t->state, TournamentState::Other);
       EXPECT_EQ(t->other_state, "");
     }},
    {"name_loses_control_characters", R"({"id": 1, "name": "Cup\tof\u0000 Tea"})",
     [](const auto& t) { EXPECT_EQ(t->name, "Cupof Tea"); }},
    {"winner_label", R"({"id": 1, "winner": {"label": " [NRD] Nordic "}})",
     [](const auto& t) { EXPECT_EQ(t->winner, "[NRD] Nordic"); }},
    {"winner_as_string_is_empty", R"({"id": 1, "winner": "Nordic"})", [](const auto& t) { EXPECT_EQ(t->winner, ""); }},
    {"signup_open_as_text_unset", R"({"id": 1, "signup_open": "true"})",
     [](const auto& t) { EXPECT_EQ(t->signup_open, std::nullopt); }},
    {"signup_open_false", R"({"id": 1, "signup_open": false})",
     [](const auto& t) { EXPECT_EQ(t->signup_open, std::optional<bool>(false)); }},
    {"empty_me_block", R"({"id": 1, "me": {}})",
     [](const auto& t) { EXPECT_EQ(t->me, std::optional<TournamentMe>(TournamentMe{})); }},
    {"null_me_block", R"({"id": 1, "me": null})", [](const auto& t) { EXPECT_FALSE(t->me); }},
    {"full_me_block",
     R"({"id": 1, "me": {"entry_id": "77", "on_roster": true, "checked_in": 1, "can_check_in": true,
          "can_sign_up": true, "why_not": "no_team", "manages": true, "series": {"id": 9, "a": 77},
          "status": "in"}})",
     [](const auto& t) {
       // An empty me object reads as all defaults and null gives no me at all; in this row every
       // field is filled and series is read from an object.
       ASSERT_TRUE(t->me);
       // entry_id accepts a digit string, while checked_in takes only a JSON true.
       EXPECT_EQ(t->me->entry_id, 77);
       EXPECT_TRUE(t->me->on_roster);
       EXPECT_FALSE(t->me->checked_in);  // only JSON true counts
       EXPECT_TRUE(t->me->can_check_in);
       EXPECT_TRUE(t->me->can_sign_up);
       EXPECT_EQ(t->me->why_not, "no_team");
       EXPECT_TRUE(t->me->manages);
       ASSERT_TRUE(t->me->series);
       EXPECT_EQ(t->me->series->a, 77);
       EXPECT_EQ(t->me->status, "in");
     }},
    {"me_without_positive_entry", R"({"id": 1, "me": {"entry_id": 0, "series": [1]}})",
     [](const auto& t) {
       // An entry_id of 0 counts as no entry, and a series given as an array is not read.
       EXPECT_EQ(t->me->entry_id, std::nullopt);
       EXPECT_EQ(t->me->series, std::nullopt);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseTournament, ::testing::ValuesIn(kTournamentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseTournament, ALongNameKeepsItsFirst64CharactersThenLosesTrailingSpaces) {
  // The first 64 characters are "Spring Open" and 53 spaces. Cutting there and then trimming
  // leaves only "Spring Open", which shows the cut comes before the trim.
  const std::string name = "Spring Open" + std::string(53, ' ') + "überlang";  // 72 characters
  const auto t = parse_tournament(json::Value{{"id", 1}, {"name", name}});
  EXPECT_EQ(t->name, "Spring Open");
  const auto u = parse_tournament(json::Value{{"id", 1}, {"name", std::string(63, 'x') + "éé"}});
  // 63 x and two é are 65 characters but 67 bytes. A 64-byte cut would split the first é; a
  // 64-character cut keeps it whole.
  EXPECT_EQ(u->name, std::string(63, 'x') + "é");  // characters, not bytes
}

TEST(ParseTournamentList, KeepsTheServicesOrderAndReadsOnlyTheFirstHundred) {
  json::Value list = json::Value::array();
  // The third element has no id, so it is dropped.
  for (int i = 1; i <= 150; ++i) list.push_back(i == 3 ? json::Value{{"name", "no id"}} : json::Value{{"id", i}});
  const auto read = parse_tournament_list(json::Value{{"tournaments", list}});
  ASSERT_TRUE(read);
  // Only the first 100 elements are read. Dropping one leaves 99, and back() being 100 shows the
  // 101st is not pulled in to fill the gap.
  ASSERT_EQ(read->size(), 99u);
  EXPECT_EQ(read->at(0).id, 1);
  EXPECT_EQ(read->at(1).id, 2);
  EXPECT_EQ(read->at(2).id, 4);
  EXPECT_EQ(read->back().id, 100);
}

TEST(ParseTournamentList, AnswerWithoutAListReadsAsNothing) {
  // Any answer without a tournaments array gives no result at all, which stays distinct from an
  // empty list.
  for (const char* answer : {R"({})", R"({"tournaments": {}})", R"([])", R"({"tournaments": null})"}) {
    SCOPED_TRACE(answer);
    EXPECT_FALSE(parse_tournament_list(parse(answer)));
  }
  EXPECT_TRUE(parse_tournament_list(parse(R"({"tournaments": []})")));
}

// Only the exact upper-case codes EU and NA get a name. Anything else, lower case included, is
// returned as written, and a missing region gives empty text.
TEST(RegionLabel, NamesTheTwoKnownCodes) {
  EXPECT_EQ(region_label(Tournament{.region = "EU"}), "Europe");
  EXPECT_EQ(region_label(Tournament{.region = "NA"}), "North America");
  EXPECT_EQ(region_label(Tournament{.region = "eu"}), "eu");
  EXPECT_EQ(region_label(Tournament{}), "");
}

TEST(TournamentSortKey, LiveFirstThenLaterStartsFirst) {
  std::vector<json::Value> raw = {parse(R"({"state": "signup", "starts_at": 10})"),
                                  parse(R"({"state": "live", "starts_at": 5})"),
                                  parse(R"({"state": "signup", "starts_at": 20})"), parse(R"({"state": "cancelled"})")};
  // The key is compared as a pair, rank first, and stable_sort keeps equal keys in input order.
  std::stable_sort(raw.begin(), raw.end(),
                   [](const auto& x, const auto& y) { return tournament_sort_key(x) < tournament_sort_key(y); });
  EXPECT_EQ(raw[0]["state"], "live");
  EXPECT_EQ(raw[1]["starts_at"], 20);
  EXPECT_EQ(raw[2]["starts_at"], 10);
  EXPECT_EQ(raw[3]["state"], "cancelled");
}

TEST(TournamentSortKey, OnlyAJsonIntegerCountsAsAStart) {
  using Key = std::pair<std::int64_t, std::int64_t>;
  // The start is negated so that an ascending sort puts later starts first: 30 becomes -30.
  EXPECT_EQ(tournament_sort_key(parse(R"({"state": "finished", "starts_at": 30})")), Key(3, -30));
  // A float 30.0 and the text "30" both give 0.
  EXPECT_EQ(tournament_sort_key(parse(R"({"state": "checkin", "starts_at": 30.0})")), Key(1, 0));
  EXPECT_EQ(tournament_sort_key(parse(R"({"state": "checkin", "starts_at": "30"})")), Key(1, 0));
  // State names are case-sensitive, so Live gets rank 4 like an unknown state, and a value too
  // large for int64 counts as no start.
  EXPECT_EQ(tournament_sort_key(parse(R"({"state": "Live", "starts_at": 18446744073709551615})")), Key(4, 0));
  // Negating INT64_MIN does not fit in int64, so the second part clamps to INT64_MAX; a missing
  // state also gets rank 4.
  EXPECT_EQ(tournament_sort_key(parse(R"({"starts_at": -9223372036854775808})")), Key(4, INT64_MAX));
  // A value that is not an object gets the key (4, 0).
  EXPECT_EQ(tournament_sort_key(parse("7")), Key(4, 0));
}

TEST(FirstSeriesMatch, VisitsSeriesInOrderAndStopsAtTheFirstResult) {
  const std::vector<json::Value> raw = {parse(R"({"series": {"id": 1}})"), parse(R"({"id": 2})"),
                                        parse(R"({"series": [{"id": 3}, {"id": 4}, {"id": 5}]})"),
                                        parse(R"({"series": [{"id": 6}]})")};
  std::vector<int> seen;
  const auto found = first_series_match(raw, [&](const json::Value& s) -> std::optional<json::Value> {
    seen.push_back(s["id"].get<int>());
    if (s["id"].get<int>() >= 4) return s;
    return std::nullopt;
  });
  EXPECT_EQ(found, parse(R"({"id": 4})"));
  // The first element's series is a single object and the second has none, so only series inside
  // arrays are visited. The visit stops at id 4, so 5 and 6 are never seen.
  EXPECT_EQ(seen, (std::vector<int>{3, 4}));
  EXPECT_FALSE(first_series_match(raw, [](const json::Value&) { return std::optional<json::Value>(); }));
}

// ---- Series, entries, teams -----------------------------------------------------------------

TEST(ParseSeries, ReadsSidesPairsAndLiveBlock) {
  const Series s = parse_series(parse(
      R"({"id": 12, "round": 2, "slot": 12000, "a": 0, "b": -3, "best_of": 0, "wins": [3], "state": "done",
          "winner": "5", "note": "bye", "score": [], "live": {"game": 0, "score": "1-0", "phase": "veto"}})"));
  EXPECT_EQ(s.id, 12);
  EXPECT_EQ(s.round, 2);
  // Slot caps at 9999, a or b at 0 or below means no side, and best_of 0 is raised to 1.
  EXPECT_EQ(s.slot, 9999);
  EXPECT_EQ(s.a, std::nullopt);
  EXPECT_EQ(s.b, std::nullopt);
  EXPECT_EQ(s.best_of, 1);
  // A one-element wins array fills the missing side with 0, and winner is read from a digit
  // string.
  EXPECT_EQ(s.wins, ScorePair(3, 0));
  EXPECT_EQ(s.state, SeriesState::Done);
  EXPECT_EQ(s.winner, 5);
  EXPECT_EQ(s.note, "bye");
  EXPECT_EQ(s.score, ScorePair(0, 0));  // an empty array is still a score
  ASSERT_TRUE(s.live);
  // Game 0 is raised to 1, and a live score given as text reads as 0 to 0.
  EXPECT_EQ(s.live->game, 1);
  EXPECT_EQ(s.live->score, ScorePair(0, 0));
  EXPECT_EQ(s.live->phase, LivePhase::Veto);

  const Series t = parse_series(
      parse(R"({"a": "41", "wins": 2, "state": "Ready", "live": {"game": 12, "phase": "playing", "round": -1}})"));
  EXPECT_EQ(t.a, 41);
  // wins that is not an array still gives 0 to 0, while a missing score stays unset.
  EXPECT_EQ(t.wins, ScorePair(0, 0));
  EXPECT_EQ(t.score, std::nullopt);
  // Ready in capitals is not recognised and falls back to Waiting.
  EXPECT_EQ(t.state, SeriesState::Waiting);
  // The game is capped at 9 and a negative round is raised to 0.
  EXPECT_EQ(t.live->game, 9);
  EXPECT_EQ(t.live->round, 0);
  EXPECT_EQ(t.live->phase, LivePhase::Playing);

  // live must be an object, an empty one defaults to the Playing phase, and null reads as a
  // default Series.
  EXPECT_EQ(parse_series(parse(R"({"live": []})")).live, std::nullopt);
  EXPECT_EQ(parse_series(parse(R"({"live": {}})")).live->phase, LivePhase::Playing);
  EXPECT_EQ(parse_series(parse(R"({"live": {"phase": "warmup"}})")).live->phase, LivePhase::Warmup);
  EXPECT_EQ(parse_series(parse("null")), Series{});
}

TEST(ParseEntry, LabelsSeedsPlacesAndRoster) {
  json::Value roster = json::Value::array();
  for (int i = 1; i <= 20; ++i) roster.push_back(i == 2 ? json::Value{{"name", "no id"}} : json::Value{{"id", i}});
  json::Value entry{{"id", 5}, {"label", "   "}, {"seed", -1}, {"place", 12000}, {"roster", roster}};
  const auto read = parse_entry(entry);
  ASSERT_TRUE(read);
  // A label of spaces becomes "?", a negative seed is unset and place caps at 9999.
  EXPECT_EQ(read->label, "?");
  EXPECT_EQ(read->seed, std::nullopt);
  EXPECT_EQ(read->place, 9999);
  ASSERT_EQ(read->roster.size(), 15u);  // 16 read, one without an id, not replaced by the 17th
  EXPECT_EQ(read->roster.back().id, 16);

  // Without an id there is no entry at all.
  EXPECT_EQ(parse_entry(parse(R"({"seed": 3, "label": "x"})")), std::nullopt);
  const auto seeded = parse_entry(parse(R"({"id": 1, "seed": 12000, "status": "out", "checked_in": true})"));
  EXPECT_EQ(seeded->seed, 9999);
  EXPECT_EQ(seeded->status, "out");
  EXPECT_TRUE(seeded->checked_in);
}

TEST(ParseRosterAndTeamMembers, DropThoseWithoutAnId) {
  EXPECT_EQ(parse_roster_member(parse(R"({"id": 3, "name": "Vex", "sub": true})")),
            (RosterMember{.id = 3, .name = "Vex", .sub = true}));
  EXPECT_EQ(parse_roster_member(parse(R"({"id": "x"})")), std::nullopt);
  // The role is cut to 12 characters, giving "captain of t".
  EXPECT_EQ(parse_team_member(parse(R"({"id": 21, "name": "Haldor", "role": "captain of the ship"})")),
            (TeamMember{.id = 21, .name = "Haldor", .role = "captain of t"}));
  EXPECT_EQ(parse_team_member(parse(R"({"id": -1})")), std::nullopt);
}

TEST(ParseMyTeam, SeparatesNoTeamFromAnUnreadableAnswer) {
  // The result has two levels: an empty outer value means the answer could not be read, and an
  // empty inner value means the player has no team.
  const auto none = parse_my_team(parse(R"({"team": null})"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  for (const char* unreadable :
       {R"({})", R"({"team": {"name": "x"}})", R"({"team": "Nordic"})", R"({"team": []})", R"({"team": 4})", R"([])"}) {
    SCOPED_TRACE(unreadable);
    EXPECT_FALSE(parse_my_team(parse(unreadable)));
  }
  json::Value members = json::Value::array();
  for (int i = 1; i <= 70; ++i) members.push_back({{"id", i}, {"name", "P" + std::to_string(i)}});
  const auto team =
      parse_my_team(json::Value{{"team", {{"id", 4}, {"name", "Nordic"}, {"tag", "NRDNRDNRD"}, {"members", members}}}});
  ASSERT_TRUE(team && *team);
  EXPECT_EQ((*team)->id, 4);
  EXPECT_EQ((*team)->tag, "NRDNRDNR");
  EXPECT_EQ((*team)->members.size(), 64u);
}

TEST(ParseTournamentPage, ReadsEntriesRoundsAndBuildsTheBracket) {
  // Entries without an id are dropped and one without a label shows "?". The number 5 among the
  // series reads as a series of defaults.
  const auto page = parse_tournament_page(parse(
      R"({"id": 7, "rounds": 2, "entries_list": [{"id": 701, "label": "A"}, {"label": "no id"}, {"id": 702}],
          "bracket": [{"round": 1, "name": "Opening", "series": [{"slot": 0, "a": 701, "b": 702}, 5]}]})"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->entries.size(), 2u);
  EXPECT_EQ(page->entries[1].label, "?");
  ASSERT_EQ(page->rounds.size(), 1u);
  EXPECT_EQ(page->rounds[0].series.size(), 2u);  // an element that is not an object is a series of defaults
  // rounds is 2 while the bracket array has one round; the built bracket still has two rounds, the
  // second named Final.
  ASSERT_EQ(page->bracket.size(), 2u);
  EXPECT_EQ(page->bracket[0].name, "Opening");
  EXPECT_EQ(page->bracket[1].name, "Final");
  // Without an id the page is not read.
  EXPECT_FALSE(parse_tournament_page(parse(R"({"entries_list": []})")));
}

TEST(ParseBracketRounds, TakesTheFirstEightElementsWhateverTheirType) {
  json::Value bracket = json::Value::array();
  // The string still takes one of the eight places as a default round, so rounds 8 to 10 are never
  // read.
  bracket.push_back("not a round");
  for (int r = 1; r <= 10; ++r) bracket.push_back({{"round", r}, {"name", 5}});
  const auto rounds = parse_bracket_rounds(bracket);
  ASSERT_EQ(rounds.size(), 8u);
  EXPECT_EQ(rounds[0], BracketRound{});
  EXPECT_EQ(rounds[7].round, 7);
  // A numeric name reads as empty text, and an input that is not an array gives no rounds.
  EXPECT_EQ(rounds[7].name, "");
  EXPECT_TRUE(parse_bracket_rounds(parse("{}")).empty());
}

}  // namespace read_test
}  // namespace vantor::test
