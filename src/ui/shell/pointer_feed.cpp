#include "ui/shell/pointer_feed.h"

namespace vantor::ui {

void PointerFeed::push(const PointerEvent& event) {
  if (event.button) {
    bool& down = queued_down_[static_cast<std::size_t>(*event.button)];
    if (down == event.pressed) {
      return;
    }
    down = event.pressed;
  }
  queue_.push_back(event);
}

PointerFrame PointerFeed::take_frame() {
  PointerFrame frame;
  bool changed = false;
  // Motion after a change waits too: the toolkit sees the press or release where it happened.
  while (!queue_.empty() && !changed) {
    const PointerEvent& event = queue_.front();
    if (event.button) {
      down_[static_cast<std::size_t>(*event.button)] = event.pressed;
      changed = true;
    }
    frame.pos = event.pos;
    queue_.pop_front();
  }
  frame.down = down_;
  return frame;
}

void PointerFeed::reset() {
  queue_.clear();
  down_ = {};
  queued_down_ = {};
}

}  // namespace vantor::ui
