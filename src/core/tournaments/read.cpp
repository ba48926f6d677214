/*
 * Turns the tournament service's JSON answers into the plain records of records.h. A small set of
 * field helpers does all the reading: integers go through `json_int` and a clamp, ids are kept
 * only when positive, texts come only from JSON strings and are cleaned to a cap per field, flags
 * come only from JSON booleans, and arrays are read through `capped_list`. The record readers
 * build on these helpers. `parse_tournament_page` adds the entries and rounds to a tournament and
 * hands the rounds to `build_bracket`. `tournament_sort_key` and `first_series_match` work on raw
 * JSON instead of records.
 */
#include "core/tournaments/read.h"

#include <algorithm>
#include <limits>

#include "base/service_fields.h"
#include "core/tournaments/bracket.h"

namespace vantor {

namespace {

// Caps on how many array elements are read; elements past the cap are never looked at.
constexpr std::size_t kMaxTournaments = 100;
constexpr std::size_t kMaxRoster = 16;
constexpr std::size_t kMaxTeamMembers = 64;
constexpr std::size_t kMaxEntries = 512;
constexpr std::size_t kMaxRoundsSent = 8;
constexpr std::size_t kMaxSeriesPerRound = 256;

std::int64_t int_of(const json::Value& object, std::string_view key) {
  return json_int(find_field(object, key));
}

// `json_int` limited to lo..hi. Every range the readers use starts at 0 or 1, so "a value
// below 1 becomes 0" and "0 or below becomes 1" are both this clamp.
std::int32_t clamped(const json::Value& object, std::string_view key, std::int32_t lo, std::int32_t hi) {
  // A missing field reads as 0 and so clamps to lo: a missing "best_of" becomes 1, and 12 becomes
  // 9.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(int_of(object, key), lo, hi));
}

std::optional<std::int64_t> positive_id(const json::Value& object, std::string_view key) {
  const std::int64_t id = int_of(object, key);
  // Zero, negative and missing all mean no id.
  if (id < 1) return std::nullopt;
  return id;
}

std::string text_of(const json::Value& object, std::string_view key, std::size_t cap) {
  const json::Value* v = find_field(object, key);
  if (v == nullptr || !v->is_string()) return {};
  // The cap is handed to clean_server_text; a non-string value, such as a number, gives an empty
  // text.
  return clean_server_text(v->get_ref<const std::string&>(), cap);
}

bool flag_of(const json::Value& object, std::string_view key) {
  const json::Value* v = find_field(object, key);
  // Only JSON true counts: the string "true" and the number 1 both read as false.
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

std::optional<bool> optional_flag_of(const json::Value& object, std::string_view key) {
  const json::Value* v = find_field(object, key);
  // A missing or non-boolean field is kept apart from false here, so a caller can fall back on its
  // own default.
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// The exact text of a string field, uncleaned: for comparing codes.
std::string_view raw_text_of(const json::Value& object, std::string_view key) {
  const json::Value* v = find_field(object, key);
  if (v == nullptr || !v->is_string()) return {};
  // The view points into the string inside `object`, so it must not outlive that JSON value.
  return v->get_ref<const std::string&>();
}

ScorePair pair_of(const json::Value& array) {
  const auto element = [&](std::size_t i) -> std::int32_t {
    // Missing elements read as 0: [3] gives {3, 0}.
    if (i >= array.size()) return 0;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(json_int(&array[i]), 0, 9999));
  };
  return {element(0), element(1)};
}

// Reads the first `cap` elements of an array field through `read`, keeping those it gives.
template <class T, class Read>
std::vector<T> capped_list(const json::Value& object, std::string_view key, std::size_t cap, Read read) {
  std::vector<T> out;
  const json::Value* array = find_field(object, key);
  if (array == nullptr || !array->is_array()) return out;
  // The cap counts elements read, not elements kept: of 120 elements only the first 100 are read,
  // even if some of them are dropped.
  const std::size_t n = std::min(array->size(), cap);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // When `read` gives nothing, that element is dropped and the loop goes on.
    if (auto item = read((*array)[i])) out.push_back(std::move(*item));
  }
  return out;
}

TournamentState state_of(std::string_view text) {
  // The raw text is compared, so only these exact lower-case words match; anything else is Other.
  if (text == "signup") return TournamentState::SignUp;
  if (text == "checkin") return TournamentState::CheckIn;
  if (text == "live") return TournamentState::Live;
  if (text == "finished") return TournamentState::Finished;
  if (text == "cancelled") return TournamentState::Cancelled;
  return TournamentState::Other;
}

TournamentMe parse_me(const json::Value& object) {
  TournamentMe me;
  me.entry_id = positive_id(object, "entry_id");
  me.on_roster = flag_of(object, "on_roster");
  me.checked_in = flag_of(object, "checked_in");
  me.can_check_in = flag_of(object, "can_check_in");
  me.can_sign_up = flag_of(object, "can_sign_up");
  me.why_not = text_of(object, "why_not", 48);
  me.manages = flag_of(object, "manages");
  // The player's series is read only from an object; any other value leaves it empty.
  if (const json::Value* series = find_field(object, "series"); series != nullptr && series->is_object()) {
    me.series = parse_series(*series);
  }
  me.status = text_of(object, "status", 16);
  return me;
}

SeriesLive parse_live(const json::Value& object) {
  SeriesLive live;
  live.match_id = text_of(object, "match_id", 40);
  // A missing game number clamps up to 1.
  live.game = clamped(object, "game", 1, 9);
  live.map = text_of(object, "map", 40);
  if (const json::Value* score = find_field(object, "score"); score != nullptr && score->is_array()) {
    live.score = pair_of(*score);
  }
  live.round = clamped(object, "round", 0, 9999);
  const std::string_view phase = raw_text_of(object, "phase");
  // Anything other than "veto" or "warmup", a missing phase included, is Playing.
  live.phase = phase == "veto" ? LivePhase::Veto : phase == "warmup" ? LivePhase::Warmup : LivePhase::Playing;
  return live;
}

}  // namespace

std::int64_t json_int(const json::Value* value) {
  // A null pointer (a missing field) gives 0; any other value goes to read_i64_value.
  return value == nullptr ? 0 : read_i64_value(*value);
}

TournamentMode tournament_mode(std::string_view code) {
  if (code == "duel") return {.label = "1v1", .team = false, .size = 1, .subs = 0};
  if (code == "wingman") return {.label = "Duos", .team = true, .size = 2, .subs = 0};
  if (code == "competitive") return {.label = "5v5", .team = true, .size = 5, .subs = 2};
  // An unknown code becomes its own label, with no cap applied here.
  return {.label = std::string(code), .team = true, .size = 5, .subs = 2};
}

std::optional<Tournament> parse_tournament(const json::Value& value) {
  const auto id = positive_id(value, "id");
  if (!id) return std::nullopt;

  Tournament t;
  t.id = *id;
  t.mode = text_of(value, "mode", 24);
  // The mode's defaults fill in the label, team, size and subs when the tournament doesn't give
  // them.
  TournamentMode mode = tournament_mode(t.mode);
  t.mode_label = text_of(value, "mode_label", 12);
  // This fallback label is the mode's, so for an unknown mode it is the cleaned mode code of up to
  // 24 characters, not 12.
  if (t.mode_label.empty()) t.mode_label = std::move(mode.label);
  t.name = text_of(value, "name", 64);
  t.team = optional_flag_of(value, "team").value_or(mode.team);
  const json::Value* size = find_field(value, "size");
  // Only a JSON number replaces the mode's size, clamped to 1..16, so 0 reads as 1; a string "3"
  // keeps the default.
  t.size = size != nullptr && size->is_number() ? clamped(value, "size", 1, 16) : mode.size;
  const json::Value* subs = find_field(value, "subs");
  t.subs = subs != nullptr && subs->is_number() ? clamped(value, "subs", 0, 16) : mode.subs;
  t.state = state_of(raw_text_of(value, "state"));
  // The cleaned text is kept only when the state is Other.
  if (t.state == TournamentState::Other) t.other_state = text_of(value, "state", 24);
  t.region = text_of(value, "region", 8);
  t.starts_at = int_of(value, "starts_at");
  t.checkin_at = int_of(value, "checkin_at");
  t.signup_closes_at = int_of(value, "signup_closes_at");
  t.max = clamped(value, "max", 0, 9999);
  t.entries = clamped(value, "entries", 0, 9999);
  t.final_best_of = clamped(value, "final_best_of", 1, 9);
  t.link = text_of(value, "link", 255);
  t.rounds = clamped(value, "rounds", 0, 8);
  t.note = text_of(value, "note", 32);
  // The winner's text comes from a "label" string inside the value; a winner with no string
  // "label" leaves the text empty.
  if (const json::Value* winner = find_field(value, "winner"); winner != nullptr)
    t.winner = text_of(*winner, "label", 80);
  t.signup_open = optional_flag_of(value, "signup_open");
  // A "me" that is not an object leaves `me` empty rather than filled with false flags.
  if (const json::Value* me = find_field(value, "me"); me != nullptr && me->is_object()) t.me = parse_me(*me);
  return t;
}

std::optional<std::vector<Tournament>> parse_tournament_list(const json::Value& answer) {
  const json::Value* list = find_field(answer, "tournaments");
  // This check is needed because `capped_list` would turn a missing list into an empty one: a
  // missing list gives nothing, while an empty array gives an empty list.
  if (list == nullptr || !list->is_array()) return std::nullopt;
  return capped_list<Tournament>(answer, "tournaments", kMaxTournaments, parse_tournament);
}

Series parse_series(const json::Value& value) {
  Series s;
  // The id is taken as sent; unlike the sides, it is not required to be positive.
  s.id = int_of(value, "id");
  s.round = clamped(value, "round", 0, 9999);
  s.slot = clamped(value, "slot", 0, 9999);
  s.a = positive_id(value, "a");
  s.b = positive_id(value, "b");
  s.best_of = clamped(value, "best_of", 1, 9);
  if (const json::Value* wins = find_field(value, "wins"); wins != nullptr && wins->is_array()) s.wins = pair_of(*wins);
  const std::string_view state = raw_text_of(value, "state");
  // Any state other than these three, a missing one included, is Waiting.
  s.state = state == "ready"  ? SeriesState::Ready
            : state == "live" ? SeriesState::Live
            : state == "done" ? SeriesState::Done
                              : SeriesState::Waiting;
  s.winner = positive_id(value, "winner");
  s.note = text_of(value, "note", 32);
  // Score and live are read only when they have the expected JSON types; anything else leaves them
  // empty.
  if (const json::Value* score = find_field(value, "score"); score != nullptr && score->is_array()) {
    s.score = pair_of(*score);
  }
  if (const json::Value* live = find_field(value, "live"); live != nullptr && live->is_object())
    s.live = parse_live(*live);
  return s;
}

std::optional<RosterMember> parse_roster_member(const json::Value& value) {
  const auto id = positive_id(value, "id");
  if (!id) return std::nullopt;
  return RosterMember{.id = *id,
                      .name = text_of(value, "name", 40),
                      .sub = flag_of(value, "sub"),
                      .checked_in = flag_of(value, "checked_in")};
}

std::optional<TeamMember> parse_team_member(const json::Value& value) {
  const auto id = positive_id(value, "id");
  if (!id) return std::nullopt;
  return TeamMember{.id = *id, .name = text_of(value, "name", 40), .role = text_of(value, "role", 12)};
}

std::optional<TournamentEntry> parse_entry(const json::Value& value) {
  TournamentEntry entry;
  entry.roster = capped_list<RosterMember>(value, "roster", kMaxRoster, parse_roster_member);
  const auto id = positive_id(value, "id");
  // The roster is read first, but an entry without a positive id is dropped together with it.
  if (!id) return std::nullopt;
  entry.id = *id;
  // A seed of 0 or below leaves the seed empty; a seed above 9999 is held at 9999.
  if (const std::int64_t seed = int_of(value, "seed"); seed > 0) {
    entry.seed = static_cast<std::int32_t>(std::min<std::int64_t>(seed, 9999));
  }
  entry.status = text_of(value, "status", 16);
  if (const std::int64_t place = int_of(value, "place"); place > 0) {
    entry.place = static_cast<std::int32_t>(std::min<std::int64_t>(place, 9999));
  }
  entry.label = text_of(value, "label", 80);
  if (entry.label.empty()) entry.label = std::string("?");  // not `= "?"`: g++ 12 warns falsely on it
  entry.checked_in = flag_of(value, "checked_in");
  return entry;
}

std::vector<BracketRound> parse_bracket_rounds(const json::Value& bracket) {
  std::vector<BracketRound> rounds;
  if (!bracket.is_array()) return rounds;
  // Each element becomes a round whatever its type; a non-object gives round 0 and no name. At
  // most 8 rounds are read, with at most 256 series each.
  const std::size_t n = std::min(bracket.size(), kMaxRoundsSent);
  rounds.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const json::Value& element = bracket[i];
    BracketRound round{.round = clamped(element, "round", 0, 9999), .name = text_of(element, "name", 32)};
    if (const json::Value* series = find_field(element, "series"); series != nullptr && series->is_array()) {
      const std::size_t count = std::min(series->size(), kMaxSeriesPerRound);
      round.series.reserve(count);
      // Series are never dropped, since parse_series always gives one.
      for (std::size_t j = 0; j < count; ++j) round.series.emplace_back(parse_series((*series)[j]));
    }
    rounds.push_back(std::move(round));
  }
  return rounds;
}

std::optional<TournamentPage> parse_tournament_page(const json::Value& value) {
  auto tournament = parse_tournament(value);
  if (!tournament) return std::nullopt;
  TournamentPage page{.tournament = std::move(*tournament)};
  page.entries = capped_list<TournamentEntry>(value, "entries_list", kMaxEntries, parse_entry);
  // A "bracket" that isn't an array gives no rounds.
  if (const json::Value* bracket = find_field(value, "bracket"); bracket != nullptr) {
    page.rounds = parse_bracket_rounds(*bracket);
  }
  // Built from the rounds as sent and the announced round count, once both have been read.
  page.bracket = build_bracket(page.rounds, page.tournament.rounds);
  return page;
}

std::expected<std::optional<MyTeam>, UnreadableTeam> parse_my_team(const json::Value& answer) {
  const json::Value* team = find_field(answer, "team");
  // A missing "team" is unreadable, while a null one means the player has no team.
  if (team == nullptr) return std::unexpected(UnreadableTeam{});
  if (team->is_null()) return std::optional<MyTeam>();
  if (!team->is_object()) return std::unexpected(UnreadableTeam{});
  MyTeam my;
  my.members = capped_list<TeamMember>(*team, "members", kMaxTeamMembers, parse_team_member);
  const auto id = positive_id(*team, "id");
  // The members are read before the id, but a team without a positive id is unreadable as a whole.
  if (!id) return std::unexpected(UnreadableTeam{});
  my.id = *id;
  my.name = text_of(*team, "name", 40);
  my.tag = text_of(*team, "tag", 8);
  return std::optional<MyTeam>(std::move(my));
}

std::pair<std::int64_t, std::int64_t> tournament_sort_key(const json::Value& raw) {
  const std::string_view state = raw_text_of(raw, "state");
  const std::int64_t rank = state == "live"       ? 0
                            : state == "checkin"  ? 1
                            : state == "signup"   ? 2
                            : state == "finished" ? 3
                                                  : 4;
  std::int64_t start = 0;
  if (const json::Value* v = find_field(raw, "starts_at"); v != nullptr) {
    // An unsigned number above the int64 maximum, a float or a non-number leaves the start at 0.
    if (v->is_number_unsigned()) {
      if (v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        start = v->get<std::int64_t>();
      }
    } else if (v->is_number_integer()) {
      start = v->get<std::int64_t>();
    }
  }
  // The most negative start has no negation; it sorts last of its rank, as its negation would.
  const std::int64_t key =
      start == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -start;
  // Negating the start makes an ascending sort put the later start first: starts 100 and 200 give
  // keys -100 and -200.
  return {rank, key};
}

std::optional<json::Value> first_series_match(
    std::span<const json::Value> raw_tournaments,
    const std::function<std::optional<json::Value>(const json::Value& series)>& visit) {
  for (const json::Value& raw : raw_tournaments) {
    const json::Value* series = find_field(raw, "series");
    // Tournaments without a "series" array are skipped.
    if (series == nullptr || !series->is_array()) continue;
    for (const json::Value& one : *series) {
      // The first non-empty result ends the search across all tournaments.
      if (auto found = visit(one)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace vantor
