#pragma once

// The window's part around a voice view in the tests with an engine: the view hands back its
// requests on a live page, and the window's own carry-out then carries them out on the engine,
// as the frame does once the window is drawn.

#include <memory>
#include <utility>

#include "support/fake_window.h"
#include "ui/app/app.h"
#include "ui/app/carry_out.h"
#include "ui/model/request.h"

namespace vantor::ui::voice {

// Carries `requests` out as a window over `engine` would.
inline void carry_out_on(const std::shared_ptr<::vantor::Engine>& engine, const Requests& requests) {
  LauncherApp app({.engine = engine_for_window(engine)});
  ::vantor::test::FakeWindow window;
  DragArea drag;
  const FrameInput input;
  Frame frame(input, window, drag);
  carry_out(app, frame, requests, 0);
}

// Runs `view` with the requests it fills, then carries them out on `engine`; gives what `view`
// gives.
template <class F>
decltype(auto) with_live_requests(const std::shared_ptr<::vantor::Engine>& engine, F&& view) {
  Requests requests;
  struct CarryOutAtEnd {
    Requests& requests;
    const std::shared_ptr<::vantor::Engine>& engine;
    ~CarryOutAtEnd() { carry_out_on(engine, requests); }
  } carry_out_at_end{requests, engine};
  return std::forward<F>(view)(requests);
}

}  // namespace vantor::ui::voice
