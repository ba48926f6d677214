#pragma once

#include <array>
#include <deque>
#include <optional>

#include "imgui.h"
#include "ui/shell/shell.h"

namespace vantor::ui {

// One of the window's pointer events, at its place in the window.
struct PointerEvent {
  ImVec2 pos{0, 0};
  std::optional<PointerButton> button;  // none: the pointer moved
  bool pressed = false;
};

// The pointer as one frame hands it to the toolkit.
struct PointerFrame {
  std::optional<ImVec2> pos;  // where the last event taken happened; none when none was taken
  std::array<bool, kPointerButtonCount> down{};
};

// The toolkit reads the pointer once a frame, as a place and the buttons held, so a press and
// its release that both arrive between two frames (a quick click, or any click on a busy
// machine) would be lost, and a release and a new press would look like one long hold. The
// feed keeps the window's pointer events in order and hands each frame the events up to and
// including the first button change, at the place it happened; the rest wait for the next
// frame, which the window runs at once while any wait. So every press and every release gets
// a frame of its own, none is dropped and none is doubled. A button event that changes nothing
// (a release of a button not held) is ignored.
class PointerFeed {
 public:
  void push(const PointerEvent& event);
  // Takes this frame's events off the queue.
  PointerFrame take_frame();
  // Events wait for a frame.
  bool waiting() const { return !queue_.empty(); }
  // Drops what waits and lets every button go: the window took no input for a while (a modal
  // dialog of its own had it), and a release met afterwards changes nothing.
  void reset();

 private:
  std::deque<PointerEvent> queue_;
  std::array<bool, kPointerButtonCount> down_{};         // as handed to the toolkit
  std::array<bool, kPointerButtonCount> queued_down_{};  // once every waiting event is handed
};

}  // namespace vantor::ui
