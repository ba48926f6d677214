#pragma once

// What the game's voice panel receives: the voice client's relay links as one plain record per
// server, the speaker levels as the view carries them, and the whole view of one frame's voice
// data.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "squadcomm/client.h"
#include "squadcomm/ipc_view.h"
#include "voice/voice_state.h"

namespace vantor::voice {

// One view per link, in ascending server id order. `now` is the monotonic clock's now, against
// which a retrying link's seconds left are counted (rounded up, at least 1).
[[nodiscard]] std::vector<std::pair<std::int64_t, squadcomm::ServerLinkView>> link_views(
    const std::map<std::int64_t, squadcomm::LinkStatus>& links, squadcomm::Instant now);

// A speaker's level to the nearest multiple of 0.05, halves away from zero, so that the panel's
// view changes only when a level moves visibly.
[[nodiscard]] float round_speaker_level(float level);

// The game panel's view of one frame's voice data, for the account `me` (0: nobody signed in,
// and then the view is never ready). A pure function: the same snapshot, account and `now`
// (against which retrying links count their seconds, as in `link_views`) give the same view,
// so the session's "send only what changed" sees no change where there is none.
[[nodiscard]] squadcomm::PanelView panel_view_from_snapshot(const VoiceSnapshot& snapshot, std::int64_t me,
                                                            squadcomm::Instant now);

}  // namespace vantor::voice
