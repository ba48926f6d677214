#pragma once

// The window's part around a voice view in the tests with an engine: the view queues into a
// live command queue, and the queue then runs on the engine, as the frame does after drawing.

#include <memory>
#include <utility>

#include "ui/voice/page_state.h"

namespace vantor::ui::voice {

template <class F>
decltype(auto) with_live_commands(const std::shared_ptr<::vantor::Engine>& engine, F&& view) {
  VoiceCommands commands(true);
  struct RunAtEnd {
    VoiceCommands& commands;
    const std::shared_ptr<::vantor::Engine>& engine;
    ~RunAtEnd() { commands.run(engine); }
  } run_at_end{commands, engine};
  return std::forward<F>(view)(commands);
}

}  // namespace vantor::ui::voice
