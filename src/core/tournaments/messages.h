#pragma once

// The player's sentences for tournament refusals and failed refreshes. Every input has a text;
// a code the launcher doesn't know still reaches the player inside a general sentence.

#include <optional>
#include <string>
#include <string_view>

#include "core/service/api.h"
#include "core/tournaments/records.h"

namespace vantor {

// The notice after a refused or failed action. `tournament` is the one acted on when its page
// is at hand; without it a team tournament of size 0 and no labels stands in.
[[nodiscard]] std::string tournament_error_message(const ApiError& error, TournamentAction action,
                                                   const std::optional<Tournament>& tournament);

// Why the player may not sign up, from the tournament's why_not code.
[[nodiscard]] std::string signup_eligibility_message(std::string_view code, const Tournament& tournament);

// The short line beside a list or page whose refresh failed (no full stop).
[[nodiscard]] std::string tournament_server_status_text(const ApiError& error);

// The notice of an action that went through; `team` tells whether the tournament is for teams
// (assumed when its page isn't at hand).
[[nodiscard]] std::string tournament_action_success_text(TournamentAction action, bool team);

// Why the player's team couldn't be listed.
[[nodiscard]] std::string team_fetch_error_text(const ApiError& error);

// "One of the players": stands in for a player's name the service didn't give.
[[nodiscard]] std::string one_of_the_players();

}  // namespace vantor
