#pragma once

// The text channel view: one channel's messages in a scrolling area of their own, with the link
// that loads older ones, the line of an empty thread, and DELETE and REPORT on the message under
// the pointer. It changes nothing: the clicks go back to the text channel pane. Author names
// carry the member menu.

#include <cstdint>

#include "squadcomm/ipc_view.h"
#include "ui/kit/geometry.h"
#include "ui/voice/members_tab_model.h"
#include "ui/voice/members_view.h"
#include "ui/voice/thread_model.h"

namespace vantor::ui::voice {

struct ThreadInput {
  std::int64_t channel = 0;
  const squadcomm::ThreadView& thread;
  std::int64_t me = 0;  // the signed-in player's account id
  bool may_manage = false;
};

// Scrolls within `area` (each channel keeps its own position; at the bottom it stays there as
// messages arrive) and draws the thread inside it.
[[nodiscard]] ThreadRequests voice_thread_view(const Rect& area, const ThreadInput& input, const ServerView& server,
                                               const UtcOffsetFn& offset);

}  // namespace vantor::ui::voice
