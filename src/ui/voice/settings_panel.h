#pragma once

// The SETTINGS tab of the voice page: microphone and speakers, the input profile and its custom
// processing, how the player talks (the push-to-talk key or the voice-activity threshold), the
// two volumes and HEAR MYSELF. Drawn every frame from the frame's voice data; what a click asks
// for comes back as one request of the window's vocabulary, which `voice_settings_area` hands to
// the frame: every settings change is one small edit for the voice settings procedure; the key,
// shortcut and HEAR MYSELF buttons are voice commands. The preview drops them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/geometry.h"
#include "ui/model/request.h"
#include "ui/voice/page_state.h"
#include "ui/voice/settings_model.h"

namespace vantor::ui::voice {

// The area the tab scrolls in.
inline const Rect kVoiceSettingsArea{{508, 164}, {1088, 576}};

// A device choice box filling `rect` (`box` is `device_box` of the current name and the device
// layer's list): the chosen name (empty for the system default) when the player picked an entry
// other than the current one.
std::optional<std::string> device_combo(const Rect& rect, std::string_view id, const DeviceBox& box,
                                        std::string_view current);

// Draws the panel from its left edge `x`, its top and its width; gives the height it used.
float voice_settings_panel(const VoiceSettingsModel& model, float x, float top, float width,
                           std::optional<Request>& request);

// The scroll area over the tab with the panel in it; what the player asked for this frame.
std::optional<Request> draw_voice_settings(const VoiceSnapshot& snapshot);

// Hands a request of the panel to the frame, on a live page only; HEAR MYSELF also marks the
// loopback as the page's, which the window ends when the tab stops showing.
void apply_settings_request(const VoiceView& view, Request request);

// The SETTINGS tab: draws, then hands back what the player asked for.
void voice_settings_area(const VoiceView& view);

}  // namespace vantor::ui::voice
