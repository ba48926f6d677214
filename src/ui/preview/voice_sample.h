#pragma once

// The voice data of the preview window: two servers, channels, members, a ban, invites both
// ways, a text thread, presence, a talking member, devices and measured relays, so that every
// voice scene can be shown without signing in or starting anything.

#include <string_view>

#include "ui/voice/page_state.h"

namespace vantor::ui::voice {

// The player is Rook (user 1), owner of "Nordic" (server 3, open, in its General channel).
[[nodiscard]] VoiceSnapshot voice_preview_sample();

// The page's view for a preview variant: the "general" text channel is shown; "voice_channel"
// shows the voice channel's panel instead, "voice_members", "voice_relay" and "voice_settings"
// select their tab; any other name keeps the tab.
void apply_voice_variant(VoicePageState& page, std::string_view variant);

}  // namespace vantor::ui::voice

namespace vantor::ui {

class LauncherApp;

// The preview's voice sample, for a window that starts on TEAM VOICE; a voice variant picks the
// tab or the view.
void voice_preview_data(LauncherApp& app);

}  // namespace vantor::ui
