/*
 * Asks the X server itself for a window's top-left screen position, through the X11 handles that
 * SDL exposes. The window must be mapped and viewable, and its origin is then translated into
 * root-window coordinates; any other driver or any failed call gives no point.
 */
#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/window_place.h"

namespace vantor::platform {

std::optional<ScreenPoint> window_screen_origin(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return std::nullopt;
  }
  Display* display = info.info.x11.display;
  const ::Window handle = info.info.x11.window;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, handle, &attributes) == 0 || attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  ScreenPoint origin;
  ::Window child = 0;
  // Translating the window's own (0, 0) into root coordinates gives its absolute screen position;
  // the child output is not used.
  if (XTranslateCoordinates(display, handle, attributes.root, 0, 0, &origin.x, &origin.y, &child) == 0) {
    return std::nullopt;
  }
  return origin;
}

}  // namespace vantor::platform
