#pragma once

// The SETTINGS tab of the voice page: microphone and speakers, the input profile and its custom
// processing, how the player talks (the push-to-talk key or the voice-activity threshold), the
// two volumes and HEAR MYSELF. Drawn every frame from the frame's voice data; what a click asks
// for comes back as one request, which `voice_settings_area` then carries out. Every settings
// change is one small edit for the voice settings procedure, queued for the frame; the preview
// drops it.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/kit/geometry.h"
#include "ui/voice/page_state.h"
#include "ui/voice/settings_model.h"
#include "voice/executor.h"

namespace vantor::ui::voice {

// The area the tab scrolls in.
inline const Rect kVoiceSettingsArea{{508, 164}, {1088, 576}};

namespace settings_request {
struct Edit {
  vantor::voice::SettingsEdit edit;
};
struct KeyCapture {
  bool on = false;  // arm push-to-talk key capture, or cancel it
};
struct DesktopShortcut {};
struct HearMyself {
  bool on = false;
};
}  // namespace settings_request
using SettingsRequest = std::variant<settings_request::Edit, settings_request::KeyCapture,
                                     settings_request::DesktopShortcut, settings_request::HearMyself>;

// A device choice box filling `rect` (`box` is `device_box` of the current name and the device
// layer's list): the chosen name (empty for the system default) when the player picked an entry
// other than the current one.
std::optional<std::string> device_combo(const Rect& rect, std::string_view id, const DeviceBox& box,
                                        std::string_view current);

// Draws the panel from its left edge `x`, its top and its width; gives the height it used.
float voice_settings_panel(const VoiceSettingsModel& model, float x, float top, float width,
                           std::optional<SettingsRequest>& request);

// The scroll area over the tab with the panel in it; what the player asked for this frame.
std::optional<SettingsRequest> draw_voice_settings(const VoiceSnapshot& snapshot);

// Carries a request out: edits go to the voice settings procedure, the key, shortcut and
// HEAR MYSELF buttons act on the voice handle, all through the command queue. Nothing happens in
// the preview.
void apply_settings_request(VoicePageState& page, VoiceCommands& commands, SettingsRequest request);

// The SETTINGS tab: draws, then carries out what the player asked for.
void voice_settings_area(VoiceView view);

}  // namespace vantor::ui::voice
