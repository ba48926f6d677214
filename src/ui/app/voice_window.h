#pragma once

// The window's part of team voice: the per-frame work (the voice events and the frame's voice
// copy, key capture, the microphone test and hear-myself, push to talk held in the window, the
// repaint while the page shows), Escape on the page, and the preview's voice sample.

#include <chrono>
#include <optional>
#include <string>

#include "squadcomm/settings.h"
#include "ui/shell/shell.h"

namespace vantor::ui {

class LauncherApp;

// The page is in view: TEAM VOICE in a window that is neither hidden to the tray, nor put away
// while the game runs, nor minimised.
[[nodiscard]] bool voice_page_in_view(const LauncherApp& app, const FrameInput& input);

// The key capture's catch in this frame's input: the first new press of a key with a
// push-to-talk name, else "MOUSE3", "MOUSE4" or "MOUSE5" for a press of the middle or a side
// pointer button.
[[nodiscard]] std::optional<std::string> captured_key_name(const FrameInput& input);

// Whether the configured push-to-talk key is held in the window: only in push-to-talk mode with
// a key set, no capture armed, the window focused and no text field taking the keys.
[[nodiscard]] bool window_ptt_reading(const FrameInput& input, const squadcomm::Settings& settings, bool capturing);

// How often the page in view looks for a changed level, countdown or speaking mark.
inline constexpr std::chrono::milliseconds kVoiceCheckEvery{80};

// The frame's team-voice work, run by the application's logic before anything is drawn.
void voice_window_step(LauncherApp& app, Frame& frame);

// The check between frames while the page is in view: a frame when something it shows has
// changed since the last one (then true), else the next check.
bool voice_window_check(LauncherApp& app, WindowContext& context);

// Escape on the voice page: clears its first transient state, else disarms key capture; true
// when the press was taken.
bool voice_page_back(LauncherApp& app);

}  // namespace vantor::ui
