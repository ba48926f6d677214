#pragma once

// The TEAM VOICE side page: draws the voice page (ui/voice/page_frame.h) from the frame's voice
// data and hands back what the player asked for (dropped in the preview).

#include "ui/model/request.h"

namespace vantor::ui::pages {

struct PageStates;
struct PageData;

// Draws the page; BACK TO PLAY goes to the PLAY page. `live`: a voice client takes the
// requests (not in the preview).
[[nodiscard]] Requests voice_page(PageStates& states, const PageData& data, bool live);

}  // namespace vantor::ui::pages
