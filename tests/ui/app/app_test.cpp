/*
 * Tests for the launcher application's per-frame logic and its between-frames check, driven
 * through a fake window that records commands, asked-for frame delays, check delays and repaints.
 * Each test builds a `LauncherApp` from a start record with either a preview state or an engine,
 * then calls `run` to wrap the input in a `Frame` and pass it to `logic`. The tests then read back
 * what the window was told. They cover the screenshot-then-close sequence, when frames and checks
 * are asked for at rest, what `check` repaints and refreshes, focus requests, and tray actions.
 */
#include "ui/app/app.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/player_texts.h"
#include "support/fake_window.h"
#include "support/temp_dir.h"
#include "ui/recording_engine.h"
#include "ui/view/build_main_view.h"

namespace vantor::ui {
namespace app_test {

using namespace std::chrono_literals;

// The window, drag area and temporary folder last for the whole test, so commands and delays pile
// up in the window until a test takes them; each case takes what it reads.
class AppLogic : public ::testing::Test {
 protected:
  // Runs the logic of one frame with `input`; returns the commands it sent.
  std::vector<WindowCommand> run(LauncherApp& app, const FrameInput& input = {}) {
    Frame frame(input, window, drag);
    app.logic(frame);
    return window.take_commands();
  }
  // Counts only the `command::Screenshot` alternatives among the commands.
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

// The screenshot the window hands back on the frame after one was asked for: a 2 by 1 image with
// eight byte values and no fourth field.
FrameInput with_picture() {
  FrameInput input;
  input.screenshot = Screenshot{2, 1, {10, 13, 15, 255, 92, 200, 255, 255}, std::nullopt};
  return input;
}

// Five plain frames: only the fourth asks for a screenshot, and each asks for its next frame
// within 50ms. The sixth brings the picture, which is written under the not-yet-existing `shots`
// folder before the window closes.
TEST_F(AppLogic, ScreenshotIsTakenOnTheFourthFrameThenTheWindowCloses) {
  LauncherApp app({.screenshot_path = dir / "shots/window.png"});
  for (int frame = 1; frame <= 5; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(count_screenshots(run(app)), frame == 4 ? 1 : 0);
    // `value()` throws when no delay was asked for, which fails the test.
    EXPECT_LE(window.take_shortest_delay().value(), 50ms);
  }
  const auto commands = run(app, with_picture());
  EXPECT_TRUE(closes(commands));
  EXPECT_TRUE(std::filesystem::exists(dir / "shots/window.png"));
}

TEST_F(AppLogic, UnwritableScreenshotStillCloses) {
  // A plain file named `taken` stands where the screenshot's parent folder would have to be, so
  // the write fails. The failure goes to stderr with a `screenshot: ` prefix, and the close still
  // happens.
  test::write_file(dir / "taken", "a file");
  LauncherApp app({.screenshot_path = dir / "taken/window.png"});
  ::testing::internal::CaptureStderr();
  const auto commands = run(app, with_picture());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(closes(commands));
  EXPECT_TRUE(err.starts_with("screenshot: ")) << err;
}

// At rest the window builds no frame of its own accord: a frame comes when something shown
// changes, which for a clock's text is the turn of a second, and the check between frames finds
// it. Frames keep coming while a job's figures move, and each second on a page with clocks of
// its own.
TEST_F(AppLogic, AtRestAFrameComesOnlyWhenSomethingShownChanges) {
  // Read once, so the lock-out below stays 120 seconds ahead for the whole case.
  const std::int64_t now = now_unix_seconds();
  const auto ready = [] {
    EngineState s;
    s.screen = Screen::Ready;
    s.busy = false;
    return s;
  };
  // An unset `check_at_most` means no check may be asked for; the `ASSERT_EQ` below stops the case
  // if one is.
  const struct {
    const char* name;
    EngineState state;
    Page page = Page::Play;
    bool minimized = false;
    std::optional<std::chrono::milliseconds> frame_at_most;  // none: no frame asked for
    std::optional<std::chrono::milliseconds> check_at_most;
  } cases[] = {
      {.name = "ready", .state = ready(), .check_at_most = kRestCheckEvery},
      {.name = "a lock-out counting down",
       .state =
           [&] {
             EngineState s = ready();
             s.screen = Screen::SignIn;
             s.message = "Too many tries. Try again in {clock}.";
             s.locked_until = static_cast<std::uint64_t>(now) + 120;
             return s;
           }(),
       .check_at_most = 1002ms},
      {.name = "a job running",
       .state =
           [] {
             EngineState s;
             s.screen = Screen::Downloading;
             return s;
           }(),
       .frame_at_most = 100ms},
      {.name = "a page with clocks of its own",
       .state = ready(),
       .page = Page::Tournaments,
       .frame_at_most = 1002ms,
       .check_at_most = kRestCheckEvery},
      {.name = "minimised",
       .state = ready(),
       .page = Page::Tournaments,
       .minimized = true,
       .check_at_most = kRestCheckEvery},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh app per case, but the window is shared; `take_shortest_delay` and
    // `take_shortest_check` empty what the case before left behind.
    LauncherApp app({.start_page = c.page, .preview_state = c.state});
    FrameInput input;
    input.minimized = c.minimized;
    run(app, input);
    const auto frame = window.take_shortest_delay();
    EXPECT_EQ(frame.has_value(), c.frame_at_most.has_value());
    if (frame && c.frame_at_most) {
      EXPECT_LE(*frame, *c.frame_at_most);
    }
    const auto check = window.take_shortest_check();
    ASSERT_EQ(check.has_value(), c.check_at_most.has_value());
    if (check) {
      EXPECT_LE(*check, *c.check_at_most);
      EXPECT_GT(*check, 0ms);
    }
  }
}

TEST_F(AppLogic, TheCheckAsksForAFrameWhenTheShownViewWouldChange) {
  EngineState locked;
  locked.screen = Screen::SignIn;
  locked.busy = false;
  locked.message = "Try again in {clock}.";
  locked.locked_until = static_cast<std::uint64_t>(now_unix_seconds()) + 120;
  LauncherApp app({.preview_state = locked});
  // The first frame schedules a check, which is thrown away so that the later expectations see
  // only what `check` sets.
  run(app);
  (void)window.take_shortest_check();
  // Looking ahead: the countdown turns with the next second; a ready screen holds still.
  EXPECT_LE(app.until_view_changes(locked), 1002ms);
  EngineState ready = locked;
  ready.screen = Screen::Ready;
  ready.locked_until = 0;
  // The shown view is swapped for the ready state's view, so the look-ahead is measured against a
  // screen with nothing counting down.
  app.shown_view = build_main_view(ready, now_unix_seconds(), true);
  EXPECT_EQ(app.until_view_changes(ready), kRestCheckEvery);
  // The view as a frame a second ago drew it: the countdown has turned since.
  app.shown_view = build_main_view(locked, now_unix_seconds() - 1, true);
  // The shown view was built a second earlier, so the countdown text differs from a fresh build.
  // `check` repaints once and leaves the next check to that frame.
  app.check(window);
  EXPECT_EQ(window.repaints(), 1);
  EXPECT_EQ(window.take_shortest_check(), std::nullopt);  // the frame sets the next one

  // Hidden, nothing is drawn; the check only keeps the periodic work going.
  run(app, [] {
    FrameInput input;
    input.visible = false;
    return input;
  }());
  // After a frame with the window hidden, the same stale view draws nothing: the repaint count
  // stays at 1, and `check` schedules its own next check at `kRestCheckEvery`.
  app.shown_view = build_main_view(locked, now_unix_seconds() - 1, true);
  app.check(window);
  EXPECT_EQ(window.repaints(), 1);
  EXPECT_EQ(window.take_shortest_check(), std::optional<std::chrono::milliseconds>(kRestCheckEvery));
}

TEST_F(AppLogic, BetweenFramesTheCheckRunsThePeriodicRefreshAndSeesUnannouncedChanges) {
  // The app takes ownership of the engine; the reference is kept to read its counters.
  auto owned = std::make_unique<testing::RecordingEngine>();
  testing::RecordingEngine& engine = *owned;
  engine.state.screen = Screen::Ready;
  engine.state.busy = false;
  LauncherApp app({.engine = std::move(owned)});
  run(app);
  const int asked = engine.periodic_refreshes;
  app.check(window);
  EXPECT_EQ(engine.periodic_refreshes, asked);  // at most once a second
  // Moving the last refresh two seconds back gets past the once-a-second gate.
  app.last_refresh_check -= 2s;
  app.check(window);
  EXPECT_EQ(engine.periodic_refreshes, asked + 1);
  EXPECT_EQ(window.repaints(), 0);

  // A state change that woke nobody still shows.
  engine.state.installed_version = "1.4.2";
  engine.state.installed = true;
  app.check(window);
  EXPECT_EQ(window.repaints(), 1);
}

TEST_F(AppLogic, AFocusRequestShowsTheWindowOnce) {
  // Starts set, as if the window had been asked to come forward; the frame clears it.
  auto flag = std::make_shared<std::atomic<bool>>(true);
  LauncherApp app({.focus_requested = flag});
  app.hidden_to_tray = true;
  // The window is shown with exactly three commands, in this order; a second frame sends nothing
  // because the flag and `hidden_to_tray` are both cleared.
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
    // Each poll hands out the first pending action and removes it, so Open comes on the first
    // frame and Quit on the second.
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
  // Quit both sets `quitting` and sends `Close` in the same frame.
  EXPECT_TRUE(closes(run(app)));
  EXPECT_TRUE(app.quitting);
}

}  // namespace app_test
}  // namespace vantor::ui
