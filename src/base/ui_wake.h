#pragma once

// `ui_context`: the process-wide cell through which threads other than the main thread reach
// the launcher's window. The window fills it once when it opens; until then it is empty and
// `wake_ui` does nothing (the first frame draws the state anyway). The cell holds plain
// callbacks so that the back-end never sees the GUI toolkit.

#include <functional>

namespace vantor {

struct UiContext {
  // Asks the window to run its next frame soon. Callable from any thread.
  std::function<void()> request_repaint;
  // Makes a hidden or minimised window visible and asks for a repaint. Any thread.
  std::function<void()> bring_to_front;
};

// Fills the cell; only the first call has an effect (the value then lives until the process
// ends). Returns whether this call filled it.
bool set_ui_context(UiContext context);

// The cell's content, or nullptr while it is empty. Lock-free.
[[nodiscard]] const UiContext* ui_context();

// The repaint notifier: asks the window for a repaint when it exists. Never blocks.
void wake_ui();

}  // namespace vantor
