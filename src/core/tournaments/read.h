#pragma once

// Readers of the tournament service's answers (and of the preview's sample tournaments, which
// are built in the same shape). Reading is forgiving and never fails as a whole: texts come only
// from JSON strings and are cleaned and capped per field, flags are true only for JSON true,
// integers go through `json_int` and are clamped per field, and a record without a positive id
// is dropped from its list (it still counts toward the list's cap). Only an answer without its
// list, its tournament or its team object reads as nothing.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "core/tournaments/records.h"

namespace vantor {

// The launcher's lenient integer (util.h's `read_i64_value`) of a field that may be missing:
// 0 for a missing one.
[[nodiscard]] std::int64_t json_int(const json::Value* value);

// The defaults a mode code gives to what a tournament doesn't say: "duel" (1v1, single
// players), "wingman" (Duos, teams of 2), "competitive" (5v5, 5 and 2 subs); any other code is
// for teams of 5 with 2 subs and is its own label.
struct TournamentMode {
  std::string label;
  bool team = true;
  std::int32_t size = 5;
  std::int32_t subs = 2;
};
[[nodiscard]] TournamentMode tournament_mode(std::string_view code);

// No tournament when the value has no positive "id" (a value that is not an object included).
[[nodiscard]] std::optional<Tournament> parse_tournament(const json::Value& value);

// The list answer {"tournaments": [...]}: its first 100 elements in the service's order, those
// without a usable id skipped. Nothing when the answer is not an object or has no
// "tournaments" array.
[[nodiscard]] std::optional<std::vector<Tournament>> parse_tournament_list(const json::Value& answer);

// Never fails: a value that is not an object gives a series of defaults.
[[nodiscard]] Series parse_series(const json::Value& value);
[[nodiscard]] std::optional<RosterMember> parse_roster_member(const json::Value& value);
[[nodiscard]] std::optional<TeamMember> parse_team_member(const json::Value& value);
[[nodiscard]] std::optional<TournamentEntry> parse_entry(const json::Value& value);

// The "bracket" array as sent: its first 8 elements, each one round whatever its type.
[[nodiscard]] std::vector<BracketRound> parse_bracket_rounds(const json::Value& bracket);

// The tournament object of a detail answer with its entries, rounds and built bracket; nothing
// exactly when `parse_tournament` gives nothing for it.
[[nodiscard]] std::optional<TournamentPage> parse_tournament_page(const json::Value& value);

// The team answer {"team": ...}: a team, no team ("team" is null), or unreadable.
struct UnreadableTeam {
  bool operator==(const UnreadableTeam&) const = default;
};
[[nodiscard]] std::expected<std::optional<MyTeam>, UnreadableTeam> parse_my_team(const json::Value& answer);

// The order of the sample list, from a raw tournament: (state rank, start key). Live first,
// then check-in, sign-up, finished, all else; within a rank the later start first. Only a JSON
// integer counts as a start; anything else is 0.
[[nodiscard]] std::pair<std::int64_t, std::int64_t> tournament_sort_key(const json::Value& raw);

// Hands each raw series of each raw tournament's "series" array to `visit`, in order, and
// returns its first result.
[[nodiscard]] std::optional<json::Value> first_series_match(
    std::span<const json::Value> raw_tournaments,
    const std::function<std::optional<json::Value>(const json::Value& series)>& visit);

}  // namespace vantor
