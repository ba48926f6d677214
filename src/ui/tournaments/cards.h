#pragma once

// The tournament list's texts: the cards with their badges and status lines, the three groups
// of the list, the countdowns and the freshness note under a list or a page. Pure functions of
// the frame's data and the current time; the drawing code only places what they give.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tournaments/records.h"
#include "ui/model/main_view.h"

namespace vantor::ui::tournaments {

// Between two facts on one line of a card or the detail panel.
inline constexpr std::string_view kDot = " \u00b7 ";

// The local offset from UTC at a moment (core/tournaments/local_time.h's `local_utc_offset`, or
// a fixed one in tests).
using OffsetFn = std::function<std::int64_t(std::int64_t)>;

struct ToneText {
  std::string text;
  Tone tone = Tone::Muted;
  bool operator==(const ToneText&) const = default;
};

// The texts of one list card.
struct TournamentCard {
  std::string name;
  std::string mode_label;  // upper case
  std::string meta_line;
  std::string badge;
  Tone badge_tone = Tone::Muted;
  std::string status_line;
  std::optional<std::string> you_badge;
  Tone you_tone = Tone::Muted;
  std::int64_t id = 0;
  bool operator==(const TournamentCard&) const = default;
};

struct TournamentGroups {
  std::vector<TournamentCard> live;
  std::vector<TournamentCard> upcoming;
  std::vector<TournamentCard> recent;  // the five latest, newest first
};

inline constexpr std::size_t kRecentCut = 5;

// Sign-up is open: as the service says when it says so; otherwise only in the sign-up state,
// while its closing time (when there is one) is still ahead.
[[nodiscard]] bool signup_is_open(const Tournament& t, std::int64_t now);

[[nodiscard]] ToneText state_badge(const Tournament& t, std::int64_t now);
// "0:59", "1 H 00 MIN", "1 D 1 H"; a negative time reads 0:00.
[[nodiscard]] std::string countdown_text(std::int64_t seconds);
[[nodiscard]] std::string start_line_text(const Tournament& t, std::int64_t now);
// "{entries} / {max} teams", "1 player" …
[[nodiscard]] std::string entry_count_text(const Tournament& t);
[[nodiscard]] TournamentCard tournament_card_model(const Tournament& t, std::int64_t now, const OffsetFn& offset);
[[nodiscard]] TournamentGroups group_tournaments(std::span<const Tournament> list, std::int64_t now,
                                                 const OffsetFn& offset);

// `age_text` with its first letter in lower case: "just now", "3 min ago".
[[nodiscard]] std::string age_in_sentence(std::int64_t then, std::int64_t now);
// The freshness of a list or page for the foot bar, from its fetch time and last refresh error;
// `offset_text` names the time zone of the list's times.
[[nodiscard]] ToneText stale_note(std::int64_t fetch_time, const std::string& error, std::int64_t now,
                                  const std::optional<std::string>& offset_text);

}  // namespace vantor::ui::tournaments
