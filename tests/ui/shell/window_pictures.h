#pragma once

// Pictures of a real window: the shell's own loop and renderer on SDL's offscreen driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imgui.h"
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

}  // namespace vantor::ui::testing
