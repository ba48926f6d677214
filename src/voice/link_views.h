#pragma once

// The voice client's relay links as the game's voice panel receives them: one plain record per
// server, and the speaker levels as the panel's view carries them.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "squadcomm/client.h"
#include "squadcomm/ipc_view.h"

namespace vantor::voice {

// One view per link, in ascending server id order. `now` is the monotonic clock's now, against
// which a retrying link's seconds left are counted (rounded up, at least 1).
[[nodiscard]] std::vector<std::pair<std::int64_t, squadcomm::ServerLinkView>> link_views(
    const std::map<std::int64_t, squadcomm::LinkStatus>& links, squadcomm::Instant now);

// A speaker's level to the nearest multiple of 0.05, halves away from zero, so that the panel's
// view changes only when a level moves visibly.
[[nodiscard]] float round_speaker_level(float level);

}  // namespace vantor::voice
