/*
 * Builds the preview's sample tournaments as JSON values, entirely from fixed tables and the
 * caller's `now`. Every tournament starts from `sample_tournament_base`; open ones then get
 * entries from `sample_open_tournament`, and bracketed ones go through `sample_tournament`. That
 * function seeds a power-of-two bracket, resolves each series round by round against a
 * per-tournament list of round/slot overrides, pushes winners forward, records losers' places, and
 * serializes the rounds. Entry ids, series ids and match ids are computed from the tournament id,
 * so the "me" block, the bracket and the entry list refer to the same entries. Time fields are
 * offsets added to `now`, so the samples stay relative to the moment they are built.
 */
#include "ui/preview/tournament_sample.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "core/tournaments/read.h"

namespace vantor {

namespace {

// One member of the player's own team, used both for position 0's roster and for `sample_my_team`.
struct OwnMember {
  std::int64_t id;
  std::string_view name;
  std::string_view role;
};
// Index 0 is the sample account, whose id equals `kSampleAccount`; rosters index this table by
// member number modulo 7.
constexpr std::array<OwnMember, 7> kOwnTeam = {{{1, "Rook", "owner"},
                                                {21, "Haldor", "captain"},
                                                {22, "Vex", "member"},
                                                {23, "Mara", "member"},
                                                {24, "Juno", "member"},
                                                {25, "Kite", "member"},
                                                {26, "Sol", "member"}}};

struct TeamName {
  std::string_view tag;
  std::string_view name;
};
// Team names picked by entry position modulo 32, so position 0 is always "[NRD] Nordic", the same
// team `sample_my_team` returns.
constexpr std::array<TeamName, 32> kTeams = {{{"NRD", "Nordic"},
                                              {"VLK", "Valkyr"},
                                              {"EMB", "Ember"},
                                              {"ONX", "Onyx"},
                                              {"KST", "Kestrel Five"},
                                              {"LTD", "Low Tide"},
                                              {"PTG", "Paper Tigers"},
                                              {"NSH", "Night Shift"},
                                              {"GRV", "Gravel"},
                                              {"HLX", "Helix"},
                                              {"MRW", "Marrow"},
                                              {"QTZ", "Quartz"},
                                              {"SLT", "Salt"},
                                              {"TMP", "Tempest"},
                                              {"UMB", "Umbra"},
                                              {"WSP", "Wasp"},
                                              {"AFD", "Arcade Fire Drill"},
                                              {"BLT", "Bolt"},
                                              {"CND", "Cinder"},
                                              {"DRF", "Drift"},
                                              {"ECH", "Echo"},
                                              {"FRS", "Frost"},
                                              {"GLM", "Gloom"},
                                              {"HVN", "Haven"},
                                              {"IRN", "Iron"},
                                              {"JDE", "Jade"},
                                              {"KRN", "Kernel"},
                                              {"LMN", "Lumen"},
                                              {"MSA", "Mesa"},
                                              {"NVA", "Nova"},
                                              {"OPL", "Opal"},
                                              {"PRM", "Prism"}}};

// Names for other players, indexed modulo 40 by `sample_roster` and by duel entries.
constexpr std::array<std::string_view, 40> kPlayerNames = {
    "Rook", "Kestrel", "Marlow", "Juniper",  "Pax",    "Tamsin", "Orrin", "Lysa",  "Dov",   "Senna",
    "Ivo",  "Calla",   "Rune",   "Thessaly", "Bram",   "Elio",   "Nyx",   "Odile", "Fenn",  "Garnet",
    "Hale", "Isolde",  "Jory",   "Kai",      "Linnea", "Moss",   "Nell",  "Oskar", "Petra", "Quill",
    "Rhea", "Soren",   "Tove",   "Ulla",     "Vance",  "Wren",   "Xan",   "Yara",  "Zed",   "Arlo"};

// The map of a live series outside its veto phase.
constexpr std::string_view kLiveMap = "harbor";

// Account id of the own player in duel entries; it matches `kOwnTeam[0].id`.
constexpr std::int64_t kSampleAccount = 1;
// Subtracted from the start time to get both the check-in time and the sign-up close time.
constexpr std::int64_t kCheckInLead = 1800;

// Any mode other than "duel" and "wingman", including an unknown one, counts as five players.
std::int32_t team_size_of(const std::string& mode) {
  if (mode == "duel") return 1;
  if (mode == "wingman") return 2;
  return 5;
}

// Only the five-player modes get substitutes, so this returns false exactly when `team_size_of`
// returns 1 or 2.
bool sample_mode_has_subs(const std::string& mode) {
  return mode != "duel" && mode != "wingman";
}

// Entry ids are tournament id × 100 + position + 1, so tournament 7 position 0 gives 701;
// `own_open_series` and the bracket's "a"/"b" fields rely on this same formula.
std::int64_t entry_id_at(std::int64_t tournament_id, std::int32_t position) {
  return tournament_id * 100 + position + 1;
}

// One series of a bracket sample while it is resolved; sides and the winner are entry positions.
struct SampleSeries {
  // Empty means no entry has reached this side yet, or the side is a first-round bye.
  std::optional<std::int32_t> a;
  std::optional<std::int32_t> b;
  std::int32_t games_a = 0;
  std::int32_t games_b = 0;
  // Changed by `resolve` to "done", "ready" or "live"; a series whose sides are not both known
  // keeps "waiting".
  std::string_view state = "waiting";
  std::optional<std::int32_t> winner;
  std::string note;
  // Only the final gets a larger value, set in `sample_tournament`; `resolve` derives the games of
  // a finished series from it.
  std::int32_t best_of = 1;
  json::Value live;  // null: none
};

// The seed order of a bracket of `size` places: 1, 8, 4, 5, 2, 7, 3, 6 for 8.
std::vector<std::int32_t> seed_order(std::int32_t size) {
  // Each pass doubles the list by pairing every seed s with 2l+1−s, where l is the current length.
  // From {1} with l=1 this gives {1,2}; with l=2 it gives {1,4,2,3}, so the top seeds can only
  // meet late. Sizes that are not powers of two overshoot to the next power of two, and sizes up
  // to 1 return {1}.
  std::vector<std::int32_t> order{1};
  while (static_cast<std::int32_t>(order.size()) < size) {
    const auto l = static_cast<std::int32_t>(order.size());
    std::vector<std::int32_t> next;
    next.reserve(order.size() * 2);
    for (std::int32_t s : order) {
      next.push_back(s);
      next.push_back(2 * l + 1 - s);
    }
    order = std::move(next);
  }
  return order;
}

// Returns the first override for this round and slot, or null; a second override for the same
// series is never reached.
const SeriesOverride* override_for(std::span<const SeriesOverride> overrides, std::int32_t round, std::int32_t slot) {
  const auto it = std::find_if(overrides.begin(), overrides.end(),
                               [&](const SeriesOverride& o) { return o.round == round && o.slot == slot; });
  return it == overrides.end() ? nullptr : &*it;
}

// Builds the "live" object of a running series. The match id packs tournament id × 10000 +
// (round−1) × 100 + slot, zero-padded to twelve digits: tournament 7, round 1, slot 1 gives
// "m-000000070001". The game number is the number of finished games plus one, capped at best_of;
// for a best-of-3 at 1–0 it is min(3, 2) = 2. During the "veto" phase the map is empty.
json::Value live_block(std::int64_t tournament_id, std::int32_t round, std::int32_t slot, const SampleSeries& series,
                       const SeriesOverride& o) {
  char match_id[32];
  const long long number = tournament_id * 10000 + std::int64_t{round - 1} * 100 + slot;
  std::snprintf(match_id, sizeof match_id, "m-%012lld", number);
  return json::Value{{"match_id", match_id},
                     {"game", std::min(series.best_of, o.games_a + o.games_b + 1)},
                     {"map", o.phase == "veto" ? std::string_view() : kLiveMap},
                     {"score", {o.score_a, o.score_b}},
                     {"round", o.live_round},
                     {"phase", o.phase}};
}

// Decides the state of one series from its sides and its override; `sample_tournament` must call
// it only after earlier rounds have filled both sides.
void resolve(SampleSeries& series, std::int32_t round, std::int32_t slot, std::int64_t tournament_id,
             std::span<const SeriesOverride> overrides) {
  // A first-round series with exactly one side is a bye, and that side wins without an override.
  // In later rounds a single side only means the other series is still open.
  if (round == 1 && series.a.has_value() != series.b.has_value()) {
    series.state = "done";
    series.note = "bye";
    series.winner = series.a ? series.a : series.b;
    return;
  }
  // Overrides on series without both sides are ignored here, so an override's series must actually
  // be reachable from earlier results.
  if (!series.a || !series.b) return;  // stays waiting
  // With both sides known but no override, the series is simply ready to play.
  const SeriesOverride* o = override_for(overrides, round, slot);
  if (o == nullptr) {
    series.state = "ready";
    return;
  }
  switch (o->kind) {
    // The games of a finished series come from best_of and the winner, not from the override. For
    // best_of 3 with A winning they are 2–1; for best_of 1 they are 1–0.
    case SeriesOverride::Kind::Done: {
      series.state = "done";
      const bool a_wins = o->winner == SeriesSide::A;
      series.winner = a_wins ? series.a : series.b;
      series.games_a = a_wins ? series.best_of / 2 + 1 : series.best_of / 2;
      series.games_b = a_wins ? series.best_of / 2 : series.best_of / 2 + 1;
      return;
    }
    // Games come from the override, and the live block is built only after they are stored.
    case SeriesOverride::Kind::Live:
      series.state = "live";
      series.games_a = o->games_a;
      series.games_b = o->games_b;
      series.live = live_block(tournament_id, round, slot, series, *o);
      return;
    // Both sides are known, but the series carries the "no_server" note.
    case SeriesOverride::Kind::ReadyWithoutServer:
      series.state = "ready";
      series.note = "no_server";
      return;
  }
}

// Serializes one series, turning positions into entry ids. Its id is tournament id × 1000 +
// (round−1) × 100 + slot, so tournament 7, round 2, slot 1 gives 7101. The match id and score are
// copied from the live block when one exists, and are null otherwise.
json::Value series_json(std::int64_t tournament_id, std::int32_t round, std::int32_t slot, const SampleSeries& s) {
  const auto entry = [&](const std::optional<std::int32_t>& position) {
    return position ? json::Value(entry_id_at(tournament_id, *position)) : json::Value(nullptr);
  };
  const bool has_live = !s.live.is_null();
  return json::Value{{"id", tournament_id * 1000 + std::int64_t{round - 1} * 100 + slot},
                     {"round", round},
                     {"slot", slot},
                     {"a", entry(s.a)},
                     {"b", entry(s.b)},
                     {"best_of", s.best_of},
                     {"wins", {s.games_a, s.games_b}},
                     {"state", s.state},
                     {"winner", entry(s.winner)},
                     {"match_id", has_live ? s.live["match_id"] : json::Value(nullptr)},
                     {"score", has_live ? s.live["score"] : json::Value(nullptr)},
                     {"note", s.note},
                     {"live", s.live}};
}

// Sample tournaments with a bracket.
struct BracketSample {
  // Common tournament fields passed to `sample_tournament_base`.
  SampleSpec spec;
  // Number of entries; the bracket size is this rounded up to a power of two.
  std::int32_t entries;
  // Results and live states per round and slot; series not listed are resolved from their sides
  // alone.
  std::vector<SeriesOverride> overrides;
};

// A finished series; only the winning side is given, and `resolve` derives the game counts.
SeriesOverride done(std::int32_t round, std::int32_t slot, SeriesSide winner) {
  return {.round = round, .slot = slot, .kind = SeriesOverride::Kind::Done, .winner = winner};
}

// A running series: the live round number, games won so far as a–b, the current score, and a phase
// such as "live", "warmup" or "veto".
SeriesOverride live(std::int32_t round, std::int32_t slot, std::int32_t live_round, std::pair<int, int> games,
                    std::pair<int, int> score, std::string phase) {
  return {.round = round,
          .slot = slot,
          .kind = SeriesOverride::Kind::Live,
          .live_round = live_round,
          .games_a = games.first,
          .games_b = games.second,
          .score_a = score.first,
          .score_b = score.second,
          .phase = std::move(phase)};
}

// Adds one finished series per listed slot of a round, all won by the same side.
void add_done(std::vector<SeriesOverride>& out, std::int32_t round, std::initializer_list<std::int32_t> slots,
              SeriesSide winner) {
  for (std::int32_t slot : slots) out.push_back(done(round, slot, winner));
}

constexpr auto kA = SeriesSide::A;
constexpr auto kB = SeriesSide::B;

// Eight seeded entries pair up in round 1 as positions (0,7), (3,4), (1,6), (2,5). Slots 0, 2 and
// 3 finish with positions 0, 1 and 5. Round 2 slot 1 (1 v 5) is in warmup, and round 2 slot 0
// waits for round 1 slot 1, which is live.
BracketSample friday_night_cup() {
  BracketSample s{.spec = {.name = "Friday Night Cup",
                           .mode = "competitive",
                           .state = "live",
                           .region = "EU",
                           .id = 7,
                           .start_offset = -2400,
                           .max = 8,
                           .final_best_of = 3},
                  .entries = 8};
  s.overrides = {done(1, 0, kA), live(1, 1, 13, {0, 0}, {7, 5}, "live"), done(1, 2, kA), done(1, 3, kB),
                 live(2, 1, 0, {0, 0}, {0, 0}, "warmup")};
  return s;
}

// Traced: round 1 gives positions 0, 3, 1, 5; round 2 gives 3 (B beats 0) and 1; in the final, 1
// beats 3. Position 1 is the champion, and the own team drops out in round 2 with place 8/4 + 1 =
// 3.
BracketSample autumn_cup() {
  BracketSample s{.spec = {.name = "Autumn Cup",
                           .mode = "competitive",
                           .state = "finished",
                           .region = "EU",
                           .id = 5,
                           .start_offset = -518400,
                           .max = 8,
                           .final_best_of = 3},
                  .entries = 8};
  add_done(s.overrides, 1, {0, 1, 2}, kA);
  s.overrides.push_back(done(1, 3, kB));
  s.overrides.push_back(done(2, 0, kB));
  s.overrides.push_back(done(2, 1, kA));
  s.overrides.push_back(done(3, 0, kB));
  return s;
}

// Four entries pair as (0,3) and (1,2). B, A and then B give champion position 1, while the own
// player, position 0, is out with place 3.
BracketSample october_1v1() {
  BracketSample s{.spec = {.name = "October 1v1",
                           .mode = "duel",
                           .state = "finished",
                           .region = "",
                           .id = 4,
                           .start_offset = -1728000,
                           .max = 4,
                           .final_best_of = 1},
                  .entries = 4};
  s.overrides = {done(1, 0, kB), done(1, 1, kA), done(2, 0, kB)};
  return s;
}

// Round 1 sends positions 0 and 2 to the final, which is live at 1–0 in games, so its game number
// is 2.
BracketSample sunday_showdown() {
  BracketSample s{.spec = {.name = "Sunday Showdown",
                           .mode = "wingman",
                           .state = "live",
                           .region = "EU",
                           .id = 20,
                           .start_offset = -5700,
                           .max = 4,
                           .final_best_of = 3},
                  .entries = 4};
  s.overrides = {done(1, 0, kA), done(1, 1, kB), live(2, 0, 19, {1, 0}, {9, 9}, "live")};
  return s;
}

// With 16 entries, round 2 slot 2 (winners of slots 4 and 5) has no override and becomes ready.
// Round 2 slot 3 waits on round 1 slots 6 and 7, which are still running.
BracketSample community_cup() {
  BracketSample s{.spec = {.name = "Community Cup",
                           .mode = "competitive",
                           .state = "live",
                           .region = "EU",
                           .id = 16,
                           .start_offset = -3000,
                           .max = 16,
                           .final_best_of = 3},
                  .entries = 16};
  add_done(s.overrides, 1, {0, 1, 2, 4, 5}, kA);
  s.overrides.push_back(done(1, 3, kB));
  s.overrides.push_back(live(1, 6, 23, {0, 0}, {10, 12}, "live"));
  s.overrides.push_back(live(1, 7, 0, {0, 0}, {0, 0}, "warmup"));
  s.overrides.push_back(live(2, 0, 5, {0, 0}, {3, 1}, "live"));
  s.overrides.push_back(done(2, 1, kA));
  return s;
}

// 32 entries give five rounds. Round 2 slots 3 and 4 have both sides but no override, so they are
// ready. Slot 5 waits on the live round 1 slots 10 and 11.
BracketSample winter_major() {
  BracketSample s{.spec = {.name = "Winter Major",
                           .mode = "duel",
                           .state = "live",
                           .region = "",
                           .id = 32,
                           .start_offset = -4200,
                           .max = 32,
                           .final_best_of = 3},
                  .entries = 32};
  add_done(s.overrides, 1, {0, 1, 2, 4, 5, 7, 8, 9}, kA);
  add_done(s.overrides, 1, {3, 6}, kB);
  s.overrides.push_back(live(1, 10, 24, {0, 0}, {12, 11}, "live"));
  s.overrides.push_back(live(1, 11, 7, {0, 0}, {4, 2}, "live"));
  s.overrides.push_back(live(1, 12, 0, {0, 0}, {0, 0}, "veto"));
  // This slot's series has both sides but is marked as having no server.
  s.overrides.push_back({.round = 1, .slot = 13, .kind = SeriesOverride::Kind::ReadyWithoutServer});
  s.overrides.push_back(done(2, 0, kA));
  s.overrides.push_back(live(2, 1, 15, {0, 0}, {6, 8}, "live"));
  s.overrides.push_back(live(2, 2, 0, {0, 0}, {0, 0}, "warmup"));
  return s;
}

// Turns one bracket sample into its tournament JSON.
json::Value build(const BracketSample& s, std::int64_t now) {
  return sample_tournament(s.spec, now, s.entries, s.overrides);
}

// The player's block of an open tournament the player hasn't entered.
json::Value not_entered(bool manages) {
  // Not entered, so the entry id and status are null; `why_not` is left at the default of
  // `SampleMe`.
  return sample_me({.entered = false, .manages = manages, .series = nullptr});
}

}  // namespace

// Fields shared by every sample. The entries, bracket, winner and "me" start empty or null and are
// filled by the builders that call this.
json::Value sample_tournament_base(const SampleSpec& spec, std::int64_t now) {
  const std::int64_t starts_at = now + spec.start_offset;
  // The check-in time is also the sign-up close time. Sign-up is open only in the "signup" state
  // and before that time.
  const std::int64_t checkin_at = starts_at - kCheckInLead;
  const bool duel = spec.mode == "duel";
  const bool wingman = spec.mode == "wingman";
  return json::Value{{"id", spec.id},
                     {"name", spec.name},
                     {"mode", spec.mode},
                     {"mode_label", duel      ? "1v1"
                                    : wingman ? "Duos"
                                              : "5v5"},
                     {"team", !duel},
                     {"size", team_size_of(spec.mode)},
                     {"subs", sample_mode_has_subs(spec.mode) ? 2 : 0},
                     {"state", spec.state},
                     {"region", spec.region},
                     {"starts_at", starts_at},
                     {"checkin_at", checkin_at},
                     {"signup_closes_at", checkin_at},
                     {"max", spec.max},
                     {"entries", 0},
                     {"final_best_of", spec.final_best_of},
                     {"link", ""},
                     {"rounds", 0},
                     {"note", ""},
                     {"winner", nullptr},
                     {"signup_open", spec.state == "signup" && now < checkin_at},
                     {"entries_list", json::Value::array()},
                     {"bracket", json::Value::array()},
                     {"me", nullptr}};
}

// Lists members `first_member` through `last_member` inclusive. Numbers from `team_size` up are
// substitutes, and the first `checked_in` numbers are checked in.
json::Value sample_roster(std::int32_t position, std::int32_t team_size, std::int32_t checked_in,
                          std::int32_t first_member, std::int32_t last_member) {
  json::Value roster = json::Value::array();
  for (std::int32_t m = first_member; m <= last_member; ++m) {
    std::int64_t id = 0;
    std::string_view name;
    // Position 0 is the own team and takes its real members. For other positions, ids are m + 10 ×
    // position + 1000, and names are picked by (3m + 1 + 7 × position) mod 40; position 1, member
    // 0 gives index 8, "Dov".
    if (position == 0) {
      const OwnMember& own = kOwnTeam[static_cast<std::size_t>(m) % kOwnTeam.size()];
      id = own.id;
      name = own.name;
    } else {
      id = m + 10 * position + 1000;
      name = kPlayerNames[static_cast<std::size_t>(3 * m + 1 + 7 * position) % kPlayerNames.size()];
    }
    roster.push_back({{"id", id}, {"name", name}, {"sub", m >= team_size}, {"checked_in", m < checked_in}});
  }
  return roster;
}

// Builds one entry at a position. Seeded entries take seed position + 1. A duel entry is one
// player; other modes get a team with a roster of team size plus `subs` members.
json::Value sample_entry(std::int64_t tournament_id, std::int32_t position, const std::string& mode, bool seeded,
                         std::int32_t subs, std::int32_t checked_in) {
  json::Value entry{{"id", entry_id_at(tournament_id, position)},
                    {"seed", seeded ? json::Value(position + 1) : json::Value(nullptr)},
                    {"status", "in"},
                    {"place", nullptr}};
  if (mode == "duel") {
    const bool own = position == 0;
    // The own player uses the sample account; others get ids position + 2000 and the name at
    // position mod 40, so position 1 is "Kestrel".
    const std::int64_t id = own ? kSampleAccount : position + 2000;
    const std::string_view name = own ? kOwnTeam[0].name : kPlayerNames[static_cast<std::size_t>(position) % 40];
    entry["team"] = nullptr;
    entry["player"] = {{"id", id}, {"name", name}};
    entry["label"] = name;
    entry["roster"] =
        json::Value::array({{{"id", id}, {"name", name}, {"sub", false}, {"checked_in", checked_in != 0}}});
    entry["checked_in"] = checked_in != 0;
    return entry;
  }
  const std::int32_t size = team_size_of(mode);
  const TeamName& team = kTeams[static_cast<std::size_t>(position) % kTeams.size()];
  // The team id is position + 4, so the own team at position 0 has id 4, matching
  // `sample_my_team`.
  entry["team"] = {{"id", position + 4}, {"name", team.name}, {"tag", team.tag}, {"disbanded", false}};
  entry["player"] = nullptr;
  entry["label"] = "[" + std::string(team.tag) + "] " + std::string(team.name);
  entry["roster"] = sample_roster(position, size, checked_in, 0, size + subs - 1);
  // A team counts as checked in only when at least a full team's worth of members have checked in;
  // a duel entry needs any nonzero count.
  entry["checked_in"] = checked_in >= size;
  return entry;
}

// Builds the player's block. Sign-up is offered exactly when there is no reason against it; the
// entry id and "in" status appear only when entered.
json::Value sample_me(const SampleMe& me) {
  return json::Value{{"entry_id", me.entered ? json::Value(me.entry_id) : json::Value(nullptr)},
                     {"on_roster", me.on_roster},
                     {"checked_in", me.checked_in},
                     {"can_check_in", me.can_check_in},
                     {"can_sign_up", !me.why_not.has_value()},
                     {"why_not", me.why_not ? json::Value(*me.why_not) : json::Value(nullptr)},
                     {"manages", me.manages},
                     {"series", me.series},
                     {"status", me.entered ? json::Value("in") : json::Value(nullptr)}};
}

// Returns the series only when it is an object that is not done and has the entry on side a or b.
// Waiting series also qualify.
std::optional<json::Value> own_open_series(const json::Value& series, std::int64_t entry_id) {
  if (!series.is_object()) return std::nullopt;
  if (series.value("state", json::Value()) == "done") return std::nullopt;
  const json::Value id(entry_id);
  if (series.value("a", json::Value()) == id || series.value("b", json::Value()) == id) return series;
  return std::nullopt;
}

// Builds a tournament without a bracket. Without the own team, positions start at 1, so the
// player's entry is absent. `checked_in` is indexed by entry order, not position, and missing
// counts mean 0.
json::Value sample_open_tournament(const SampleSpec& spec, std::int64_t now, std::int32_t entry_count,
                                   bool with_own_team, std::span<const std::int32_t> checked_in) {
  json::Value t = sample_tournament_base(spec, now);
  const std::int32_t first = with_own_team ? 0 : 1;
  for (std::int32_t i = 0; i < entry_count; ++i) {
    const std::int32_t position = first + i;
    // Even positions in modes with substitutes get two extra roster members.
    const std::int32_t subs = sample_mode_has_subs(spec.mode) && position % 2 == 0 ? 2 : 0;
    const std::int32_t count = static_cast<std::size_t>(i) < checked_in.size() ? checked_in[i] : 0;
    t["entries_list"].push_back(sample_entry(spec.id, position, spec.mode, false, subs, count));
  }
  t["entries"] = entry_count;
  return t;
}

// Builds a full bracketed tournament. Entries are seeded in position order with full check-in; the
// bracket is then resolved round by round, and the "me" block is filled for the own entry at
// position 0.
json::Value sample_tournament(const SampleSpec& spec, std::int64_t now, std::int32_t entry_count,
                              std::span<const SeriesOverride> overrides) {
  json::Value t = sample_tournament_base(spec, now);
  const std::int32_t team_size = team_size_of(spec.mode);
  json::Value entries = json::Value::array();
  for (std::int32_t p = 0; p < entry_count; ++p) {
    entries.push_back(sample_entry(spec.id, p, spec.mode, true, 0, team_size));
  }

  // Smallest power of two not below the entry count, but at least 2: 8 gives 8 places and 3
  // rounds, 5 gives 8, 32 gives 32 and 5 rounds.
  std::int32_t places = 2;
  while (places < entry_count) places *= 2;
  std::int32_t round_count = 0;
  for (std::int32_t n = places; n > 1; n /= 2) ++round_count;

  // rounds[r - 1][slot]
  std::vector<std::vector<SampleSeries>> rounds;
  for (std::int32_t r = 1; r <= round_count; ++r) {
    // Round r has places >> r series: 4, 2 and 1 for 8 places. The last round's single series is
    // the final.
    rounds.emplace_back(static_cast<std::size_t>(places >> r));
    if (r == round_count) rounds.back().front().best_of = std::max(1, spec.final_best_of);
  }
  const std::vector<std::int32_t> order = seed_order(places);
  // Seed s is at position s − 1, so seed 1 is the own entry. Seeds beyond the entry count leave a
  // side empty, which becomes a bye.
  const auto position_of_seed = [&](std::int32_t seed) -> std::optional<std::int32_t> {
    if (seed > entry_count) return std::nullopt;
    return seed - 1;
  };
  // First-round slot j pairs seeds order[2j] and order[2j+1].
  for (std::size_t j = 0; j < rounds[0].size(); ++j) {
    rounds[0][j].a = position_of_seed(order[2 * j]);
    rounds[0][j].b = position_of_seed(order[2 * j + 1]);
  }

  std::optional<std::int32_t> champion;
  for (std::int32_t r = 1; r <= round_count; ++r) {
    auto& round = rounds[static_cast<std::size_t>(r - 1)];
    for (std::size_t j = 0; j < round.size(); ++j) {
      SampleSeries& series = round[j];
      // Rounds run in increasing order, so every series sees its sides already moved forward from
      // the previous round.
      resolve(series, r, static_cast<std::int32_t>(j), spec.id, overrides);
      if (!series.winner) continue;
      // The loser is the side that did not win; a bye has no loser, and no place is set for it.
      if (const auto loser = series.winner == series.a ? series.b : series.a) {
        entries[static_cast<std::size_t>(*loser)]["status"] = "out";
        // A loser in round r takes place places / 2^r + 1: with 8 places that is 5 in round 1, 3
        // in round 2 and 2 in the final.
        entries[static_cast<std::size_t>(*loser)]["place"] = (places >> r) + 1;
      }
      if (r == round_count) {
        champion = series.winner;
        continue;
      }
      // The winner of slot j moves to slot j/2 of the next round, as side a for even j and side b
      // for odd j.
      SampleSeries& next = rounds[static_cast<std::size_t>(r)][j / 2];
      (j % 2 == 0 ? next.a : next.b) = series.winner;
    }
  }
  if (champion) {
    json::Value& entry = entries[static_cast<std::size_t>(*champion)];
    entry["status"] = "winner";
    entry["place"] = 1;
    // The tournament's winner copies the champion entry's team, player and label.
    t["winner"] = {{"team", entry["team"]}, {"player", entry["player"]}, {"label", entry["label"]}};
  }

  json::Value bracket = json::Value::array();
  for (std::int32_t r = 1; r <= round_count; ++r) {
    json::Value series = json::Value::array();
    const auto& round = rounds[static_cast<std::size_t>(r - 1)];
    for (std::size_t j = 0; j < round.size(); ++j) {
      series.push_back(series_json(spec.id, r, static_cast<std::int32_t>(j), round[j]));
    }
    bracket.push_back({{"round", r},
                       {"name", round_name(static_cast<std::uint32_t>(round_count - r))},
                       {"series", std::move(series)}});
  }

  // Own entry id, recomputed with the same formula as `sample_entry` at position 0.
  const std::int64_t own_entry = entry_id_at(spec.id, 0);
  json::Value own_series = nullptr;
  // Only live tournaments search the bracket for the player's open series; all others leave it
  // null.
  if (spec.state == "live") {
    const std::vector<json::Value> raw_rounds(bracket.begin(), bracket.end());
    own_series = first_series_match(raw_rounds, [&](const json::Value& s) {
                   return own_open_series(s, own_entry);
                 }).value_or(json::Value(nullptr));
  }
  // Sign-up is closed for every bracket, so can_sign_up comes out false.
  json::Value me = sample_me({.entered = true,
                              .entry_id = own_entry,
                              .on_roster = true,
                              .checked_in = true,
                              .can_check_in = false,
                              .why_not = "signup_closed",
                              .manages = true,
                              .series = std::move(own_series)});
  // The player's status follows the own entry's bracket result, for example "out" for the Autumn
  // Cup.
  if (!entries.empty()) me["status"] = entries[0]["status"];

  t["me"] = std::move(me);
  t["entries"] = entry_count;
  t["entries_list"] = std::move(entries);
  t["bracket"] = std::move(bracket);
  t["rounds"] = round_count;
  return t;
}

// Builds the full sample list in a fixed order: live, check-in, sign-up, finished and cancelled
// tournaments.
std::vector<json::Value> sample_tournaments(std::int64_t now) {
  std::vector<json::Value> list;
  list.push_back(build(friday_night_cup(), now));

  // Check-in counts per entry. The own team, entry 0, starts with none.
  const std::array<std::int32_t, 6> sunday_checked_in = {0, 5, 5, 2, 5, 0};
  json::Value sunday = sample_open_tournament({.name = "Sunday 5v5 Open",
                                               .mode = "competitive",
                                               .state = "checkin",
                                               .region = "EU",
                                               .id = 10,
                                               .start_offset = 1080,
                                               .max = 16,
                                               .final_best_of = 1},
                                              now, 6, true, sunday_checked_in);
  // Members 1 to 3 of the own roster are checked in after the fact. The entry's own "checked_in"
  // stays false, and the player can still check in. The own roster has seven members, so these
  // indexes exist.
  json::Value& own_roster = sunday["entries_list"][0]["roster"];
  for (std::size_t m : {1, 2, 3}) own_roster[m]["checked_in"] = true;
  sunday["me"] = sample_me({.entered = true,
                            .entry_id = sunday["entries_list"][0]["id"].get<std::int64_t>(),
                            .on_roster = true,
                            .checked_in = false,
                            .can_check_in = true,
                            .why_not = "signup_closed",
                            .manages = true,
                            .series = nullptr});
  list.push_back(std::move(sunday));

  // Sign-up tournaments leave out the own team and replace "me" with a not-entered block.
  json::Value winter = sample_open_tournament({.name = "Winter 5v5 Open",
                                               .mode = "competitive",
                                               .state = "signup",
                                               .region = "EU",
                                               .id = 8,
                                               .start_offset = 266400,
                                               .max = 16,
                                               .final_best_of = 3},
                                              now, 9, false, {});
  winter["me"] = not_entered(true);
  list.push_back(std::move(winter));

  json::Value duos = sample_open_tournament({.name = "Duos Weekly",
                                             .mode = "wingman",
                                             .state = "signup",
                                             .region = "EU",
                                             .id = 11,
                                             .start_offset = 93600,
                                             .max = 0,
                                             .final_best_of = 1},
                                            now, 5, false, {});
  duos["me"] = not_entered(true);
  list.push_back(std::move(duos));

  json::Value showdown = sample_open_tournament({.name = "1v1 Showdown",
                                                 .mode = "duel",
                                                 .state = "signup",
                                                 .region = "",
                                                 .id = 9,
                                                 .start_offset = 190800,
                                                 .max = 32,
                                                 .final_best_of = 3},
                                                now, 12, false, {});
  showdown["me"] = not_entered(false);
  list.push_back(std::move(showdown));

  list.push_back(build(autumn_cup(), now));

  json::Value october = build(october_1v1(), now);
  // No player block for this finished tournament.
  october["me"] = nullptr;
  list.push_back(std::move(october));

  json::Value halloween = sample_open_tournament({.name = "Halloween Duos",
                                                  .mode = "wingman",
                                                  .state = "cancelled",
                                                  .region = "NA",
                                                  .id = 3,
                                                  .start_offset = -1641600,
                                                  .max = 16,
                                                  .final_best_of = 1},
                                                 now, 1, false, {});
  // A cancelled tournament with a single entry, marked with a "too_few" note.
  halloween["me"] = nullptr;
  halloween["note"] = "too_few";
  list.push_back(std::move(halloween));
  return list;
}

// A bracket size of 4 or 32 selects those brackets; any other value gives the 16-entry Community
// Cup.
json::Value sample_live_tournament(std::int64_t now, std::int32_t bracket_size) {
  if (bracket_size == 4) return build(sunday_showdown(), now);
  if (bracket_size == 32) return build(winter_major(), now);
  return build(community_cup(), now);
}

// Reduces a tournament to its list form: the entries and bracket are dropped, and "me" is kept
// only for live, check-in and sign-up states. Non-objects pass through unchanged.
json::Value sample_list_copy(const json::Value& raw) {
  json::Value copy = raw;
  if (!copy.is_object()) return copy;
  copy.erase("entries_list");
  copy.erase("bracket");
  const json::Value state = copy.value("state", json::Value());
  if (state != "live" && state != "checkin" && state != "signup") copy["me"] = nullptr;
  return copy;
}

// Sorts pointers so that each tournament is copied only once, in `sample_list_copy`. The stable
// sort keeps the input order for equal keys.
json::Value sample_list_answer(std::span<const json::Value> raw) {
  std::vector<const json::Value*> order;
  order.reserve(raw.size());
  for (const json::Value& t : raw) order.push_back(&t);
  std::stable_sort(order.begin(), order.end(), [](const json::Value* x, const json::Value* y) {
    return tournament_sort_key(*x) < tournament_sort_key(*y);
  });
  json::Value list = json::Value::array();
  for (const json::Value* t : order) list.push_back(sample_list_copy(*t));
  return json::Value{{"tournaments", std::move(list)}};
}

// The own team's page: id 4 and [NRD] Nordic, the same as the own team's entries, with each
// member's role.
json::Value sample_my_team() {
  json::Value members = json::Value::array();
  for (const OwnMember& m : kOwnTeam) members.push_back({{"id", m.id}, {"name", m.name}, {"role", m.role}});
  return json::Value{{"id", 4}, {"name", "Nordic"}, {"tag", "NRD"}, {"my_role", "owner"}, {"members", members}};
}

// False for anything that is not an object or has no matching "id".
bool sample_has_id(const json::Value& raw, std::int64_t id) {
  return raw.is_object() && raw.value("id", json::Value()) == json::Value(id);
}

}  // namespace vantor
