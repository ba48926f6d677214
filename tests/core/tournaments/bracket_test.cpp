/*
 * Tests how a tournament bracket is laid out from the rounds the server sent, the default round
 * names, how a player's entry is classified and how series sides are labelled. The helpers at and
 * sent build input rounds, and shape reduces a built bracket to round number, name and the series
 * id per slot, so expected brackets fit on a line. Parameterised cases print and name themselves
 * by their name field.
 */
#include "core/tournaments/bracket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantor::test {
namespace bracket_test {

Series at(std::int32_t round, std::int32_t slot, std::int64_t id = 0) {
  return Series{.id = id, .round = round, .slot = slot};
}

// Series are moved into the round's slot list in the order given, so later duplicates come after
// earlier ones.
BracketRound sent(std::int32_t round, std::vector<Series> series, std::string name = "") {
  BracketRound r{.round = round, .name = std::move(name)};
  for (auto& s : series) r.series.emplace_back(std::move(s));
  return r;
}

// What a built round looks like: its number, name and, per slot, the id of the series in it
// (-1 for an empty slot).
struct Shape {
  std::int32_t round;
  std::string name;
  std::vector<std::int64_t> slots;
  bool operator==(const Shape&) const = default;
};
void PrintTo(const Shape& s, std::ostream* out) {
  *out << "{" << s.round << ", " << s.name << ", [";
  for (auto id : s.slots) *out << id << " ";
  *out << "]}";
}

std::vector<Shape> shape(const std::vector<BracketRound>& bracket) {
  std::vector<Shape> out;
  for (const auto& r : bracket) {
    Shape s{.round = r.round, .name = r.name};
    // An empty slot shows as -1, which no test series uses as an id.
    for (const auto& slot : r.series) s.slots.push_back(slot ? slot->id : -1);
    out.push_back(std::move(s));
  }
  return out;
}

struct BracketCase {
  const char* name;
  std::vector<BracketRound> rounds;
  // Rounds the tournament announces; the built bracket covers at least this many rounds after the
  // first one sent.
  std::int32_t announced;
  std::vector<Shape> expected;
};
void PrintTo(const BracketCase& c, std::ostream* out) {
  *out << c.name;
}

class BuildBracket : public ::testing::TestWithParam<BracketCase> {};

TEST_P(BuildBracket, PlacesEachSeriesInItsSlot) {
  EXPECT_EQ(shape(build_bracket(GetParam().rounds, GetParam().announced)), GetParam().expected);
}

std::vector<Series> opening_of_ten() {
  std::vector<Series> s;
  for (int i = 0; i < 10; ++i) s.push_back(at(1, i, 100 + i));
  return s;
}

// The cases show that the first round's width is the larger of its series count and its highest
// slot plus one, that each later round halves the width, that a name not sent comes from the
// distance to the last round, that an empty round between sent rounds is filled, that a later
// series in the same slot replaces an earlier one, that a repeated round number is ignored, and
// that a bracket holds at most eight rounds counted from the first one sent.
const BracketCase kBracketCases[] = {
    {"nothing_sent_no_bracket", {}, 3, {}},
    {"four_two_one_with_default_names",
     {sent(1, {at(1, 0, 10), at(1, 1, 11), at(1, 2, 12), at(1, 3, 13)}), sent(2, {at(2, 1, 21)})},
     3,
     {{1, "Quarterfinals", {10, 11, 12, 13}}, {2, "Semifinals", {-1, 21}}, {3, "Final", {-1}}}},
    {"announced_zero_fills_the_gap_between_rounds_sent",
     {sent(2, {at(2, 0, 20), at(2, 1, 21)}), sent(4, {at(4, 0, 40)})},
     0,
     {{2, "Quarterfinals", {20, 21}}, {3, "Semifinals", {-1}}, {4, "Final", {40}}}},
    {"width_from_the_largest_slot",
     {sent(1, {at(1, 0, 10), at(1, 5, 15)}), sent(2, {at(2, 2, 22)})},
     3,
     {{1, "Quarterfinals", {10, -1, -1, -1, -1, 15}}, {2, "Semifinals", {-1, -1, 22}}, {3, "Final", {-1}}}},
    {"opening_without_series_gives_width_one_and_appends",
     {sent(1, {}), sent(2, {at(2, 0, 20), at(2, 3, 23)})},
     0,
     {{1, "Semifinals", {-1}}, {2, "Final", {20, 23}}}},
    {"later_series_of_a_slot_wins", {sent(1, {at(1, 0, 10), at(1, 0, 11)})}, 1, {{1, "Final", {11, -1}}}},
    {"names_sent_are_kept_and_later_rounds_of_a_number_ignored",
     {sent(1, {at(1, 0, 10)}, "Opening"), sent(1, {at(1, 0, 99)}, "Dup")},
     2,
     {{1, "Opening", {10}}, {2, "Final", {-1}}}},
    {"at_most_eight_rounds_from_the_first_sent",
     {sent(1, {at(1, 0, 10)}), sent(12, {at(12, 0, 120)})},
     0,
     {{1, "Round of 256", {10}},
      {2, "Round of 128", {-1}},
      {3, "Round of 64", {-1}},
      {4, "Round of 32", {-1}},
      {5, "Round of 16", {-1}},
      {6, "Quarterfinals", {-1}},
      {7, "Semifinals", {-1}},
      {8, "Final", {-1}}}},
    {"announced_rounds_come_after_never_before",
     {sent(3, {at(3, 0, 30), at(3, 1, 31)})},
     8,
     {{3, "Round of 256", {30, 31}},
      {4, "Round of 128", {-1}},
      {5, "Round of 64", {-1}},
      {6, "Round of 32", {-1}},
      {7, "Round of 16", {-1}},
      {8, "Quarterfinals", {-1}},
      {9, "Semifinals", {-1}},
      {10, "Final", {-1}}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BuildBracket, ::testing::ValuesIn(kBracketCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuildBracket, SlotsHalveFromTheWidthAndStopAt256) {
  // Ten series in the opening round: 10, 5, 2, 1 slots.
  const auto bracket = build_bracket(std::vector{sent(1, opening_of_ten())}, 4);
  ASSERT_EQ(bracket.size(), 4u);
  EXPECT_EQ(bracket[0].series.size(), 10u);
  EXPECT_EQ(bracket[1].series.size(), 5u);
  EXPECT_EQ(bracket[2].series.size(), 2u);
  EXPECT_EQ(bracket[3].series.size(), 1u);

  // A series far out widens the round to at most 256 slots; one appended beyond that is dropped.
  std::vector<Series> far;
  far.push_back(at(1, 9999, 1));
  for (int i = 0; i < 10; ++i) far.push_back(at(1, 300 + i, 2 + i));
  const auto wide = build_bracket(std::vector{sent(1, far)}, 1);
  ASSERT_EQ(wide[0].series.size(), 256u);
  // The 256th slot is left empty.
  EXPECT_FALSE(wide[0].series[255]);
}

TEST(RoundName, DefaultNames) {
  // The argument counts rounds back from the final; 8 and anything larger, up to 4000000000, all
  // give Round of 512.
  EXPECT_EQ(round_name(0), "Final");
  EXPECT_EQ(round_name(1), "Semifinals");
  EXPECT_EQ(round_name(2), "Quarterfinals");
  EXPECT_EQ(round_name(3), "Round of 16");
  EXPECT_EQ(round_name(7), "Round of 256");
  EXPECT_EQ(round_name(8), "Round of 512");
  EXPECT_EQ(round_name(4000000000U), "Round of 512");
}

struct EntryStateCase {
  const char* name;
  Tournament tournament;
  std::optional<EntryState> expected;
};
void PrintTo(const EntryStateCase& c, std::ostream* out) {
  *out << c.name;
}

class EntryStateOf : public ::testing::TestWithParam<EntryStateCase> {};

TEST_P(EntryStateOf, ClassifiesThePlayersEntry) {
  EXPECT_EQ(entry_state(GetParam().tournament), GetParam().expected);
}

Tournament with_me(TournamentState state, bool team, TournamentMe me) {
  return Tournament{.team = team, .state = state, .me = std::move(me)};
}

// A status string wins over the tournament state and must match exactly ("In" is unknown); with no
// status, Finished and Cancelled give no state, and a live entry is In with a series, otherwise
// Out for a team or a checked-in single player and NoCheckIn for a single player not checked in.
const EntryStateCase kEntryStateCases[] = {
    {"no_me_block", Tournament{.state = TournamentState::Live}, std::nullopt},
    {"no_entry", with_me(TournamentState::Live, false, {.status = "in"}), std::nullopt},
    {"status_in", with_me(TournamentState::Finished, true, {.entry_id = 1, .status = "in"}), EntryState::In},
    {"status_out", with_me(TournamentState::SignUp, true, {.entry_id = 1, .status = "out"}), EntryState::Out},
    {"status_no_checkin", with_me(TournamentState::Live, true, {.entry_id = 1, .status = "no_checkin"}),
     EntryState::NoCheckIn},
    {"status_winner", with_me(TournamentState::Finished, true, {.entry_id = 1, .status = "winner"}),
     EntryState::Winner},
    {"unknown_status", with_me(TournamentState::Live, true, {.entry_id = 1, .status = "In"}), std::nullopt},
    {"finished_without_status", with_me(TournamentState::Finished, true, {.entry_id = 1}), std::nullopt},
    {"cancelled_without_status", with_me(TournamentState::Cancelled, true, {.entry_id = 1}), std::nullopt},
    {"live_single_not_checked_in_no_series", with_me(TournamentState::Live, false, {.entry_id = 1}),
     EntryState::NoCheckIn},
    {"live_team_no_series", with_me(TournamentState::Live, true, {.entry_id = 1}), EntryState::Out},
    {"live_single_checked_in_no_series", with_me(TournamentState::Live, false, {.entry_id = 1, .checked_in = true}),
     EntryState::Out},
    {"live_with_series", with_me(TournamentState::Live, false, {.entry_id = 1, .series = Series{}}), EntryState::In},
    {"check_in_without_status", with_me(TournamentState::CheckIn, false, {.entry_id = 1}), EntryState::In},
    {"other_state_without_status", with_me(TournamentState::Other, false, {.entry_id = 1}), EntryState::In},
};

INSTANTIATE_TEST_SUITE_P(Cases, EntryStateOf, ::testing::ValuesIn(kEntryStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SeriesSideLabel, NamesEntriesByesAndUnknownSides) {
  TournamentPage page;
  page.entries.push_back(TournamentEntry{.id = 5, .label = "[NRD] Nordic"});
  // A missing side B with the note bye reads Bye, an id with no matching entry reads ?, and an
  // empty side A reads TBD even when the note says Bye.
  const Series bye{.a = 5, .note = "bye"};
  EXPECT_EQ(series_side_label(page, bye, SeriesSide::A), "[NRD] Nordic");
  EXPECT_EQ(series_side_label(page, bye, SeriesSide::B), "Bye");
  const Series unknown{.a = 5, .b = 9, .note = "bye"};
  EXPECT_EQ(series_side_label(page, unknown, SeriesSide::B), "?");
  const Series open{.note = "Bye"};
  EXPECT_EQ(series_side_label(page, open, SeriesSide::A), "TBD");
}

}  // namespace bracket_test
}  // namespace vantor::test
