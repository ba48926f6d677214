#pragma once

// The tournament records as the launcher keeps them: a tournament, the signed-in player's own
// block in it, the series of its bracket, its entries with their rosters, a tournament's whole
// page, and the player's team. Plain data: the readers in read.h fill them from the service's
// answers (and from the preview's sample tournaments), and every text in them is already
// cleaned and capped.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/tournaments/action.h"

namespace vantor {

// Games won (or a game's score) of side a and side b, each 0..9999.
using ScorePair = std::pair<std::int32_t, std::int32_t>;

enum class SeriesState : std::uint8_t { Waiting, Ready, Live, Done };
enum class LivePhase : std::uint8_t { Veto, Warmup, Playing };

// The game being played now in a live series.
struct SeriesLive {
  std::string match_id;   // at most 40 characters
  std::int32_t game = 1;  // the game's number within the series, 1..9
  std::string map;        // at most 40 characters
  ScorePair score{0, 0};
  std::int32_t round = 0;  // the round of the current game, 0..9999
  LivePhase phase = LivePhase::Playing;
  bool operator==(const SeriesLive&) const = default;
};

// One match of the bracket between side a and side b.
struct Series {
  std::int64_t id = 0;
  std::int32_t round = 0;         // 0..9999
  std::int32_t slot = 0;          // position within its round, from 0; 0..9999
  std::optional<std::int64_t> a;  // entry ids, present when above 0
  std::optional<std::int64_t> b;
  std::int32_t best_of = 1;  // 1..9
  ScorePair wins{0, 0};
  SeriesState state = SeriesState::Waiting;
  std::optional<std::int64_t> winner;  // the winning entry's id
  std::string note;                    // at most 32 characters; "bye" names an empty side "Bye"
  std::optional<ScorePair> score;
  std::optional<SeriesLive> live;
  bool operator==(const Series&) const = default;
};

// What the service says about the signed-in player in one tournament.
struct TournamentMe {
  std::optional<std::int64_t> entry_id;  // the player's entry, present when above 0
  bool on_roster = false;
  bool checked_in = false;
  bool can_check_in = false;
  bool can_sign_up = false;
  std::string why_not;           // the reason code when the player may not sign up; at most 48 characters
  bool manages = false;          // may manage the team's entry (owner or officer)
  std::optional<Series> series;  // the player's current series
  std::string status;            // the status of the player's entry; at most 16 characters
  bool operator==(const TournamentMe&) const = default;
};

// A tournament's state. An unknown state text is `Other`, and the tournament keeps that text.
enum class TournamentState : std::uint8_t { SignUp, CheckIn, Live, Finished, Cancelled, Other };

// One tournament. The defaults are those of a tournament nothing is known about: for teams,
// size and subs 0, no labels.
struct Tournament {
  std::int64_t id = 0;
  std::string mode;        // the mode code, at most 24 characters
  std::string mode_label;  // at most 12 characters, or the mode's own default
  std::string name;        // at most 64 characters
  bool team = true;
  std::int32_t size = 0;  // players per entry, 1..16 once read
  std::int32_t subs = 0;  // substitutes per entry, 0..16
  TournamentState state = TournamentState::Other;
  std::string other_state;            // the cleaned state text when `state` is Other (at most 24 characters)
  std::string region;                 // a region code, at most 8 characters
  std::int64_t starts_at = 0;         // Unix seconds (UTC)
  std::int64_t checkin_at = 0;        // when check-in opens
  std::int64_t signup_closes_at = 0;  // when sign-up closes
  std::int32_t max = 0;               // entry limit, 0..9999; 0: none given
  std::int32_t entries = 0;           // entries so far, 0..9999
  std::int32_t final_best_of = 1;     // 1..9
  std::string link;                   // a web address as the service sent it, cleaned
  std::int32_t rounds = 0;            // bracket rounds announced, 0..8
  std::string note;                   // at most 32 characters
  std::string winner;                 // the winner's label, at most 80 characters
  std::optional<bool> signup_open;
  std::optional<TournamentMe> me;
  bool operator==(const Tournament&) const = default;
};

// One player on an entry's roster.
struct RosterMember {
  std::int64_t id = 0;
  std::string name;  // at most 40 characters
  bool sub = false;
  bool checked_in = false;
  bool operator==(const RosterMember&) const = default;
};

// One entry of a tournament: a player, or a team with its roster.
struct TournamentEntry {
  std::vector<RosterMember> roster;  // at most 16
  std::int64_t id = 0;
  std::optional<std::int32_t> seed;   // 1..9999
  std::string status;                 // at most 16 characters
  std::optional<std::int32_t> place;  // final placing, 1..9999
  std::string label;                  // at most 80 characters, "?" when none
  bool checked_in = false;
  bool operator==(const TournamentEntry&) const = default;
};

// One column of the bracket. As the service sends it every slot is filled, in the order sent;
// as `build_bracket` builds it there is one slot per bracket position, empty until its series
// is known.
struct BracketRound {
  std::int32_t round = 0;
  std::string name;  // at most 32 characters
  std::vector<std::optional<Series>> series;
  bool operator==(const BracketRound&) const = default;
};

// One tournament's detail answer.
struct TournamentPage {
  Tournament tournament;
  std::vector<TournamentEntry> entries;  // at most 512
  std::vector<BracketRound> rounds;      // as sent, at most 8
  std::vector<BracketRound> bracket;     // built by `build_bracket`, at most 8 rounds
  bool operator==(const TournamentPage&) const = default;
};

struct TeamMember {
  std::int64_t id = 0;
  std::string name;  // at most 40 characters
  std::string role;  // the member's role code, at most 12 characters
  bool operator==(const TeamMember&) const = default;
};

// The signed-in player's team.
struct MyTeam {
  std::vector<TeamMember> members;  // at most 64
  std::int64_t id = 0;
  std::string name;  // at most 40 characters
  std::string tag;   // at most 8 characters
  bool operator==(const MyTeam&) const = default;
};

// Where the signed-in player stands in a tournament.
enum class EntryState : std::uint8_t { In, Out, NoCheckIn, Winner };

}  // namespace vantor
