#pragma once

// The TEAM VOICE side page: draws the voice page (ui/voice/page_frame.h) from the frame's voice
// data; its commands go into the frame's queue (dropped in the preview).

namespace vantor::ui::pages {

struct PageStates;
struct PageData;

// Draws the page; BACK TO PLAY goes to the PLAY page.
void voice_page(PageStates& states, const PageData& data);

}  // namespace vantor::ui::pages
