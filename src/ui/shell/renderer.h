#pragma once

// What draws the window's picture: the toolkit's triangles into a canvas that keeps the
// picture between frames, the canvas onto the window, and the picture read back. The shell's
// frame loop decides what to draw (damage.h); a renderer only carries it out.

#include <SDL.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imgui.h"
#include "ui/kit/geometry.h"
#include "ui/kit/palette.h"

namespace vantor::ui {

struct Screenshot;

enum class RendererKind : std::uint8_t {
  OpenGl,       // an OpenGL 3 context of the window's own, drawn with the toolkit's GL backend
  SdlRenderer,  // SDL's 2D renderer (its driver as SDL_RENDER_DRIVER or SDL picks it)
};

// The kind built as the default, unless VANTOR_RENDERER names another ("opengl" or "sdl").
RendererKind chosen_renderer();

class WindowRenderer {
 public:
  virtual ~WindowRenderer() = default;

  // The window's drawable size in pixels.
  virtual void drawable_size(int& width, int& height) = 0;
  // Before the toolkit's frame.
  virtual void new_frame() {}
  // Uploads the font atlas when it holds pixels that aren't in the texture yet (after a build),
  // then drops the atlas's copy of them.
  virtual void update_fonts(ImGuiIO& io) = 0;
  // Draws to the canvas from now on, made anew for a new size; false: there is none, draw to
  // the window (whose picture holds nothing certain after a present). `fresh`: the canvas is new
  // (empty) and must be drawn whole.
  virtual bool bind_canvas(int width, int height, bool& fresh) = 0;
  // Fills the rectangles (display points) with the colour.
  virtual void clear(const std::vector<Rect>& rects, Rgb colour, ImVec2 scale) = 0;
  virtual void render(ImDrawData& data) = 0;
  // Copies the canvas to the window and draws to the window again.
  virtual void present_canvas() = 0;
  // The picture last drawn, rows from the top down.
  virtual void read_pixels(Screenshot& shot) = 0;
  // Shows what was drawn.
  virtual void swap() = 0;
};

// The SDL window flags and GL attributes the kind needs, before the window is made.
Uint32 prepare_window_for(RendererKind kind);
// The renderer over a window made with prepare_window_for's flags; sets up the toolkit's side
// of it too (the current context).
[[nodiscard]] std::expected<std::unique_ptr<WindowRenderer>, std::string> make_renderer(RendererKind kind,
                                                                                      SDL_Window* window);

}  // namespace vantor::ui
