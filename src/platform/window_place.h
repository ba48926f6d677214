#pragma once

#include <optional>

struct SDL_Window;

namespace vantor::platform {

struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Where the display server has the window's top-left corner on the screen now, asked of the
// server itself; none when it can't say (another video driver, the window not shown). SDL's own
// record of the place follows the window manager's notices, which can arrive out of step.
[[nodiscard]] std::optional<ScreenPoint> window_screen_origin(SDL_Window* window);

}  // namespace vantor::platform
