#pragma once

// What draws the window's picture: the toolkit's triangles into a canvas that keeps the
// picture between frames, the canvas onto the window, and the picture read back. The shell's
// frame loop decides what to draw (damage.h); the renderer only carries it out.
//
// It is SDL's 2D renderer on its software driver: the window needs no OpenGL driver, whose
// shader compiler alone takes more memory than the whole window does this way, and the
// launcher's frames (a few tiles at a time) cost less on the processor without one.
// SDL_RENDER_DRIVER in the environment still picks another of SDL's drivers.

#include <SDL.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "ui/kit/geometry.h"
#include "ui/kit/palette.h"

namespace vantor::ui {

struct Screenshot;

class WindowRenderer {
 public:
  // Tells SDL which driver to use; before the window is made.
  static void choose_driver();
  // The renderer over the window; sets up the current toolkit context's side of it too, naming
  // SDL's driver as the toolkit's renderer ("software", "opengl", "opengles2").
  [[nodiscard]] static std::expected<std::unique_ptr<WindowRenderer>, std::string> create(SDL_Window* window);

  ~WindowRenderer();
  WindowRenderer(const WindowRenderer&) = delete;
  WindowRenderer& operator=(const WindowRenderer&) = delete;

  // The window's drawable size in pixels.
  void drawable_size(int& width, int& height);
  // Uploads the font atlas when it holds pixels that aren't in the texture yet (after a build),
  // then drops the atlas's copy of them.
  void update_fonts(ImGuiIO& io);
  // Draws to the canvas from now on, made anew for a new size; false: there is none, draw to
  // the window (whose picture holds nothing certain after a present). `fresh`: the canvas is
  // new (empty) and must be drawn whole.
  bool bind_canvas(int width, int height, bool& fresh);
  // Fills the rectangles (display points) with the colour.
  void clear(const std::vector<Rect>& rects, Rgb colour, ImVec2 scale);
  void render(ImDrawData& data);
  // Copies the canvas to the window and draws to the window again.
  void present_canvas();
  // The picture last drawn, rows from the top down; empty when it can't be read.
  void read_pixels(Screenshot& shot);
  // Shows what was drawn.
  void present();

 private:
  explicit WindowRenderer(SDL_Renderer* renderer);

  SDL_Renderer* renderer_;
  SDL_Texture* font_ = nullptr;
  int font_width_ = 0;
  int font_height_ = 0;
  SDL_Texture* canvas_ = nullptr;
  int canvas_width_ = 0;
  int canvas_height_ = 0;
  bool can_target_ = false;
  bool software_ = false;
  std::vector<ImDrawVert> vertices_;  // a draw list's vertices in pixels, when they aren't as the list has them
};

}  // namespace vantor::ui
