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
  carry_out(app, frame, {request::Quit{}}, 0);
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
    // No action has these numbers: the main view's links, folder pick and quit are requests of
    // their own kinds.
    if (kind == 1 || kind == 12 || kind == 15 || kind == 17 || kind == 18 || kind == 21 || kind == 22) continue;
    carry_out(app, frame, {static_cast<UiAction::Kind>(kind)}, 0);
  }
  EXPECT_TRUE(window.take_commands().empty());
  EXPECT_FALSE(app.quitting);
  EXPECT_EQ(app.current_page, Page::Settings);
  EXPECT_EQ(app.password_text, "typed");
  EXPECT_FALSE(app.folder.edit.has_value());
}

// The window's commands by name, in order.
std::vector<std::string> command_names(const std::vector<WindowCommand>& commands) {
  std::vector<std::string> names;
  for (const WindowCommand& c : commands) {
    names.emplace_back(std::visit(
        [](const auto& command) -> std::string {
          using C = std::decay_t<decltype(command)>;
          if constexpr (std::is_same_v<C, command::Close>) return "close";
          if constexpr (std::is_same_v<C, command::Minimized>) return command.minimized ? "minimise" : "restore";
          if constexpr (std::is_same_v<C, command::Visible>) return command.visible ? "show" : "hide";
          if constexpr (std::is_same_v<C, command::Focus>) return "focus";
          return "other";
        },
        c));
  }
  return names;
}

// What the frame's dialogs, its Escape rule and the tray menu ask, carried out: the engine's
// calls (voice ones as the recording engine writes them), the window's commands and what changes
// in the window. Each case starts with the close question and the uninstall question open on the
// SETTINGS page, the window hidden in the tray.
TEST_F(AppFrame, TheDialogsAndTheTraysRequestsAreCarriedOut) {
  const struct {
    const char* name;
    Request request;
    std::vector<std::string> calls;
    std::vector<std::string> commands;
    bool close_question = true;
    bool uninstall_question = true;
    Page page = Page::Settings;
    bool quitting = false;
  } cases[] = {
      {"UNINSTALL goes back to PLAY",
       request::Uninstall{.remove_eac = true},
       {"uninstall eac"},
       {},
       true,
       true,
       Page::Play},
      {"BACK after a stopped uninstall", request::ClearUninstallNotice{}, {"clear uninstall"}, {}},
      {"KEEP VANTOR", request::CloseUninstallQuestion{}, {}, {}, true, false},
      {"STOP AND CLOSE, or CLOSE after an uninstall",
       request::Quit{},
       {},
       {"close"},
       false,
       true,
       Page::Settings,
       true},
      {"KEEP DOWNLOADING", request::KeepDownloading{}, {}, {"minimise"}, false},
      {"the tray's Open Vantor", request::ShowWindow{}, {}, {"show", "restore", "focus"}},
      {"a voice settings edit is written whole",
       request::EditVoiceSettings{voice_edit::InputVolume{80}},
       {"settings edit input volume 80"},
       {}},
      {"a device edit too",
       request::EditVoiceSettings{voice_edit::OutputDevice{"USB headset"}},
       {"settings edit output device \"USB headset\""},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherApp app = make(true);
    app.close_dialog_open = true;
    app.uninstall_dialog = UninstallDialog{};
    app.current_page = Page::Settings;
    app.hidden_to_tray = true;
    Frame frame({}, window, drag);
    carry_out(app, frame, {c.request}, 0);
    std::vector<std::string> calls = engine->calls;
    calls.insert(calls.end(), engine->voice_requests.begin(), engine->voice_requests.end());
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(command_names(window.take_commands()), c.commands);
    EXPECT_EQ(app.close_dialog_open, c.close_question);
    EXPECT_EQ(app.uninstall_dialog.has_value(), c.uninstall_question);
    EXPECT_EQ(app.current_page, c.page);
    EXPECT_EQ(app.quitting, c.quitting);
    EXPECT_EQ(app.hidden_to_tray, !std::holds_alternative<request::ShowWindow>(c.request));
  }
}

// IT'S GONE asks first; the answer gives the folder up or keeps waiting, and the question goes
// either way. INSTALL AGAIN HERE is an install of its own.
TEST_F(AppFrame, TheWayOutOfAWaitAsksFirstAndAFreshInstallIsItsOwnCall) {
  LauncherApp app = make(true);
  Frame frame({}, window, drag);
  carry_out(app, frame, {request::AskForgetWaitedFolder{}}, 0);
  EXPECT_TRUE(app.forget_question_open);
  carry_out(app, frame, {request::CloseForgetQuestion{}}, 0);
  EXPECT_FALSE(app.forget_question_open);
  EXPECT_TRUE(engine->calls.empty());
  carry_out(app, frame, {request::AskForgetWaitedFolder{}}, 0);
  carry_out(app, frame, {request::ForgetWaitedFolder{}}, 0);
  EXPECT_FALSE(app.forget_question_open);
  carry_out(app, frame, {request::InstallAfresh{}}, 0);
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"give up folder", "install afresh"}));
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
