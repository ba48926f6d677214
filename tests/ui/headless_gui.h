#pragma once

#include <functional>
#include <optional>
#include <string>

#include "imgui.h"
#include "ui/kit/geometry.h"
#include "ui/kit/keys.h"
#include "ui/kit/palette.h"
#include "ui/kit/text.h"
#include "ui/kit/text_edit.h"

namespace vantor::ui::testing {

// A toolkit context with the launcher's fonts and style and no renderer: frames are built
// and their draw lists inspected, the input is set by the test.
class HeadlessGui {
 public:
  static constexpr int kEnterKey = ImGuiKey_Enter + 1;

  HeadlessGui() {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {1120, 680};
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
      io.KeyMap[key] = key + 1;
    }
    install_fonts(io);
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    apply_window_style(ImGui::GetStyle());
  }
  ~HeadlessGui() {
    forget_fonts(context_);
    ImGui::DestroyContext(context_);
  }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  // Runs one frame with `draw` inside the full-window root area; returns its draw list's
  // vertex count after drawing.
  void frame(const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    if (pressed_ >= 0) {
      if (const std::optional<Key> key = kit_key(static_cast<ImGuiKey_>(pressed_))) {
        queue_key_press(*key, held_modifiers(), false);  // as the shell passes each press on
      }
    }
    if (io.KeysDown[kEnterKey]) {
      queue_key_press(Key::Enter, held_modifiers(), false);
    }
    refresh_fonts(io);  // characters met in the last frame join the atlas, as in the shell
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1120, 680});
    ImGui::Begin("##window", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    list_ = ImGui::GetWindowDrawList();
    draw();
    ImGui::End();
    ImGui::Render();
    io.KeysDown[kEnterKey] = false;
    if (pressed_ >= 0) {
      io.KeysDown[io.KeyMap[pressed_]] = false;
      pressed_ = -1;
    }
  }
  void mouse(ImVec2 pos, bool down, ImGuiMouseButton button = ImGuiMouseButton_Left) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    io.MouseDown[button] = down;
  }
  // The frames a person's click draws while the button is down, after the press's own: a
  // button held some 50 to 150 ms spans a frame or more.
  static constexpr int kHeldFrames = 2;
  // A click as a person makes it, with `run_frame` running each frame: the pointer comes to
  // `pos`, the button goes down, `held` more frames are drawn while it stays down, and it comes
  // up over `release_at` (the same place unless given).
  void click_frames(ImVec2 pos, const std::function<void()>& run_frame, int held = kHeldFrames,
                    std::optional<ImVec2> release_at = std::nullopt, ImGuiMouseButton button = ImGuiMouseButton_Left) {
    mouse(pos, false, button);
    run_frame();
    mouse(pos, true, button);
    run_frame();
    for (int i = 0; i < held; ++i) {
      run_frame();
    }
    mouse(release_at.value_or(pos), false, button);
    run_frame();
  }
  // A person's click on `widget` (drawn in every frame) at `pos`; whether it reported a click in
  // any frame.
  bool click(ImVec2 pos, const std::function<bool()>& widget, int held = kHeldFrames) {
    bool clicked = false;
    click_frames(
        pos, [&] { frame([&] { clicked |= widget(); }); }, held);
    return clicked;
  }
  void press_enter() { ImGui::GetIO().KeysDown[kEnterKey] = true; }
  // Characters typed before the next frame.
  void type(const std::string& text) { queue_typed_text(text); }
  // Holds a navigation key for the next frame, from now on: as in the shell, the window's own
  // logic before the frame sees the toolkit's keys already.
  void press(ImGuiKey_ key) {
    pressed_ = key;
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[key]] = true;
  }
  ImDrawList* list() const { return list_; }

  // The modifiers the test holds through the toolkit's state.
  static Modifiers held_modifiers() {
    const ImGuiIO& io = ImGui::GetIO();
    return {.alt = io.KeyAlt, .ctrl = io.KeyCtrl, .shift = io.KeyShift, .command = io.KeySuper};
  }
  // The window's key for a toolkit key, where the text edits know it.
  static std::optional<Key> kit_key(ImGuiKey_ key) {
    switch (key) {
      case ImGuiKey_Tab:
        return Key::Tab;
      case ImGuiKey_LeftArrow:
        return Key::ArrowLeft;
      case ImGuiKey_RightArrow:
        return Key::ArrowRight;
      case ImGuiKey_UpArrow:
        return Key::ArrowUp;
      case ImGuiKey_DownArrow:
        return Key::ArrowDown;
      case ImGuiKey_PageUp:
        return Key::PageUp;
      case ImGuiKey_PageDown:
        return Key::PageDown;
      case ImGuiKey_Home:
        return Key::Home;
      case ImGuiKey_End:
        return Key::End;
      case ImGuiKey_Insert:
        return Key::Insert;
      case ImGuiKey_Delete:
        return Key::Delete;
      case ImGuiKey_Backspace:
        return Key::Backspace;
      case ImGuiKey_Space:
        return Key::Space;
      case ImGuiKey_Enter:
      case ImGuiKey_KeyPadEnter:
        return Key::Enter;
      case ImGuiKey_Escape:
        return Key::Escape;
      case ImGuiKey_A:
        return Key::A;
      case ImGuiKey_C:
        return Key::C;
      case ImGuiKey_V:
        return Key::V;
      case ImGuiKey_X:
        return Key::X;
      case ImGuiKey_Y:
        return Key::Y;
      case ImGuiKey_Z:
        return Key::Z;
      default:
        return std::nullopt;
    }
  }

 private:
  ImGuiContext* context_ = nullptr;
  ImDrawList* list_ = nullptr;
  int pressed_ = -1;
};

}  // namespace vantor::ui::testing
