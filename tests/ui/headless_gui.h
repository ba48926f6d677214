#pragma once

#include <functional>
#include <string>

#include "imgui.h"
#include "ui/kit/geometry.h"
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
  void mouse(ImVec2 pos, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    io.MouseDown[0] = down;
  }
  // Press, then release, at pos; returns whether `widget` reported a click on either frame.
  bool click(ImVec2 pos, const std::function<bool()>& widget) {
    bool clicked = false;
    mouse(pos, false);
    frame([&] { clicked |= widget(); });
    mouse(pos, true);
    frame([&] { clicked |= widget(); });
    mouse(pos, false);
    frame([&] { clicked |= widget(); });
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

 private:
  ImGuiContext* context_ = nullptr;
  ImDrawList* list_ = nullptr;
  int pressed_ = -1;
};

}  // namespace vantor::ui::testing
