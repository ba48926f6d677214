// The SDL shell's event loop with SDL's offscreen driver: close requests, wake-ups from other
// threads, and pictures that carry their path back.
#include "ui/shell/shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace vantor::ui {
namespace shell_test {

using namespace std::chrono_literals;

// Runs a scripted application in a real window; each frame's logic is a step of the script.
std::expected<void, std::string> run_script(const std::function<void(Frame&, int)>& step,
                                            std::shared_ptr<WindowContext>* window = nullptr) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  class Scripted final : public App {
   public:
    explicit Scripted(const std::function<void(Frame&, int)>& step) : step_(step) {}
    void logic(Frame& frame) override { step_(frame, ++frames_); }
    void ui(Frame&) override {}

   private:
    const std::function<void(Frame&, int)>& step_;
    int frames_ = 0;
  };
  return run_native({}, [&](CreationContext& context) {
    if (window != nullptr) {
      *window = context.window;
    }
    return std::make_unique<Scripted>(step);
  });
}

TEST(Shell, ACancelledCloseRequestKeepsTheWindowOpen) {
  std::vector<int> close_requests;
  int last_frame = 0;
  auto result = run_script([&](Frame& frame, int n) {
    last_frame = n;
    if (frame.input().close_requested) {
      close_requests.push_back(n);
      if (close_requests.size() == 1) {
        frame.send(command::CancelClose{});
        frame.send(command::Close{});  // asked again: seen by the next frame
      }
      return;
    }
    if (n == 1) {
      frame.send(command::Close{});
    }
    frame.request_repaint_after(5s);  // a stuck loop shows as a slow test, not a hang
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(close_requests, (std::vector<int>{2, 3}));
  EXPECT_EQ(last_frame, 3);
}

TEST(Shell, AnotherThreadWakesAnIdleWindow) {
  std::shared_ptr<WindowContext> window;
  std::atomic<bool> woken{false};
  std::jthread waker;
  const auto start = std::chrono::steady_clock::now();
  auto result = run_script(
      [&](Frame& frame, int n) {
        if (woken) {
          frame.send(command::Close{});
          return;
        }
        if (n == 1) {
          waker = std::jthread([&] {
            woken = true;
            window->request_repaint();
          });
        }
        // Without the wake-up the next frame would only come after this long.
        frame.request_repaint_after(10s);
      },
      &window);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Shell, PicturesCarryTheirPathAndArriveInALaterFrame) {
  std::optional<Screenshot> picture;
  int asked_in = 0;
  int arrived_in = 0;
  auto result = run_script([&](Frame& frame, int n) {
    if (frame.input().screenshot) {
      picture = frame.input().screenshot;
      arrived_in = n;
      frame.send(command::Close{});
    } else if (n == 2) {
      asked_in = n;
      frame.send(command::Screenshot{"elsewhere.png"});
    }
    frame.request_repaint_after(10ms);
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(picture.has_value());
  EXPECT_GT(arrived_in, asked_in);
  EXPECT_EQ(picture->path, std::optional<std::string>("elsewhere.png"));
  EXPECT_EQ(picture->rgba.size(), std::size_t{1120} * 680 * 4);
  EXPECT_EQ(picture->rgba[0], 10);  // the clear colour, top-left
}

}  // namespace shell_test
}  // namespace vantor::ui
