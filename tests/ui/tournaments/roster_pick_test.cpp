// The roster editor's pick: where it starts, what a press does, and members that left.
#include "ui/tournaments/roster_pick.h"

#include <gtest/gtest.h>

namespace vantor::ui::tournaments {
namespace roster_pick_test {

using Ids = std::vector<std::int64_t>;

// Builds a pick for tournament 9 with the given size and sub limit. Starters and subs are ordered
// id lists, so every expectation compares exact sequences, not sets.
RosterPick pick_of(std::uint32_t size, std::uint32_t max_subs, Ids starters = {}, Ids subs = {}) {
  return {
      .starters = std::move(starters), .subs = std::move(subs), .tournament_id = 9, .size = size, .max_subs = max_subs};
}

// Each row applies one press to a copy of its pick. The rows fix the order of choices: a new id
// starts while there is room, else becomes a sub while subs have room, else nothing happens. A
// starter moves to the end of the subs if there is room, else goes off. A sub always goes off.
TEST(RosterPickMove, OnePressMovesOneStep) {
  const struct {
    const char* name;
    RosterPick before;
    std::int64_t press;
    Ids starters;
    Ids subs;
  } cases[] = {
      {"size 2: a new player starts", pick_of(2, 0, {1}), 2, {1, 2}, {}},
      {"size 2: full, a third does nothing", pick_of(2, 0, {1, 2}), 3, {1, 2}, {}},
      {"size 2: a starter goes off", pick_of(2, 0, {1, 2}), 1, {2}, {}},
      {"subs allowed: a starter becomes a sub", pick_of(5, 2, {1, 2}, {7}), 1, {2}, {7, 1}},
      {"subs full: a starter goes off", pick_of(5, 2, {1, 2}, {7, 8}), 1, {2}, {7, 8}},
      {"starters full: a new player is a sub", pick_of(5, 2, {1, 2, 3, 4, 5}), 6, {1, 2, 3, 4, 5}, {6}},
      {"a sub goes off", pick_of(5, 2, {1}, {7, 8}), 7, {1}, {8}},
      {"both full: nothing", pick_of(1, 1, {1}, {2}), 3, {1}, {2}},
  };
  // Copying the table's pick keeps the rows independent of one another.
  for (const auto& c : cases) {
    RosterPick pick = c.before;
    roster_pick_move(pick, c.press);
    EXPECT_EQ(pick.starters, c.starters) << c.name;
    EXPECT_EQ(pick.subs, c.subs) << c.name;
  }
  // Around the cycle: starter, sub, off.
  RosterPick pick = pick_of(5, 2);
  // Size 5 with two sub places: four presses on id 4 walk it starter, sub, off and back to
  // starter, so the cycle repeats instead of stopping at off.
  const RosterSlot expected[] = {RosterSlot::Starter, RosterSlot::Sub, RosterSlot::None, RosterSlot::Starter};
  for (RosterSlot slot : expected) {
    roster_pick_move(pick, 4);
    EXPECT_EQ(roster_slot_of(pick, 4), slot);
  }
}

TEST(InitialRosterPick, TheEntrysRosterOrTheSignedInPlayerAlone) {
  TournamentPage page;
  page.tournament.id = 8;
  page.tournament.size = 5;
  page.tournament.subs = 2;
  TournamentEntry entry{.id = 4};
  // Id 15 is inserted at position 1 with the sub flag, yet the expected pick still lists 11 to 14
  // as starters and 15 as the sub. The split follows the flag, not the roster position.
  for (std::int64_t id : {11, 12, 13, 14}) entry.roster.push_back(RosterMember{.id = id});
  entry.roster.insert(entry.roster.begin() + 1, RosterMember{.id = 15, .sub = true});
  page.entries = {entry};

  // The entry id matches entry 4, so that entry's roster is loaded with the Roster action. The
  // player id 1 passed in plays no part.
  page.tournament.me = TournamentMe{.entry_id = 4};
  RosterPick pick = initial_roster_pick(page, 1);
  EXPECT_EQ(pick, (RosterPick{.starters = {11, 12, 13, 14},
                              .subs = {15},
                              .tournament_id = 8,
                              .size = 5,
                              .max_subs = 2,
                              .action = TournamentAction::Roster}));

  // With an entry id matching no entry, the pick falls back to the given player alone as a
  // starter, and the action becomes SignUp.
  page.tournament.me = TournamentMe{.entry_id = 99};  // not among the entries
  EXPECT_EQ(initial_roster_pick(page, 1).starters, Ids{1});
  EXPECT_EQ(initial_roster_pick(page, 1).action, TournamentAction::SignUp);
  page.tournament.me.reset();
  // With no me, player id 0 gives no starter, and a tournament size of 0 still yields a pick of
  // size 1.
  page.tournament.size = 0;
  pick = initial_roster_pick(page, 0);
  EXPECT_TRUE(pick.starters.empty());
  EXPECT_EQ(pick.size, 1u);
}

// The pick keeps its own order (1 before 3), not the members' order (5, 3, 1). An empty member
// list empties both lists.
TEST(PruneRosterPick, KeepsOnlyMembersInTheirOrder) {
  RosterPick pick = pick_of(5, 2, {1, 2, 3}, {4, 5});
  const std::vector<TeamMember> members = {{.id = 5}, {.id = 3}, {.id = 1}};
  prune_roster_pick(pick, members);
  EXPECT_EQ(pick.starters, (Ids{1, 3}));
  EXPECT_EQ(pick.subs, Ids{5});
  prune_roster_pick(pick, {});
  EXPECT_TRUE(pick.starters.empty());
  EXPECT_TRUE(pick.subs.empty());
}

}  // namespace roster_pick_test
}  // namespace vantor::ui::tournaments
