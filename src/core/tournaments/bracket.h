#pragma once

// The bracket that the pages draw, built from the rounds the service sent, and the small
// judgements made on a read tournament: region names, where the player stands, and how one
// side of a series is named.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/tournaments/records.h"

namespace vantor {

// The bracket: from the lowest round number sent, one round per number up to the announced
// count (or the highest sent), at most 8. Round r has max(1, width / 2^(r - first)) slots,
// where the width comes from the first round (its series count or largest slot + 1, at most
// 256); a series fills its own slot, a later one of the same slot replacing it, and one beyond
// the slots is appended while the round has fewer than 256. Rounds without a name sent get
// `round_name`. No rounds sent: no bracket.
[[nodiscard]] std::vector<BracketRound> build_bracket(std::span<const BracketRound> rounds, std::int32_t announced);

// The default name of a round followed by `rounds_after` rounds: "Final", "Semifinals",
// "Quarterfinals", "Round of 16" ... "Round of 512".
[[nodiscard]] std::string round_name(std::uint32_t rounds_after);

// "Europe" for "EU", "North America" for "NA", any other code as it is.
[[nodiscard]] std::string region_label(const Tournament& tournament);

// Where the signed-in player stands; nothing when the player has no entry, or none can be said.
[[nodiscard]] std::optional<EntryState> entry_state(const Tournament& tournament);

enum class SeriesSide : std::uint8_t { A, B };

// The entry's label of that side; "?" for an id the page has no entry for; "Bye" for an empty
// side of a series noted "bye"; "TBD" otherwise.
[[nodiscard]] std::string series_side_label(const TournamentPage& page, const Series& series, SeriesSide side);

}  // namespace vantor
