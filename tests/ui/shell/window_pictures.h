#pragma once

// Pictures of a real window: the shell's own loop and renderer on SDL's offscreen driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/kit/geometry.h"
#include "ui/kit/palette.h"
#include "ui/kit/text.h"
#include "ui/shell/shell.h"

namespace vantor::ui::testing {

// How the window gets its fonts: from the creator, as a window opened by a test does, or built
// while the window opens, as the launcher's window does.
enum class FontsBuilt : std::uint8_t { ByTheCreator, BesideTheOpening };

// A window run for its pictures: `draw` builds frame `frame` (from 1), and `between`, when
// given, runs ahead of each frame's building, outside the toolkit's frame (where the font atlas
// may be built again), and with frame 0 once the fonts are in place, before the atlas goes up
// for the first frame. The picture of each frame listed in `frames` goes to `take` as it comes,
// as that frame was drawn; the window closes once it has them all.
struct PictureWindow {
  std::function<void(int frame)> draw;
  std::vector<int> frames;
  std::function<void(int frame, Screenshot picture)> take;
  std::function<void(int frame)> between = {};
  FontSet fonts = FontSet::Whole;
  FontsBuilt built = FontsBuilt::ByTheCreator;
};

inline void run_picture_window(PictureWindow window) {
  class Scene final : public App {
   public:
    explicit Scene(PictureWindow& window) : window_(window) {}
    void logic(Frame& frame) override {
      ++frame_;
      if (const auto& shot = frame.input().screenshot) {
        window_.take(std::stoi(shot->path.value_or("0")), *shot);
        ++taken_;
      }
      if (window_.between) {
        window_.between(frame_);
      }
      if (std::ranges::find(window_.frames, frame_) != window_.frames.end()) {
        // The picture of this frame comes with a later one, carrying the frame's number.
        frame.send(command::Screenshot{std::to_string(frame_)});
      } else if (taken_ == window_.frames.size()) {
        frame.send(command::Close{});
      }
      frame.request_repaint_after(std::chrono::milliseconds(10));
    }
    void ui(Frame&) override { window_.draw(frame_); }

   private:
    PictureWindow& window_;
    int frame_ = 0;
    std::size_t taken_ = 0;
  };

  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions options;
  if (window.built == FontsBuilt::BesideTheOpening) {
    options.fonts = window.fonts;
  }
  auto result = run_native(options, [&](CreationContext&) -> std::unique_ptr<App> {
    if (window.built == FontsBuilt::ByTheCreator) {
      install_fonts(ImGui::GetIO(), window.fonts);
    }
    apply_window_style(ImGui::GetStyle());
    if (window.between) {
      window.between(0);
    }
    return std::make_unique<Scene>(window);
  });
  EXPECT_TRUE(result.has_value()) << result.error();
}

// The pictures of the frames listed in `frames` of a window whose every frame `draw` builds,
// given the frame's number (from 1), each as that frame was drawn.
inline std::vector<Screenshot> window_pictures(std::function<void(int frame)> draw, std::vector<int> frames,
                                               FontSet fonts = FontSet::Whole,
                                               FontsBuilt built = FontsBuilt::ByTheCreator) {
  std::vector<Screenshot> shots;
  run_picture_window({.draw = std::move(draw),
                      .frames = std::move(frames),
                      .take = [&](int, Screenshot shot) { shots.push_back(std::move(shot)); },
                      .fonts = fonts,
                      .built = built});
  return shots;
}

// The vertices of `list` that start a quad of the replacement character "�": every font's stand-in
// for a character the atlas lacks, in the kit's layouts as in the toolkit's own text, drawn from
// the same texels. During a frame, once the fonts are installed.
inline int replacement_quads(const ImDrawList& list) {
  const ImFontGlyph* glyph = current_fonts().pick(Family::Regular, 14).font->FallbackGlyph;
  if (glyph == nullptr) {
    ADD_FAILURE() << "the fonts have no replacement glyph";
    return 0;
  }
  int quads = 0;
  for (const ImDrawVert& v : list.VtxBuffer) {
    quads += v.uv.x == glyph->U0 && v.uv.y == glyph->V0 ? 1 : 0;
  }
  return quads;
}

// The toolkit's window of the current frame with all of `flags` (a tooltip, a popup) that is
// drawn this frame, the last such one.
inline ImGuiWindow* shown_window(ImGuiWindowFlags flags) {
  ImGuiWindow* found = nullptr;
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if ((window->Flags & flags) == flags && window->Active) {
      found = window;
    }
  }
  return found;
}

inline Rect window_rect(const ImGuiWindow& window) {
  return Rect::from_size(window.Pos.x, window.Pos.y, window.Size.x, window.Size.y);
}

// Saves `area` of a picture `scale` times as large, each pixel a square of pixels, as a PNG in
// the build folder's "artefacts" (for the eye: a test's pictures are kept).
inline void save_magnified(const std::string& name, const Screenshot& shot, const Rect& area, int scale) {
  const int x0 = std::clamp(static_cast<int>(std::floor(area.min.x)), 0, shot.width);
  const int y0 = std::clamp(static_cast<int>(std::floor(area.min.y)), 0, shot.height);
  const int x1 = std::clamp(static_cast<int>(std::ceil(area.max.x)), x0, shot.width);
  const int y1 = std::clamp(static_cast<int>(std::ceil(area.max.y)), y0, shot.height);
  const int w = (x1 - x0) * scale;
  const int h = (y1 - y0) * scale;
  std::vector<std::uint8_t> big(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t from =
          (static_cast<std::size_t>(y0 + y / scale) * static_cast<std::size_t>(shot.width) + x0 + x / scale) * 4;
      std::copy_n(shot.rgba.begin() + static_cast<std::ptrdiff_t>(from), 4,
                  big.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y) * w + x) * 4));
    }
  }
  std::filesystem::create_directories("artefacts");
  const auto written = write_image("artefacts/" + name, w, h, big);
  EXPECT_TRUE(written.has_value()) << (written ? std::string() : written.error());
}

}  // namespace vantor::ui::testing
