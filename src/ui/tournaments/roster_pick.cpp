/*
 * Builds and edits the roster editor's pick of starters and subs. initial_roster_pick starts the
 * pick from the player's existing entry on the page, or as a new sign-up. prune_roster_pick then
 * drops ids that are not team members. roster_pick_move changes one player per press while keeping
 * starters within size and subs within max_subs, and roster_slot_of reads back where a player
 * sits.
 */
#include "ui/tournaments/roster_pick.h"

#include <algorithm>

namespace vantor::ui::tournaments {

std::int64_t dialog_tournament(const TournamentDialog& dialog) {
  return std::visit([](const auto& d) { return d.tournament_id; }, dialog);
}

RosterPick initial_roster_pick(const TournamentPage& page, std::int64_t account) {
  const Tournament& t = page.tournament;
  RosterPick pick;
  pick.tournament_id = t.id;
  // A size of 0 or below becomes 1, so at least one starter can always be picked; negative subs
  // become 0, which turns the sub list off.
  pick.size = static_cast<std::uint32_t>(std::max(t.size, 1));
  pick.max_subs = static_cast<std::uint32_t>(std::max(t.subs, 0));
  if (t.me && t.me->entry_id) {
    const auto it = std::ranges::find(page.entries, *t.me->entry_id, &TournamentEntry::id);
    if (it != page.entries.end()) {
      pick.action = TournamentAction::Roster;
      // The roster's own order is kept, split by the sub flag, so a reopened editor shows the
      // starters in their stored order.
      for (const RosterMember& m : it->roster) (m.sub ? pick.subs : pick.starters).push_back(m.id);
      return pick;
    }
  }
  pick.action = TournamentAction::SignUp;
  if (account > 0) pick.starters.push_back(account);
  return pick;
}

void prune_roster_pick(RosterPick& pick, std::span<const TeamMember> members) {
  const auto not_member = [&](std::int64_t id) {
    return std::ranges::find(members, id, &TeamMember::id) == members.end();
  };
  std::erase_if(pick.starters, not_member);
  std::erase_if(pick.subs, not_member);
}

void roster_pick_move(RosterPick& pick, std::int64_t player) {
  if (const auto it = std::ranges::find(pick.starters, player); it != pick.starters.end()) {
    pick.starters.erase(it);
    // A starter taken off while the subs are full leaves the pick entirely instead of becoming a
    // sub.
    if (pick.subs.size() < pick.max_subs) pick.subs.push_back(player);
    return;
  }
  if (const auto it = std::ranges::find(pick.subs, player); it != pick.subs.end()) {
    pick.subs.erase(it);
    return;
  }
  if (pick.starters.size() < pick.size) {
    pick.starters.push_back(player);
  } else if (pick.subs.size() < pick.max_subs) {
    pick.subs.push_back(player);
  }
}

RosterSlot roster_slot_of(const RosterPick& pick, std::int64_t player) {
  if (std::ranges::find(pick.starters, player) != pick.starters.end()) return RosterSlot::Starter;
  if (std::ranges::find(pick.subs, player) != pick.subs.end()) return RosterSlot::Sub;
  return RosterSlot::None;
}

}  // namespace vantor::ui::tournaments
