#pragma once

// Whole frames of the application object on a headless toolkit context, for the side pages:
// its logic with a recording window, then its drawing, with the pointer and keys the test sets.

#include <memory>
#include <string>

#include "../headless_gui.h"
#include "support/fake_window.h"
#include "ui/app/app.h"
#include "ui/app/frame.h"
#include "ui/app/keyboard.h"

namespace vantor::ui::testing {

class PageFrames {
 public:
  explicit PageFrames(std::unique_ptr<LauncherApp> app_in) : app(std::move(app_in)) {}

  void frame(const FrameInput& input = {}) {
    Frame f(input, window, drag);
    app->logic(f);
    gui.frame([&] { frame_ui(*app, f); });
    (void)window.take_commands();
  }
  // A person's click at `at` (press, frames while held, release).
  void click(ImVec2 at) {
    gui.click_frames(at, [&] { frame(); });
    gui.mouse({-1, -1}, false);
  }
  void type(const std::string& text) {
    gui.type(text);
    frame();
  }
  void press_enter(bool ctrl) {
    FrameInput input;
    const Modifiers modifiers{.ctrl = ctrl};
    input.keys = {{.key = Key::Enter, .pressed = true, .modifiers = modifiers}};
    input.modifiers = modifiers;
    ImGui::GetIO().KeyCtrl = ctrl;
    gui.press_enter();
    frame(input);
    ImGui::GetIO().KeyCtrl = false;
  }
  // A kit measure, which needs the context's fonts inside a frame.
  template <class F>
  auto measure(F f) {
    decltype(f()) value{};
    gui.frame([&] { value = f(); });
    return value;
  }

  HeadlessGui gui;
  ::vantor::test::FakeWindow window;
  DragArea drag;
  std::unique_ptr<LauncherApp> app;
};

}  // namespace vantor::ui::testing
