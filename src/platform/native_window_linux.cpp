/*
 * Reads an SDL window's X11 id through SDL's window-manager info and writes it out as a portal
 * parent handle; a null window, a failed query or another video driver gives the empty, unknown
 * NativeWindow.
 */
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

#include "platform/native_window.h"

namespace vantor::platform {

std::string NativeWindow::portal_handle() const {
  if (x11_window == 0) {
    return {};
  }
  char handle[32];
  // For example, an id of 0x3a00007 gives "x11:3a00007".
  std::snprintf(handle, sizeof handle, "x11:%llx", static_cast<unsigned long long>(x11_window));
  return handle;
}

NativeWindow native_window_of(SDL_Window* window) {
  if (window == nullptr) {
    return {};
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return {};
  }
  return {.x11_window = static_cast<std::uint64_t>(info.info.x11.window)};
}

}  // namespace vantor::platform
