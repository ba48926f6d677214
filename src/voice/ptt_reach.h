#pragma once

// Where the push-to-talk key works on this desktop, in the player's words: shown under the key
// box of the voice settings and carried in the game panel's view.

#include <string>

#include "base/tone.h"
#include "squadcomm/ptt_keys.h"
#include "squadcomm/ptt_state.h"

namespace vantor::voice {

struct ReachText {
  std::string text;
  Tone tone = Tone::Muted;
  bool offer_setup = false;  // offer the SET UP DESKTOP SHORTCUT button
  bool operator==(const ReachText&) const = default;
};

// `key` is the configured key's row, or null when no key is set or its stored name is unknown.
[[nodiscard]] ReachText push_to_talk_reach_text(const squadcomm::PttBackend& status, const squadcomm::PttKey* key);

}  // namespace vantor::voice
