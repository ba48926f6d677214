#pragma once

// The tournament dialogs' data: which dialog is open, and the roster editor's pick of starters
// and subs with the rules by which a press on a player moves them.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/tournaments/action.h"
#include "core/tournaments/records.h"

namespace vantor::ui::tournaments {

struct RosterPick {
  std::vector<std::int64_t> starters;  // in the order picked
  std::vector<std::int64_t> subs;
  std::int64_t tournament_id = 0;
  std::uint32_t size = 1;  // the exact number of starters needed, at least 1
  std::uint32_t max_subs = 0;
  TournamentAction action = TournamentAction::SignUp;  // SignUp or Roster
  bool operator==(const RosterPick&) const = default;
};

struct SignUpDialog {
  std::int64_t tournament_id = 0;
  bool operator==(const SignUpDialog&) const = default;
};
struct WithdrawDialog {
  std::int64_t tournament_id = 0;
  bool operator==(const WithdrawDialog&) const = default;
};
using TournamentDialog = std::variant<SignUpDialog, WithdrawDialog, RosterPick>;

[[nodiscard]] std::int64_t dialog_tournament(const TournamentDialog& dialog);

// The entry's roster when the player's team has an entry on the page, else a new team entry
// with the signed-in player (account above 0) as its only starter.
[[nodiscard]] RosterPick initial_roster_pick(const TournamentPage& page, std::int64_t account);
// Keeps only the team's members, in the order picked.
void prune_roster_pick(RosterPick& pick, std::span<const TeamMember> members);
// One press: starter → sub (while there is room) → off; an unpicked player becomes a starter,
// else a sub, while there is room.
void roster_pick_move(RosterPick& pick, std::int64_t player);

enum class RosterSlot : std::uint8_t { None = 0, Starter = 1, Sub = 2 };
[[nodiscard]] RosterSlot roster_slot_of(const RosterPick& pick, std::int64_t player);

}  // namespace vantor::ui::tournaments
