#pragma once

// Two right-column contents of the voice page, x 508..1088 from y 164 down to 576: the MEMBERS
// tab (the server-level row of the player's role above the members view) and the text channel
// pane of the CHANNELS tab (the channel's heading, its messages and the composer). They settle
// what the player asks after drawing: the page's armed action at once, the voice commands as the
// frame's requests.

#include <cstdint>

#include "squadcomm/records.h"
#include "ui/voice/page_state.h"
#include "ui/voice/thread_model.h"

namespace vantor::ui::voice {

// The open server as the right column sees it.
struct OpenServer {
  VoiceView view;
  const squadcomm::VoiceServer& server;
  const squadcomm::ServerDetails& details;
  std::int64_t me = 0;  // the signed-in player's account id; 0 when signed out
};

void members_tab(const OpenServer& open);

// The pane of `page.viewed_text`. False when that channel is no longer on the server: the
// viewed channel is then cleared and the caller shows the voice channel panel instead.
[[nodiscard]] bool text_channel_pane(const OpenServer& open, const UtcOffsetFn& offset);

}  // namespace vantor::ui::voice
