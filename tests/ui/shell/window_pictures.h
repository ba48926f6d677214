#pragma once

// Pictures of a real window: the shell's own loop and renderer on SDL's offscreen driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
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

// Runs a window whose every frame `draw` builds, given the frame's number (from 1), and gives
// the pictures of the frames listed in `frames`, each as that frame was drawn. The window closes
// once it has them all.
inline std::vector<Screenshot> window_pictures(std::function<void(int frame)> draw, std::vector<int> frames,
                                               FontSet fonts = FontSet::Whole,
                                               FontsBuilt built = FontsBuilt::ByTheCreator) {
  class Scene final : public App {
   public:
    Scene(std::function<void(int)> draw, std::vector<int> frames, std::vector<Screenshot>& shots)
        : draw_(std::move(draw)), frames_(std::move(frames)), shots_(shots) {}
    void logic(Frame& frame) override {
      ++frame_;
      if (frame.input().screenshot) {
        shots_.push_back(*frame.input().screenshot);
      }
      if (std::ranges::find(frames_, frame_) != frames_.end()) {
        frame.send(command::Screenshot{});  // the picture of this frame comes with a later one
      } else if (shots_.size() == frames_.size()) {
        frame.send(command::Close{});
      }
      frame.request_repaint_after(std::chrono::milliseconds(10));
    }
    void ui(Frame&) override { draw_(frame_); }

   private:
    std::function<void(int)> draw_;
    std::vector<int> frames_;
    std::vector<Screenshot>& shots_;
    int frame_ = 0;
  };

  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  std::vector<Screenshot> shots;
  WindowOptions options;
  if (built == FontsBuilt::BesideTheOpening) {
    options.fonts = fonts;
  }
  auto result = run_native(options, [&](CreationContext&) -> std::unique_ptr<App> {
    if (built == FontsBuilt::ByTheCreator) {
      install_fonts(ImGui::GetIO(), fonts);
    }
    apply_window_style(ImGui::GetStyle());
    return std::make_unique<Scene>(std::move(draw), std::move(frames), shots);
  });
  EXPECT_TRUE(result.has_value()) << result.error();
  return shots;
}

}  // namespace vantor::ui::testing
