#include "ui/app/voice_window.h"

#include <array>
#include <chrono>
#include <utility>

#include "imgui.h"
#include "squadcomm/ptt_keys.h"
#include "ui/app/app.h"
#include "ui/app/keyboard.h"
#include "ui/voice/page_frame.h"
#include "ui/voice/ptt_key_name.h"
#include "ui/voice/status.h"

namespace vantor::ui {
namespace {

using namespace std::chrono_literals;

// The pointer buttons push to talk can use, by their key names.
constexpr std::array<std::pair<PointerButton, std::string_view>, 3> kPttButtons{
    {{PointerButton::Middle, "MOUSE3"}, {PointerButton::Extra1, "MOUSE4"}, {PointerButton::Extra2, "MOUSE5"}}};

bool key_with_name_down(const FrameInput& input, std::string_view name) {
  for (int k = 0; k < kKeyCount; ++k) {
    const auto key = static_cast<Key>(k);
    if (voice::parse_ptt_key(key) == name && input.key_down(key)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool voice_page_in_view(const LauncherApp& app, const FrameInput& input) {
  return app.current_page == Page::TeamVoice && !app.hidden_to_tray && !app.playing_handled && !input.minimized;
}

std::optional<std::string> captured_key_name(const FrameInput& input) {
  for (const KeyEvent& e : input.keys) {
    if (!e.pressed || e.repeat) {
      continue;
    }
    if (const auto name = voice::parse_ptt_key(e.key)) {
      return std::string(*name);
    }
  }
  for (const auto& [button, name] : kPttButtons) {
    if (input.button_pressed(button)) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

bool window_ptt_reading(const FrameInput& input, const squadcomm::Settings& settings, bool capturing) {
  if (settings.mode != squadcomm::TalkMode::PushToTalk || capturing || settings.ptt_key.empty() || !input.focused ||
      input.widget_has_keyboard) {
    return false;
  }
  const squadcomm::PttKey* key = squadcomm::find_ptt_key(settings.ptt_key);
  if (!key) {
    return false;
  }
  const std::string_view name = key->name;
  if (name == "LALT" || name == "RALT") {
    return input.modifiers.alt;
  }
  if (name == "LCTRL" || name == "RCTRL") {
    return input.modifiers.ctrl;
  }
  if (name == "LSHIFT" || name == "RSHIFT") {
    return input.modifiers.shift;
  }
  for (const auto& [button, button_name] : kPttButtons) {
    if (name == button_name) {
      return input.button_down(button);
    }
  }
  return key_with_name_down(input, name);
}

namespace {

// An Escape that ends a key capture is the capture's alone. The toolkit, which reads the keys
// when the frame's drawing begins, would take it as leaving the settings' scroll area too: its
// keyboard focus would move from SET KEY out to the area and frame it until the next click.
void keep_escape_from_toolkit() {
  if (ImGui::GetCurrentContext() == nullptr) return;  // a frame's logic without a window
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = false;
}

}  // namespace

void voice_window_step(LauncherApp& app, Frame& frame) {
  const FrameInput& input = frame.input();
  const bool in_view = voice_page_in_view(app, input);
  if (!app.engine) {
    app.voice_frame = app.preview_voice ? *app.preview_voice : vantor::voice::empty_voice_snapshot();
    return;
  }
  AppEngine& engine = *app.engine;
  const bool was_capturing = app.voice_frame.capturing;
  app.voice_frame = engine.voice_frame(in_view);
  app.escape_ends_capture = app.voice_frame.ready && (was_capturing || app.voice_frame.capturing);
  if (app.escape_ends_capture && key_pressed(input, Key::Escape)) keep_escape_from_toolkit();
  const vantor::voice::VoiceSnapshot& voice = app.voice_frame;
  // The levels, countdowns and speaking marks change with nobody telling the window: while the
  // page shows, it looks every 80 ms and builds a frame only when one of them changed.
  app.voice_checking = in_view;
  if (in_view) {
    app.voice_drawn = voice::voice_shown(voice, std::chrono::steady_clock::now());
    frame.request_check_after(kVoiceCheckEvery);
  }
  if (!voice.ready) {
    return;
  }

  if (voice.capturing) {
    if (auto name = captured_key_name(input)) {
      engine.offer_captured_key(std::move(*name));
    }
  }

  voice::VoicePageState& page = app.voice_page;
  const bool want = in_view && page.tab == voice::VoiceTab::Settings;
  if (!want && page.hear_myself && voice.client.loopback) {
    engine.set_voice_loopback(false);
  }
  if (!voice.client.loopback) {
    page.hear_myself = false;
  }
  if (want != page.mic_test_on) {
    page.mic_test_on = want;
    engine.set_mic_test(want);
  }

  const bool held = window_ptt_reading(input, voice.settings, voice.capturing);
  if (held != app.window_ptt_held) {
    app.window_ptt_held = held;
    engine.set_window_ptt_held(held);
  }
}

bool voice_window_check(LauncherApp& app, WindowContext& context) {
  if (!app.voice_checking || !app.engine) {
    return false;
  }
  if (voice::voice_shown(app.engine->voice_peek(), std::chrono::steady_clock::now()) != app.voice_drawn) {
    context.request_repaint();
    return true;
  }
  context.request_check_after(kVoiceCheckEvery);
  return false;
}

bool voice_page_back(LauncherApp& app) {
  if (app.escape_ends_capture) {
    app.escape_ends_capture = false;
    app.voice_frame.capturing = false;  // the next Escape is the page's again
    if (app.engine) {
      (void)app.engine->cancel_key_capture();
    }
    return true;
  }
  if (voice::voice_page_escape(app.voice_page)) {
    return true;
  }
  return app.engine && app.engine->cancel_key_capture();
}

}  // namespace vantor::ui
