#pragma once

// The tournament detail page's texts: the summary under the name, the "You" panel that tells
// the player where they stand and offers the next step, the match line and the count of games
// being played. Pure functions of the frame's page, the sign-in and the current time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/tournaments/records.h"
#include "ui/tournaments/cards.h"

namespace vantor::ui::tournaments {

// What the panel's buttons do; the numbers are fixed.
enum class PanelAction : std::uint8_t {
  GoSignIn = 0,
  OpenSignUp = 1,
  OpenTeamSignUp = 2,
  OpenRoster = 3,
  OpenWithdraw = 4,
  CheckInNow = 5,
};

struct PanelButton {
  std::string label;
  PanelAction action = PanelAction::GoSignIn;
  bool operator==(const PanelButton&) const = default;
};

struct YourPart {
  std::vector<ToneText> lines;
  std::vector<PanelButton> buttons;  // left of BACK TO THE LIST
  std::optional<PanelButton> primary;
  bool operator==(const YourPart&) const = default;
};

// Checking: nobody is signed in yet while the start-up restores the saved sign-in.
enum class SignInState : std::uint8_t { Checking, SignedOut, SignedIn };

[[nodiscard]] YourPart your_part_panel(const TournamentPage& page, SignInState sign_in, std::int64_t now,
                                       const OffsetFn& offset);
[[nodiscard]] std::string your_match_line(const TournamentPage& page, const Series& series, std::int64_t entry_id);
[[nodiscard]] std::string detail_subtitle_text(const Tournament& t, std::int64_t now, const OffsetFn& offset);
[[nodiscard]] std::string games_on_now_text(const TournamentPage& page);
[[nodiscard]] std::string roster_text(const TournamentEntry& entry);
// "st", "nd", "rd" or "th" for a place.
[[nodiscard]] std::string ordinal_ending(std::int32_t n);
// ", placed 2nd".
[[nodiscard]] std::string ordinal_suffix(std::int32_t n);

// The player's entry in the page's list, when the player has one there.
[[nodiscard]] const TournamentEntry* own_entry(const TournamentPage& page);

}  // namespace vantor::ui::tournaments
