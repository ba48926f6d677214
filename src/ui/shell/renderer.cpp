#include "ui/shell/renderer.h"

#include <cstdlib>
#include <string_view>

namespace vantor::ui {

Uint32 prepare_gl_window();
std::expected<std::unique_ptr<WindowRenderer>, std::string> make_gl_renderer(SDL_Window* window);
std::expected<std::unique_ptr<WindowRenderer>, std::string> make_sdl_renderer(SDL_Window* window);

RendererKind chosen_renderer() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read on the window's thread before it starts others
  if (const char* asked = std::getenv("VANTOR_RENDERER"); asked != nullptr) {
    if (std::string_view(asked) == "opengl") {
      return RendererKind::OpenGl;
    }
    if (std::string_view(asked) == "sdl") {
      return RendererKind::SdlRenderer;
    }
  }
#ifdef VANTOR_RENDERER_OPENGL
  return RendererKind::OpenGl;
#else
  return RendererKind::SdlRenderer;
#endif
}

Uint32 prepare_window_for(RendererKind kind) {
  if (kind == RendererKind::OpenGl) {
    return prepare_gl_window();
  }
  // SDL's own pixels, not a GL texture standing in for the window's framebuffer. The
  // environment (SDL_RENDER_DRIVER, SDL_FRAMEBUFFER_ACCELERATION) still decides over these.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return 0;
}

std::expected<std::unique_ptr<WindowRenderer>, std::string> make_renderer(RendererKind kind, SDL_Window* window) {
  return kind == RendererKind::OpenGl ? make_gl_renderer(window) : make_sdl_renderer(window);
}

}  // namespace vantor::ui
