#include "ui/app/app.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_window.h"
#include "support/temp_dir.h"

namespace vantor::ui {
namespace {

using namespace std::chrono_literals;

class AppLogic : public ::testing::Test {
 protected:
  // Runs the logic of one frame with `input`; returns the commands it sent.
  std::vector<WindowCommand> run(LauncherApp& app, const FrameInput& input = {}) {
    Frame frame(input, window, drag);
    app.logic(frame);
    return window.take_commands();
  }
  static int count_screenshots(const std::vector<WindowCommand>& commands) {
    return static_cast<int>(std::ranges::count_if(
        commands, [](const WindowCommand& c) { return std::holds_alternative<command::Screenshot>(c); }));
  }
  static bool closes(const std::vector<WindowCommand>& commands) {
    return std::ranges::any_of(commands,
                               [](const WindowCommand& c) { return std::holds_alternative<command::Close>(c); });
  }

  test::FakeWindow window;
  DragArea drag;
  test::TempDir dir;
};

FrameInput with_picture() {
  FrameInput input;
  input.screenshot = Screenshot{2, 1, {10, 13, 15, 255, 92, 200, 255, 255}, std::nullopt};
  return input;
}

TEST_F(AppLogic, ScreenshotIsTakenOnTheFourthFrameThenTheWindowCloses) {
  LauncherApp app({.screenshot_path = dir / "shots/window.png"});
  for (int frame = 1; frame <= 5; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(count_screenshots(run(app)), frame == 4 ? 1 : 0);
    EXPECT_LE(window.take_shortest_delay().value(), 50ms);
  }
  const auto commands = run(app, with_picture());
  EXPECT_TRUE(closes(commands));
  EXPECT_TRUE(std::filesystem::exists(dir / "shots/window.png"));
}

TEST_F(AppLogic, UnwritableScreenshotStillCloses) {
  test::write_file(dir / "taken", "a file");
  LauncherApp app({.screenshot_path = dir / "taken/window.png"});
  testing::internal::CaptureStderr();
  const auto commands = run(app, with_picture());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(closes(commands));
  EXPECT_TRUE(err.starts_with("screenshot: ")) << err;
}

TEST_F(AppLogic, WithoutScreenshotTheWindowIdlesAtOneFramePerSecond) {
  EngineState ready;
  ready.screen = Screen::Ready;
  ready.busy = false;
  LauncherApp app({.preview_state = ready});
  for (int frame = 1; frame <= 5; ++frame) {
    EXPECT_EQ(count_screenshots(run(app)), 0);
    EXPECT_EQ(window.take_shortest_delay(), std::optional(1000ms));
  }
}

TEST_F(AppLogic, AFocusRequestShowsTheWindowOnce) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  LauncherApp app({.focus_requested = flag});
  app.hidden_to_tray = true;
  const auto commands = run(app);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_TRUE(std::get<command::Visible>(commands[0]).visible);
  EXPECT_FALSE(std::get<command::Minimized>(commands[1]).minimized);
  EXPECT_TRUE(std::holds_alternative<command::Focus>(commands[2]));
  EXPECT_FALSE(app.hidden_to_tray);
  EXPECT_FALSE(flag->load());
  EXPECT_TRUE(run(app).empty());
}

TEST_F(AppLogic, TrayActionsAreTakenOnePerFrame) {
  class ScriptedTray final : public Tray {
   public:
    std::vector<TrayAction> pending{TrayAction::Open, TrayAction::Quit};
    std::optional<TrayAction> poll_tray_action() override {
      if (pending.empty()) {
        return std::nullopt;
      }
      TrayAction a = pending.front();
      pending.erase(pending.begin());
      return a;
    }
  };
  LauncherApp app({.tray_icon = std::make_unique<ScriptedTray>()});
  const auto open = run(app);
  EXPECT_EQ(open.size(), 3u);  // shown: visible, not minimised, focused
  EXPECT_FALSE(app.quitting);
  EXPECT_TRUE(closes(run(app)));
  EXPECT_TRUE(app.quitting);
}

}  // namespace
}  // namespace vantor::ui
