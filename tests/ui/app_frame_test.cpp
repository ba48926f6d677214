/*
 * Tests the launcher app's frame logic against a recording engine. It checks that actions sent
 * through dispatch_action reach the engine in order, that sign-in passes the password and clears
 * the field, that a picked folder is applied or its refusal kept, and that music volume follows a
 * square curve. RecordingEngine logs each call it receives as a short string and serves a state
 * the test sets, and TrayStub is a tray that never reports an action. The AppFrame fixture builds
 * the app with or without a tray and runs one frame's logic, returning the window commands that
 * frame issued.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_window.h"
#include "ui/app.h"
#include "ui/frame.h"

namespace vantor::ui {
namespace {

// Records what the window asks of the back-end; the state it shows is the test's.
class RecordingEngine final : public AppEngine {
 public:
  EngineState state;
  std::vector<std::string> calls;
  bool running_job = false;
  std::filesystem::path program;
  // sign_in records only the login in calls; the password lands here so the test can check that it
  // arrived.
  std::string signed_in_password;

  EngineState snapshot() override { return state; }
  void periodic_refresh_if_due() override {}
  bool job_running() const override { return running_job; }
  void on_launcher_closing() override { calls.push_back("closing"); }
  void uninstall_launcher_files() override { calls.push_back("uninstall files"); }
  std::filesystem::path own_program_path() const override { return program; }
  // set_install_folder always succeeds while change_install_folder always refuses, so the folder
  // test can see both outcomes.
  std::expected<void, std::string> set_install_folder(const std::filesystem::path&) override { return {}; }
  std::expected<void, std::string> change_install_folder(const std::filesystem::path&) override {
    return std::unexpected("The game is running.");
  }
  void sign_in(std::string login, std::string password) override {
    calls.push_back("sign in " + login);
    signed_in_password = std::move(password);
  }
  void sign_out() override { calls.push_back("sign out"); }
  void refresh_install_status() override { calls.push_back("refresh"); }
  void install(InstallMode mode) override { calls.push_back(mode == InstallMode::Verify ? "verify" : "install"); }
  void set_paused(bool paused) override { calls.push_back(paused ? "pause" : "resume"); }
  void cancel() override { calls.push_back("cancel"); }
  void play(bool offline) override { calls.push_back(offline ? "play offline" : "play"); }
  void retry_connection() override { calls.push_back("retry"); }
  void send_damaged_report() override { calls.push_back("report"); }
  void update_launcher() override { calls.push_back("update"); }
  void clear_launch_notice() override { calls.push_back("clear notice"); }
  void set_speed_limit(std::uint32_t kbps) override { calls.push_back("speed " + std::to_string(kbps)); }
  void toggle_close_to_tray() override { calls.push_back("close to tray"); }
  void toggle_shortcut(std::uint8_t which) override { calls.push_back("shortcut " + std::to_string(which)); }
  void toggle_music_muted() override { calls.push_back("music"); }
  void set_music_volume(std::uint8_t volume) override { calls.push_back("volume " + std::to_string(volume)); }
};

class TrayStub final : public Tray {
 public:
  std::optional<TrayAction> poll_tray_action() override { return std::nullopt; }
};

class AppFrame : public ::testing::Test {
 protected:
  // engine is set before the move so the test keeps a pointer to the engine the app now owns.
  LauncherApp make(bool tray) {
    auto owned = std::make_unique<RecordingEngine>();
    engine = owned.get();
    engine->state.screen = Screen::ready;
    engine->state.busy = false;
    AppStart start;
    start.engine = std::move(owned);
    if (tray) start.tray_icon = std::make_unique<TrayStub>();
    return LauncherApp(std::move(start));
  }
  // Runs one frame's logic and hands back the commands it issued to the window.
  std::vector<WindowCommand> run(LauncherApp& app, FrameInput input = {}) {
    Frame frame(input, window, drag);
    app.logic(frame);
    return window.take_commands();
  }
  // Counts the commands holding alternative C of the WindowCommand variant.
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
  // A frame with default input, shared by every dispatch below.
  Frame frame({}, window, drag);
  dispatch_action(app, frame, UiAction::SignIn);
  EXPECT_EQ(engine->signed_in_password, "hunter22-secret");
  // The password field is emptied once it has been handed to the engine.
  EXPECT_TRUE(app.password_text.empty());
  app.current_page = Page::Settings;
  // Verify from the settings page also switches the app to Play.
  dispatch_action(app, frame, UiAction::Verify);
  EXPECT_EQ(app.current_page, Page::Play);
  for (UiAction a : {UiAction::Pause, UiAction::Resume, UiAction::Cancel, UiAction::Play, UiAction::PlayOffline}) {
    dispatch_action(app, frame, a);
  }
  EXPECT_EQ(engine->calls,
            (std::vector<std::string>{"sign in Rook", "verify", "pause", "resume", "cancel", "play", "play offline"}));
  // Quit sets quitting and issues exactly one Close command.
  dispatch_action(app, frame, UiAction::Quit);
  EXPECT_TRUE(app.quitting);
  EXPECT_EQ(count<command::Close>(window.take_commands()), 1);
}

TEST_F(AppFrame, APickedFolderIsAppliedAndARefusalStaysInTheEditor) {
  LauncherApp app = make(true);
  // The picked folder is delivered through put and handled in the next frame's logic.
  app.picked_folder->put({"/games/Vantor", false});
  run(app);
  EXPECT_EQ(app.path_notice, "Install folder changed");
  app.path_edit = "/elsewhere";
  // A refused change keeps the typed path in the editor and shows the engine's message.
  app.apply_picked_folder("/elsewhere", true);
  EXPECT_EQ(app.path_error, "The game is running.");
  EXPECT_EQ(app.path_edit, "/elsewhere");
}

// The 0 to 100 setting is squared as a fraction, so 50 gives 0.5 squared, which is 0.25, and 200
// is capped at 1. Either of the two flags, or a muted setting, gives silence.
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

}  // namespace
}  // namespace vantor::ui
