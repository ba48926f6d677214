#pragma once

// The preview's sample tournaments: a fixed set of tournaments with entries, rosters, brackets,
// results and the signed-in player's own block, and the player's team. Everything is built as
// raw JSON in the shape of the service's answers, so the preview reads and draws it through the
// same readers and views as a normal run. Every time in them is an offset from `now` (Unix
// seconds) as the caller gives it.
//
// The sample player is "Rook", account 1, owner of the team "[NRD] Nordic" (team id 4); the
// player's own team or the player is always the entry at position 0.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/tournaments/bracket.h"

namespace vantor {

// What a sample tournament is built from.
struct SampleSpec {
  std::string name;
  std::string mode;
  std::string state;
  std::string region;
  std::int64_t id = 0;
  std::int64_t start_offset = 0;  // seconds added to now
  std::int32_t max = 0;
  std::int32_t final_best_of = 1;
};

// One scripted series of a bracket sample. Every other series is resolved by the bracket rules.
struct SeriesOverride {
  enum class Kind : std::uint8_t { Done, Live, ReadyWithoutServer };
  std::int32_t round = 1;  // 1-based
  std::int32_t slot = 0;   // 0-based
  Kind kind = Kind::Done;
  SeriesSide winner = SeriesSide::A;  // Done
  // Live:
  std::int32_t live_round = 0;
  std::int32_t games_a = 0;
  std::int32_t games_b = 0;
  std::int32_t score_a = 0;
  std::int32_t score_b = 0;
  std::string phase;
};

// The eight sample tournaments in their fixed order: Friday Night Cup (7), Sunday 5v5 Open (10),
// Winter 5v5 Open (8), Duos Weekly (11), 1v1 Showdown (9), Autumn Cup (5), October 1v1 (4),
// Halloween Duos (3).
[[nodiscard]] std::vector<json::Value> sample_tournaments(std::int64_t now);

// A live bracket: 4 gives Sunday Showdown (20), 32 Winter Major (32), any other size Community
// Cup (16).
[[nodiscard]] json::Value sample_live_tournament(std::int64_t now, std::int32_t bracket_size);

// {"tournaments": [...]}: the raw tournaments in the order of `tournament_sort_key` (stable),
// each as its list copy.
[[nodiscard]] json::Value sample_list_answer(std::span<const json::Value> raw);
// A raw tournament as the list shows it: without entries and bracket, and without the player's
// block unless it is live, in check-in or in sign-up.
[[nodiscard]] json::Value sample_list_copy(const json::Value& raw);

// The player's team object; the preview reads {"team": it}.
[[nodiscard]] json::Value sample_my_team();

// The tournament object without entries or bracket.
[[nodiscard]] json::Value sample_tournament_base(const SampleSpec& spec, std::int64_t now);
// A tournament with seeded entries, a bracket resolved by `overrides`, results and the player's block.
[[nodiscard]] json::Value sample_tournament(const SampleSpec& spec, std::int64_t now, std::int32_t entry_count,
                                            std::span<const SeriesOverride> overrides);
// A tournament with entries and no bracket; `checked_in` gives each generated entry's count
// of checked-in players (0 beyond the list).
[[nodiscard]] json::Value sample_open_tournament(const SampleSpec& spec, std::int64_t now, std::int32_t entry_count,
                                                 bool with_own_team, std::span<const std::int32_t> checked_in);

// The entry at position `position` of tournament `tournament_id`.
[[nodiscard]] json::Value sample_entry(std::int64_t tournament_id, std::int32_t position, const std::string& mode,
                                       bool seeded, std::int32_t subs, std::int32_t checked_in);
// Roster members `first_member` to `last_member` (inclusive) of the entry at `position`.
[[nodiscard]] json::Value sample_roster(std::int32_t position, std::int32_t team_size, std::int32_t checked_in,
                                        std::int32_t first_member, std::int32_t last_member);

// The player's block.
struct SampleMe {
  bool entered = false;
  std::int64_t entry_id = 0;
  bool on_roster = false;
  bool checked_in = false;
  bool can_check_in = false;
  std::optional<std::string> why_not;
  bool manages = false;
  json::Value series;  // null for none
};
[[nodiscard]] json::Value sample_me(const SampleMe& me);

// The series when it isn't done and the player's entry plays in it.
[[nodiscard]] std::optional<json::Value> own_open_series(const json::Value& series, std::int64_t entry_id);

[[nodiscard]] bool sample_has_id(const json::Value& raw, std::int64_t id);

}  // namespace vantor
