#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantor {

// The four things a player does in a tournament. The numbers are fixed: they order the action
// paths and are kept in one byte where "none" is 255.
enum class TournamentAction : std::uint8_t { SignUp = 0, Roster = 1, Withdraw = 2, CheckIn = 3 };

// The players a team's sign-up or roster change names.
struct RosterChoice {
  std::vector<std::int64_t> players;
  std::vector<std::int64_t> subs;
  bool operator==(const RosterChoice&) const = default;
};

// The service's path for the action's POST: "/v1/tournaments/signup", "/v1/tournaments/roster",
// "/v1/tournaments/withdraw", "/v1/tournaments/checkin".
[[nodiscard]] constexpr std::string_view tournament_action_path(TournamentAction action) {
  switch (action) {
    case TournamentAction::SignUp:
      return "/v1/tournaments/signup";
    case TournamentAction::Roster:
      return "/v1/tournaments/roster";
    case TournamentAction::Withdraw:
      return "/v1/tournaments/withdraw";
    case TournamentAction::CheckIn:
      return "/v1/tournaments/checkin";
  }
  return "/v1/tournaments/signup";
}

}  // namespace vantor
