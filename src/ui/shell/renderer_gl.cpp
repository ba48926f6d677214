// The window drawn with an OpenGL 3 context of its own and the toolkit's OpenGL backend.
#include <GL/gl.h>
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"
#include "platform/device_facts.h"
#include "platform/memory.h"
#include "ui/shell/renderer.h"
#include "ui/shell/shell.h"

namespace vantor::ui {

namespace {

void read_gl_pixels(SDL_Window* window, Screenshot& shot) {
  SDL_GL_GetDrawableSize(window, &shot.width, &shot.height);
  const std::size_t row = static_cast<std::size_t>(shot.width) * 4;
  std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(shot.height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, shot.width, shot.height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  shot.rgba.resize(bottom_up.size());
  for (int y = 0; y < shot.height; ++y) {
    std::memcpy(&shot.rgba[static_cast<std::size_t>(y) * row],
                &bottom_up[static_cast<std::size_t>(shot.height - 1 - y) * row], row);
  }
}

// The window's picture kept in a texture of our own: a frame repaints only what changed in
// it, then copies it whole to the window (whose back buffer holds nothing certain after a
// swap). Without framebuffer objects every changed frame is drawn whole to the window.
class Canvas {
 public:
  Canvas() {
    gen_ = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    delete_ = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
    bind_ = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    attach_ = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
    status_ = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(SDL_GL_GetProcAddress("glCheckFramebufferStatus"));
    blit_ = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBlitFramebuffer"));
  }
  ~Canvas() { release(); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Binds the canvas for drawing, made anew for a new size; false: draw to the window.
  // `fresh` tells that its picture is new (empty) and must be drawn whole.
  bool bind(int width, int height, bool& fresh) {
    fresh = false;
    if (gen_ == nullptr || delete_ == nullptr || bind_ == nullptr || attach_ == nullptr || status_ == nullptr ||
        blit_ == nullptr || failed_) {
      return false;
    }
    if (width != width_ || height != height_ || framebuffer_ == 0) {
      release();
      glGenTextures(1, &texture_);
      glBindTexture(GL_TEXTURE_2D, texture_);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glBindTexture(GL_TEXTURE_2D, 0);
      gen_(1, &framebuffer_);
      bind_(GL_FRAMEBUFFER, framebuffer_);
      attach_(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
      if (status_(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        bind_(GL_FRAMEBUFFER, 0);
        release();
        failed_ = true;
        return false;
      }
      width_ = width;
      height_ = height;
      fresh = true;
    }
    bind_(GL_FRAMEBUFFER, framebuffer_);
    return true;
  }
  // Copies the canvas to the window's back buffer and draws to the window again.
  void present() {
    bind_(GL_READ_FRAMEBUFFER, framebuffer_);
    bind_(GL_DRAW_FRAMEBUFFER, 0);
    blit_(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    bind_(GL_FRAMEBUFFER, 0);
  }
  bool ready() const { return framebuffer_ != 0; }

 private:
  void release() {
    if (framebuffer_ != 0) {
      delete_(1, &framebuffer_);
      framebuffer_ = 0;
    }
    if (texture_ != 0) {
      glDeleteTextures(1, &texture_);
      texture_ = 0;
    }
    width_ = 0;
    height_ = 0;
  }

  PFNGLGENFRAMEBUFFERSPROC gen_ = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC delete_ = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bind_ = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC attach_ = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC status_ = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blit_ = nullptr;
  GLuint framebuffer_ = 0;
  GLuint texture_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool failed_ = false;
};

// The font atlas as a one-channel texture that samples as white with the glyph's coverage as
// alpha (a quarter of the toolkit's RGBA upload). Without texture swizzling (before OpenGL 3.3)
// it is uploaded as RGBA.
class FontTexture {
 public:
  ~FontTexture() {
    if (texture_ != 0) {
      glDeleteTextures(1, &texture_);
    }
  }
  // Uploads the atlas when it holds pixels that aren't in the texture yet (after a build),
  // then drops the atlas's copy of them.
  void update(ImGuiIO& io) {
    ImFontAtlas& atlas = *io.Fonts;
    if (atlas.TexPixelsAlpha8 == nullptr && atlas.TexPixelsRGBA32 == nullptr && texture_ != 0 &&
        atlas.TexID == texture_id()) {
      return;
    }
    if (texture_ == 0) {
      glGenTextures(1, &texture_);
    }
    GLint last = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    if (swizzle_supported()) {
      atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
      const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
      glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    } else {
      atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
    atlas.SetTexID(texture_id());
    atlas.ClearTexData();
  }

 private:
  // ImGui carries a GL texture name in its pointer-sized texture id.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  ImTextureID texture_id() const { return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture_)); }
  static bool swizzle_supported() {
    int major = 0;
    int minor = 0;
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version != nullptr && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
        (major > 3 || (major == 3 && minor >= 3))) {
      return true;
    }
    return SDL_GL_ExtensionSupported("GL_ARB_texture_swizzle") == SDL_TRUE;
  }

  GLuint texture_ = 0;
};

class GlRenderer final : public WindowRenderer {
 public:
  GlRenderer(SDL_Window* window, SDL_GLContext gl) : window_(window), gl_(gl) {}
  ~GlRenderer() override {
    if (backend_) {
      ImGui_ImplOpenGL3_Shutdown();
    }
    // The textures go with the context they belong to.
    canvas_.reset();
    font_texture_.reset();
    SDL_GL_DeleteContext(gl_);
  }
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  bool start_backend() {
    backend_ = ImGui_ImplOpenGL3_Init("#version 130");
    if (backend_) {
      canvas_ = std::make_unique<Canvas>();
      font_texture_ = std::make_unique<FontTexture>();
    }
    return backend_;
  }

  void drawable_size(int& width, int& height) override { SDL_GL_GetDrawableSize(window_, &width, &height); }
  void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }

  void update_fonts(ImGuiIO& io) override {
    if (!device_objects_) {
      device_objects_ = true;
      create_device_objects(io);
    }
    font_texture_->update(io);
  }

  bool bind_canvas(int width, int height, bool& fresh) override { return canvas_->bind(width, height, fresh); }

  void clear(const std::vector<Rect>& rects, Rgb colour, ImVec2 scale) override {
    int width = 0;
    int height = 0;
    drawable_size(width, height);
    glViewport(0, 0, width, height);
    glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    for (const Rect& r : rects) {
      glScissor(static_cast<GLint>(r.min.x * scale.x), static_cast<GLint>(height - r.max.y * scale.y),
                static_cast<GLsizei>(r.width() * scale.x), static_cast<GLsizei>(r.height() * scale.y));
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
  }

  void render(ImDrawData& data) override { ImGui_ImplOpenGL3_RenderDrawData(&data); }
  void present_canvas() override { canvas_->present(); }
  void read_pixels(Screenshot& shot) override { read_gl_pixels(window_, shot); }
  void swap() override { SDL_GL_SwapWindow(window_); }

 private:
  // The renderer's own objects, without its RGBA font texture: the atlas goes up as our
  // one-channel texture. It is handed a 1 x 1 picture in place of the atlas: its RGBA copy of
  // the whole atlas (8 MB here, and as much again in the driver) would only be thrown away.
  static void create_device_objects(ImGuiIO& io) {
    ImFontAtlas& atlas = *io.Fonts;
    const int width = atlas.TexWidth;
    const int height = atlas.TexHeight;
    unsigned int* const rgba = atlas.TexPixelsRGBA32;
    static unsigned int white = 0xFFFFFFFFu;
    atlas.TexPixelsRGBA32 = &white;
    atlas.TexWidth = 1;
    atlas.TexHeight = 1;
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    atlas.TexPixelsRGBA32 = rgba;
    atlas.TexWidth = width;
    atlas.TexHeight = height;
  }

  SDL_Window* window_;
  SDL_GLContext gl_;
  bool backend_ = false;
  bool device_objects_ = false;
  std::unique_ptr<Canvas> canvas_;
  std::unique_ptr<FontTexture> font_texture_;
};

}  // namespace

Uint32 prepare_gl_window() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  return SDL_WINDOW_OPENGL;
}

std::expected<std::unique_ptr<WindowRenderer>, std::string> make_gl_renderer(SDL_Window* window) {
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  if (gl == nullptr) {
    return std::unexpected(std::string("no OpenGL context: ") + SDL_GetError());
  }
  SDL_GL_MakeCurrent(window, gl);
  SDL_GL_SetSwapInterval(1);
  // The graphics adapter's name for the device report, which has no other way to learn it.
  if (const auto* name = glGetString(GL_RENDERER); name != nullptr) {
    platform::record_gpu_name(reinterpret_cast<const char*>(name));
  }
  auto renderer = std::make_unique<GlRenderer>(window, gl);
  if (!renderer->start_backend()) {
    return std::unexpected(std::string("the OpenGL renderer couldn't start"));
  }
  return renderer;
}

}  // namespace vantor::ui
