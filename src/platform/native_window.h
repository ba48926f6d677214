#pragma once

// How other programs name the launcher's window: a dialog that belongs to it (the folder
// chooser) is made transient for and modal to the window through this name.

#include <cstdint>
#include <string>

struct SDL_Window;

namespace vantor::platform {

struct NativeWindow {
  std::uint64_t x11_window = 0;  // 0: not an X11 window (or none at all)

  [[nodiscard]] bool known() const { return x11_window != 0; }
  // The parent handle the desktop portals take ("x11:<hex id>"); empty when unknown.
  [[nodiscard]] std::string portal_handle() const;
};

// The desktop's name for an SDL window; unknown when SDL runs on another video driver.
[[nodiscard]] NativeWindow native_window_of(SDL_Window* window);

}  // namespace vantor::platform
