#pragma once

// The TEAM VOICE side page: draws the voice page (ui/voice/page_frame.h) from the frame's voice
// data with the engine the frame hands it (none in the preview, where commands are dropped).

namespace vantor::ui::pages {

struct PageStates;
struct PageData;

// Draws the page; BACK TO PLAY goes to the PLAY page.
void voice_page(PageStates& states, const PageData& data);

}  // namespace vantor::ui::pages
