// The toolkit's triangles go to SDL_RenderGeometryRaw as they are. Written here rather than
// built from the toolkit's example backend: that one ships only as documentation (a path that
// minimal systems leave out), uploads the font atlas in an RGBA copy of its own and can't update
// it in place when characters join it.
#include "ui/shell/renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imgui.h"
#include "ui/shell/shell.h"

namespace vantor::ui {

void WindowRenderer::choose_driver() {
  // SDL's own pixels, not an OpenGL texture standing in for the window's framebuffer. The
  // environment (SDL_RENDER_DRIVER, SDL_FRAMEBUFFER_ACCELERATION) still decides over these.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

std::expected<std::unique_ptr<WindowRenderer>, std::string> WindowRenderer::create(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) {
    return std::unexpected(std::string("no renderer: ") + SDL_GetError());
  }
  return std::unique_ptr<WindowRenderer>(new WindowRenderer(renderer));
}

WindowRenderer::WindowRenderer(SDL_Renderer* renderer) : renderer_(renderer) {
  SDL_RendererInfo info{};
  const char* driver = "sdl";
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    can_target_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    driver = info.name;  // SDL's own text, kept for the life of the program
  }
  ImGuiIO& io = ImGui::GetIO();
  // Which of SDL's drivers draws: the environment may have picked another than the software one.
  io.BackendRendererName = driver;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

WindowRenderer::~WindowRenderer() {
  ImGuiIO& io = ImGui::GetIO();
  io.BackendRendererName = nullptr;
  io.Fonts->SetTexID(nullptr);
  if (canvas_ != nullptr) {
    SDL_DestroyTexture(canvas_);
  }
  if (font_ != nullptr) {
    SDL_DestroyTexture(font_);
  }
  SDL_DestroyRenderer(renderer_);
}

void WindowRenderer::drawable_size(int& width, int& height) {
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) {
    width = 0;
    height = 0;
  }
}

// The atlas goes up as white with the glyph's coverage as alpha, written straight into the
// texture's own pixels: no RGBA copy of the whole atlas is made on the way.
void WindowRenderer::update_fonts(ImGuiIO& io) {
  ImFontAtlas& atlas = *io.Fonts;
  if (atlas.TexPixelsAlpha8 == nullptr && atlas.TexPixelsRGBA32 == nullptr && font_ != nullptr &&
      atlas.TexID == static_cast<ImTextureID>(font_)) {
    return;
  }
  unsigned char* alpha = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
  if (font_ != nullptr && (width != font_width_ || height != font_height_)) {
    SDL_DestroyTexture(font_);
    font_ = nullptr;
  }
  if (font_ == nullptr) {
    font_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (font_ == nullptr) {
      atlas.SetTexID(nullptr);
      return;  // text and shapes draw untextured: visible, if not right, and no crash
    }
    font_width_ = width;
    font_height_ = height;
    SDL_SetTextureBlendMode(font_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(font_, SDL_ScaleModeLinear);
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(font_, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < height; ++y) {
      auto* row =
          reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch);
      const unsigned char* from = alpha + static_cast<std::ptrdiff_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        row[x] = (static_cast<std::uint32_t>(from[x]) << 24) | 0x00FFFFFFu;
      }
    }
    SDL_UnlockTexture(font_);
  }
  atlas.SetTexID(static_cast<ImTextureID>(font_));
  atlas.ClearTexData();
}

bool WindowRenderer::bind_canvas(int width, int height, bool& fresh) {
  fresh = false;
  if (!can_target_ || width <= 0 || height <= 0) {
    return false;
  }
  if (canvas_ == nullptr || width != canvas_width_ || height != canvas_height_) {
    if (canvas_ != nullptr) {
      SDL_DestroyTexture(canvas_);
    }
    canvas_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (canvas_ == nullptr) {
      can_target_ = false;
      return false;
    }
    SDL_SetTextureBlendMode(canvas_, SDL_BLENDMODE_NONE);
    canvas_width_ = width;
    canvas_height_ = height;
    fresh = true;
  }
  if (SDL_SetRenderTarget(renderer_, canvas_) != 0) {
    SDL_DestroyTexture(canvas_);
    canvas_ = nullptr;
    can_target_ = false;
    return false;
  }
  return true;
}

void WindowRenderer::clear(const std::vector<Rect>& rects, Rgb colour, ImVec2 scale) {
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, colour.r, colour.g, colour.b, 255);
  std::vector<SDL_Rect> pixels;
  pixels.reserve(rects.size());
  for (const Rect& r : rects) {
    const int x0 = static_cast<int>(r.min.x * scale.x);
    const int y0 = static_cast<int>(r.min.y * scale.y);
    pixels.push_back({x0, y0, static_cast<int>(r.max.x * scale.x) - x0, static_cast<int>(r.max.y * scale.y) - y0});
  }
  SDL_RenderFillRects(renderer_, pixels.data(), static_cast<int>(pixels.size()));
}

void WindowRenderer::render(ImDrawData& data) {
  int width = 0;
  int height = 0;
  drawable_size(width, height);
  const ImVec2 scale = data.FramebufferScale;
  const ImVec2 origin = data.DisplayPos;
  // The software driver puts a corner on the pixel its coordinate falls in, cutting the
  // fraction off (a rectangle from y = 640.7 starts on row 640), where a graphics card takes the
  // pixels whose centres are inside (row 641). Half a pixel more makes the cut a rounding, which
  // comes to the same as the pixel centres.
  const float nudge = software_ ? 0.5f : 0.0f;
  // It takes a texel the same way, cutting the fraction off the coordinate times the texture's
  // size, in single precision: a glyph's edge on row 21 of an atlas 1,321 rows tall comes to
  // 20.999998 and the glyph is drawn from the row above, losing its last row. A quarter texel
  // more puts an edge and a texel's centre alike (the toolkit uses both) well inside the texel
  // meant, whatever the atlas's size. A graphics card samples at pixel centres, which land on
  // texel centres: there the coordinates stay as they are.
  const ImVec2 texel_nudge = software_ && font_ != nullptr ? ImVec2(0.25f / static_cast<float>(font_width_),
                                                                    0.25f / static_cast<float>(font_height_))
                                                           : ImVec2(0, 0);
  const bool moved = scale.x != 1.0f || scale.y != 1.0f || origin.x != 0.0f || origin.y != 0.0f || nudge != 0.0f;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    const ImDrawVert* vertices = list.VtxBuffer.Data;
    if (moved) {
      // Points to pixels, for a display whose pixels are smaller than its points, and the
      // software driver's texture coordinates.
      vertices_.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
      for (ImDrawVert& v : vertices_) {
        v.pos = {(v.pos.x - origin.x) * scale.x + nudge, (v.pos.y - origin.y) * scale.y + nudge};
        // Kept within the texture: the driver draws nothing of a quad that reaches past its edge.
        v.uv = {std::min(v.uv.x + texel_nudge.x, 1.0f), std::min(v.uv.y + texel_nudge.y, 1.0f)};
      }
      vertices = vertices_.data();
    }
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr) {
        continue;  // the window draws none
      }
      // The clip rectangle in pixels, on the drawable.
      const float x0 = std::max(0.0f, (cmd.ClipRect.x - origin.x) * scale.x);
      const float y0 = std::max(0.0f, (cmd.ClipRect.y - origin.y) * scale.y);
      const float x1 = std::min(static_cast<float>(width), (cmd.ClipRect.z - origin.x) * scale.x);
      const float y1 = std::min(static_cast<float>(height), (cmd.ClipRect.w - origin.y) * scale.y);
      if (x1 <= x0 || y1 <= y0) {
        continue;
      }
      const SDL_Rect clip{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1) - static_cast<int>(x0),
                          static_cast<int>(y1) - static_cast<int>(y0)};
      SDL_RenderSetClipRect(renderer_, &clip);
      const ImDrawVert* first = vertices + cmd.VtxOffset;
      const auto* bytes = reinterpret_cast<const char*>(first);
      constexpr int kStride = static_cast<int>(sizeof(ImDrawVert));
      SDL_RenderGeometryRaw(renderer_, static_cast<SDL_Texture*>(cmd.GetTexID()),
                            reinterpret_cast<const float*>(bytes + offsetof(ImDrawVert, pos)), kStride,
                            reinterpret_cast<const SDL_Color*>(bytes + offsetof(ImDrawVert, col)), kStride,
                            reinterpret_cast<const float*>(bytes + offsetof(ImDrawVert, uv)), kStride,
                            list.VtxBuffer.Size - static_cast<int>(cmd.VtxOffset), list.IdxBuffer.Data + cmd.IdxOffset,
                            static_cast<int>(cmd.ElemCount), static_cast<int>(sizeof(ImDrawIdx)));
    }
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
}

void WindowRenderer::present_canvas() {
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_RenderCopy(renderer_, canvas_, nullptr, nullptr);
}

void WindowRenderer::read_pixels(Screenshot& shot) {
  drawable_size(shot.width, shot.height);
  shot.rgba.assign(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 4, 0);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, shot.rgba.data(), shot.width * 4) != 0) {
    shot.rgba.clear();
    shot.width = 0;
    shot.height = 0;
  }
}

void WindowRenderer::present() {
  SDL_RenderPresent(renderer_);
}

}  // namespace vantor::ui
