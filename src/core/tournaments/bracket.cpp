/*
 * Turns the rounds the service sent into a fixed-shape bracket and derives labels from a read
 * tournament. build_bracket finds the round range, sizes every round from the opening round's
 * width, places series by slot and names the rounds with round_name when none is sent. entry_state
 * prefers the player's explicit status and otherwise infers one from the tournament's state.
 */
#include "core/tournaments/bracket.h"

#include <algorithm>

namespace vantor {

namespace {

constexpr std::size_t kMaxBracketRounds = 8;
constexpr std::size_t kMaxSlots = 256;

const BracketRound* first_round_numbered(std::span<const BracketRound> rounds, std::int64_t number) {
  const auto it = std::find_if(rounds.begin(), rounds.end(), [&](const BracketRound& r) { return r.round == number; });
  return it == rounds.end() ? nullptr : &*it;
}

}  // namespace

std::vector<BracketRound> build_bracket(std::span<const BracketRound> rounds, std::int32_t announced) {
  std::vector<BracketRound> bracket;
  if (rounds.empty()) return bracket;

  const auto [lowest, highest] =
      std::minmax_element(rounds.begin(), rounds.end(), [](const auto& x, const auto& y) { return x.round < y.round; });
  const std::int64_t first = lowest->round;
  const std::int64_t span = std::clamp<std::int64_t>(announced, 0, kMaxBracketRounds);
  // E.g. first 1 and announced 3 give last 3; a sent round 5 raises it to 5; it never exceeds
  // first + 7. With announced 0 only the highest sent round counts.
  std::int64_t last = span == 0 ? first : first + span - 1;
  last = std::max<std::int64_t>(last, highest->round);
  last = std::min<std::int64_t>(last, first + kMaxBracketRounds - 1);

  std::size_t width = 1;
  // The opening round exists because first is the minimum sent round number. An opening round with
  // no series leaves the width at 1.
  if (const BracketRound* opening = first_round_numbered(rounds, first); !opening->series.empty()) {
    std::size_t widest_slot = 0;
    for (const auto& s : opening->series) {
      if (s) widest_slot = std::max(widest_slot, static_cast<std::size_t>(s->slot) + 1);
    }
    width = std::min(std::max(opening->series.size(), widest_slot), kMaxSlots);
  }

  bracket.reserve(static_cast<std::size_t>(last - first + 1));
  for (std::int64_t r = first; r <= last; ++r) {
    const auto k = static_cast<std::size_t>(r - first);
    BracketRound built{.round = static_cast<std::int32_t>(r)};
    // The slot count halves each round and stops at 1, e.g. width 8 gives 8, 4, 2, 1, 1.
    built.series.resize(std::max<std::size_t>(1, width >> k));
    const BracketRound* source = first_round_numbered(rounds, r);
    if (source != nullptr) {
      for (const auto& s : source->series) {
        if (!s) continue;
        const auto slot = static_cast<std::size_t>(s->slot);
        if (slot < built.series.size()) {
          built.series[slot] = s;
        } else if (built.series.size() < kMaxSlots) {
          built.series.push_back(s);
        }
      }
    }
    // The distance to the last round gives the default name, so the last round is "Final".
    built.name =
        source != nullptr && !source->name.empty() ? source->name : round_name(static_cast<std::uint32_t>(last - r));
    bracket.push_back(std::move(built));
  }
  return bracket;
}

std::string round_name(std::uint32_t rounds_after) {
  switch (rounds_after) {
    case 0:
      return "Final";
    case 1:
      return "Semifinals";
    case 2:
      return "Quarterfinals";
    default:
      // E.g. 3 gives 1 << 4 = 16; values above 8 are treated as 8, giving 512.
      return "Round of " + std::to_string(1U << (std::min<std::uint32_t>(rounds_after, 8) + 1));
  }
}

std::string region_label(const Tournament& tournament) {
  if (tournament.region == "EU") return "Europe";
  if (tournament.region == "NA") return "North America";
  return tournament.region;
}

std::optional<EntryState> entry_state(const Tournament& tournament) {
  if (!tournament.me || !tournament.me->entry_id) return std::nullopt;
  const TournamentMe& me = *tournament.me;
  if (me.status == "in") return EntryState::In;
  if (me.status == "out") return EntryState::Out;
  if (me.status == "no_checkin") return EntryState::NoCheckIn;
  if (me.status == "winner") return EntryState::Winner;
  // An unrecognised status gives no state rather than a guess from the tournament's state.
  if (!me.status.empty()) return std::nullopt;

  switch (tournament.state) {
    case TournamentState::Finished:
    case TournamentState::Cancelled:
      return std::nullopt;
    case TournamentState::Live:
      // While live, a player without a series is Out when checked in or when tournament.team is
      // set, otherwise NoCheckIn.
      if (!me.series) return me.checked_in || tournament.team ? EntryState::Out : EntryState::NoCheckIn;
      return EntryState::In;
    default:
      return EntryState::In;
  }
}

std::string series_side_label(const TournamentPage& page, const Series& series, SeriesSide side) {
  const std::optional<std::int64_t>& id = side == SeriesSide::A ? series.a : series.b;
  if (id) {
    const auto it =
        std::find_if(page.entries.begin(), page.entries.end(), [&](const TournamentEntry& e) { return e.id == *id; });
    // A side whose id matches no entry on the page shows "?".
    return it == page.entries.end() ? "?" : it->label;
  }
  if (series.note == "bye") return "Bye";
  return "TBD";
}

}  // namespace vantor
