#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/fake_window.h"
#include "support/temp_dir.h"
#include "ui/app/app.h"
#include "ui/app/carry_out.h"
#include "ui/fake_tray.h"
#include "ui/recording_engine.h"
#include "ui/shell/tray.h"

namespace vantor::ui {
namespace app_frame_test {

using testing::RecordingEngine;
using testing::TrayStub;

class AppFrame : public ::testing::Test {
 protected:
  LauncherApp make(bool tray) {
    auto owned = std::make_unique<RecordingEngine>();
    engine = owned.get();
    engine->state.screen = Screen::Ready;
    engine->state.busy = false;
    AppStart start;
    start.engine = std::move(owned);
    if (tray) start.tray_icon = std::make_unique<TrayStub>();
    return LauncherApp(std::move(start));
  }
  std::vector<WindowCommand> run(LauncherApp& app, FrameInput input = {}) {
    Frame frame(input, window, drag);
    app.logic(frame);
    return window.take_commands();
  }
  template <class C>
  static int count(const std::vector<WindowCommand>& commands) {
    return static_cast<int>(
        std::ranges::count_if(commands, [](const WindowCommand& c) { return std::holds_alternative<C>(c); }));
  }

  RecordingEngine* engine = nullptr;
  test::FakeWindow window;
  DragArea drag;
};

TEST_F(AppFrame, ActionsReachTheEngineAndSignInTakesThePassword) {
  LauncherApp app = make(true);
  app.login_text = "Rook";
  app.password_text = "hunter22-secret";
  Frame frame({}, window, drag);
  carry_out(app, frame, {UiAction::SignIn}, 0);
  EXPECT_EQ(engine->signed_in_password, "hunter22-secret");
  EXPECT_TRUE(app.password_text.empty());
  app.current_page = Page::Settings;
  carry_out(app, frame, {UiAction::Verify}, 0);
  EXPECT_EQ(app.current_page, Page::Play);
  for (UiAction a : {UiAction::Pause, UiAction::Resume, UiAction::Cancel, UiAction::Play, UiAction::PlayOffline}) {
    carry_out(app, frame, {a}, 0);
  }
  EXPECT_EQ(engine->calls,
            (std::vector<std::string>{"sign in Rook", "verify", "pause", "resume", "cancel", "play", "play offline"}));
  carry_out(app, frame, {UiAction::Quit}, 0);
  EXPECT_TRUE(app.quitting);
  EXPECT_EQ(count<command::Close>(window.take_commands()), 1);
}

// Both links of the code step hand the keyboard back to the code field, so the player types the
// new code straight away.
TEST_F(AppFrame, TheCodeStepsLinksGiveTheCodeFieldTheKeyboardBack) {
  LauncherApp app = make(true);
  Frame frame({}, window, drag);
  const Requests cases[] = {{request::ResendCode{}}, {request::SetBackupCodeMode{true}}};
  for (const Requests& requests : cases) {
    app.two_factor.focus_request.reset();
    carry_out(app, frame, requests, 0);
    EXPECT_EQ(app.two_factor.focus_request, std::string(kCodeStepField));
  }
  EXPECT_EQ(engine->calls.front(), "resend code");
}

TEST_F(AppFrame, APickedFolderIsAppliedAndARefusalStaysInTheEditor) {
  LauncherApp app = make(true);
  put(*app.picked_folder, PickedFolder{"/games/Vantor", FolderPurpose::PointTo});
  run(app);
  EXPECT_EQ(app.folder.notice, "Install folder changed");
  app.folder.edit = "/elsewhere";
  app.apply_picked_folder("/elsewhere", true);
  // The stand-in runs the task at once; the answer waits for the next frame.
  EXPECT_EQ(app.folder.error, "");
  EXPECT_TRUE(app.folder_change_running);
  run(app);
  EXPECT_EQ(app.folder.error, "The game is running.");
  EXPECT_EQ(app.folder.edit, "/elsewhere");
  EXPECT_FALSE(app.folder_change_running);
}

// The preview has no engine: no action is carried out, not even those that need none.
TEST_F(AppFrame, ThePreviewCarriesOutNoAction) {
  AppStart start;
  start.preview_state = EngineState{};
  LauncherApp app(std::move(start));
  app.password_text = "typed";
  app.current_page = Page::Settings;
  Frame frame({}, window, drag);
  for (int kind = 0; kind <= UiAction::CodeStep; ++kind) {
    if (kind == 1) continue;  // no action has this number
    carry_out(app, frame, {static_cast<UiAction::Kind>(kind)}, 0);
  }
  EXPECT_TRUE(window.take_commands().empty());
  EXPECT_FALSE(app.quitting);
  EXPECT_EQ(app.current_page, Page::Settings);
  EXPECT_EQ(app.password_text, "typed");
  EXPECT_FALSE(app.folder.edit.has_value());
}

// The tray on a fake host, its handlers called as the tray's thread would call them.
TEST_F(AppFrame, FromTheTrayOpensOnePerFrameAndQuitClosesEvenDuringADownload) {
  auto shared_window = std::make_shared<test::FakeWindow>();
  testing::FakeTrayHost host;
  test::TempDir dir;
  LauncherApp app = make(false);
  app.tray_icon = create_tray(shared_window, host, dir.path());
  ASSERT_NE(app.tray_icon, nullptr);
  engine->running_job = true;

  // Closing during a download hides the window in the tray.
  FrameInput close;
  close.close_requested = true;
  auto commands = run(app, close);
  EXPECT_EQ(count<command::CancelClose>(commands), 1);
  EXPECT_TRUE(app.hidden_to_tray);

  // Two opens: one per frame, each showing and focusing the window again.
  host.pointer(platform::TrayPointer::LeftUp);
  host.menu(0);
  EXPECT_EQ(count<command::Visible>(shared_window->take_commands()), 2);
  for (int frame = 0; frame < 2; ++frame) {
    app.hidden_to_tray = true;
    commands = run(app);
    EXPECT_EQ(count<command::Focus>(commands), 1) << frame;
    EXPECT_FALSE(app.hidden_to_tray);
  }
  EXPECT_TRUE(run(app).empty());

  // Quit from the hidden window: the handler shows it, the next frame closes, and the close
  // request that follows is not turned into hiding or a question.
  app.hidden_to_tray = true;
  host.menu(1);
  EXPECT_EQ(count<command::Visible>(shared_window->take_commands()), 1);
  EXPECT_EQ(count<command::Close>(run(app)), 1);
  commands = run(app, close);
  EXPECT_EQ(count<command::CancelClose>(commands), 0);
  EXPECT_FALSE(app.close_dialog_open);
  EXPECT_TRUE(app.quitting);
}

TEST(MusicVolume, SquareCurveAndSilence) {
  Settings s;
  const struct {
    std::uint8_t volume;
    float expected;
  } cases[] = {{100, 1.0f}, {50, 0.25f}, {0, 0.0f}, {200, 1.0f}};
  for (const auto& c : cases) {
    s.music_volume = c.volume;
    EXPECT_FLOAT_EQ(music_volume(s, false, false), c.expected) << int(c.volume);
  }
  EXPECT_EQ(music_volume(s, true, false), 0.0f);
  EXPECT_EQ(music_volume(s, false, true), 0.0f);
  s.music_muted = true;
  EXPECT_EQ(music_volume(s, false, false), 0.0f);
}

}  // namespace app_frame_test
}  // namespace vantor::ui
