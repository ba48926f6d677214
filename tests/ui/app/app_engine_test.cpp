// The application object over a real engine (against the fake service), with a window that
// records the commands it is sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/engine/engine.h"
#include "core/engine/session.h"
#include "platform/folder_picker.h"
#include "support/engine_fixture.h"
#include "support/eventually.h"
#include "support/fake_window.h"
#include "support/temp_dir.h"
#include "ui/app/app.h"
#include "ui/app/carry_out.h"

namespace vantor::ui {
namespace app_engine_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Hands the app each tray action set in `next` once: the exchange empties `next` as it returns it,
// so a later poll sees nothing until the test sets another action.
class TrayStub final : public Tray {
 public:
  std::optional<TrayAction> poll_tray_action() override { return std::exchange(next, std::nullopt); }
  std::optional<TrayAction> next;
};

// Counts the commands holding alternative `C` of the command variant, whatever their fields. This
// lets a test ask "one close" without caring what else the frame sent.
template <class C>
int count(const std::vector<WindowCommand>& commands) {
  return static_cast<int>(
      std::ranges::count_if(commands, [](const WindowCommand& c) { return std::holds_alternative<C>(c); }));
}

// True only for exactly three commands in the order visible, not minimised, then focus. `std::get`
// throws if an alternative sits in the wrong place, and gtest reports that throw as a failure.
bool shows_window(const std::vector<WindowCommand>& commands) {
  return commands.size() == 3 && std::get<command::Visible>(commands[0]).visible &&
         !std::get<command::Minimized>(commands[1]).minimized && std::holds_alternative<command::Focus>(commands[2]);
}

// Pairs a `LauncherApp` with the real engine of `EngineTest`. It also gives the app a fake window
// that records commands, an optional tray stub and the focus flag a second launcher would set.
class AppWithEngine : public test::EngineTest {
 protected:
  // Starts the default engine only when no test has started one. A test that calls `start_engine`
  // with its own environment first keeps that engine. The app owns the tray stub, and `tray` keeps
  // a plain pointer to it for setting actions.
  LauncherApp make(bool tray) {
    if (!engine_) start_engine();
    AppStart start;
    start.engine = engine_for_window(engine_);
    if (tray) {
      auto owned = std::make_unique<TrayStub>();
      this->tray = owned.get();
      start.tray_icon = std::move(owned);
    }
    start.focus_requested = focus;
    return LauncherApp(std::move(start));
  }
  template <class F>
  void set_state(F change) {
    engine_->state.with(change);
  }
  // Runs one frame with `input` and returns only that frame's commands. `take_commands` empties
  // the fake window, so the next `run` starts with none.
  std::vector<WindowCommand> run(LauncherApp& app, FrameInput input = {}) {
    Frame frame(input, window, drag);
    app.logic(frame);
    return window.take_commands();
  }
  // Waits for the window's tasks and runs a frame, twice: enough for a picked folder (dialog,
  // then the change) to reach the screen.
  void settle(LauncherApp& app) {
    for (int i = 0; i < 2; ++i) {
      join_workers();
      run(app);
    }
  }
  // Carries out one action on an empty-input frame without running the frame's logic, as the
  // window's buttons would.
  void dispatch(LauncherApp& app, UiAction action) {
    Frame frame({}, window, drag);
    carry_out(app, frame, {action}, 0);
  }

  // Shared with the app. Storing true stands in for a second launcher asking this one to show its
  // window, and the app sets it back to false once handled.
  FocusRequest focus = std::make_shared<std::atomic<bool>>(false);
  TrayStub* tray = nullptr;
  test::FakeWindow window;
  DragArea drag;
};

TEST_F(AppWithEngine, TheGamesStartHidesOrMinimisesOnceAndItsEndShowsOnce) {
  // The start of a game acts differently with and without a tray, so both are checked on fresh
  // apps over the same engine.
  for (bool with_tray : {true, false}) {
    SCOPED_TRACE(with_tray ? "tray" : "no tray");
    LauncherApp app = make(with_tray);
    set_state([](EngineState& s) { s.screen = Screen::Playing; });
    const auto start = run(app);
    ASSERT_EQ(start.size(), 1u);
    if (with_tray) {
      EXPECT_FALSE(std::get<command::Visible>(start[0]).visible);
    } else {
      EXPECT_TRUE(std::get<command::Minimized>(start[0]).minimized);
    }
    // A second frame still in `Playing` must send nothing: the hide or minimise happens on the
    // change of screen, not on every frame.
    EXPECT_TRUE(run(app).empty());
    set_state([](EngineState& s) { s.screen = Screen::Ready; });
    EXPECT_TRUE(shows_window(run(app)));
    EXPECT_FALSE(app.hidden_to_tray);
    EXPECT_TRUE(run(app).empty());
  }
}

TEST_F(AppWithEngine, ASecondLaunchersFocusRequestShowsTheHiddenWindow) {
  LauncherApp app = make(true);
  FrameInput close;
  close.close_requested = true;
  run(app, close);  // close to tray is on by default
  ASSERT_TRUE(app.hidden_to_tray);
  // As if a second launcher had been started while this window sits in the tray.
  focus->store(true);
  EXPECT_TRUE(shows_window(run(app)));
  EXPECT_FALSE(app.hidden_to_tray);
  EXPECT_FALSE(focus->load());
  EXPECT_TRUE(run(app).empty());
}

// A new launcher ready beside this one: the window closes once, for good, and starts nothing
// itself: the start hands over to the new launcher once this one has let go of everything.
TEST_F(AppWithEngine, ANewLauncherReadyBesideClosesTheWindowOnceAndStartsNothing) {
  // Both the program and its `.new` file are scripts that append their own path to `ran`. If
  // either were started, `ran` would exist after the workers are joined.
  const test::TempDir bin;
  const fs::path ran = bin.path() / "ran";
  const fs::path program = bin.path() / "vantor-launcher";
  for (const fs::path& path : {program, fs::path(program.string() + ".new")}) {
    test::write_file(path, "#!/bin/sh\necho \"$0\" >> '" + ran.string() + "'\n");
    fs::permissions(path, fs::perms::owner_all);
  }
  // Started before `make` so that `make` keeps this engine, with its executable path pointing at
  // the script, rather than starting the default one.
  start_engine([&](LauncherEnv& env) { env.exe_path = program; });
  LauncherApp app = make(true);
  set_state([](EngineState& s) { s.update = launcher_update::Installed{}; });
  EXPECT_EQ(count<command::Close>(run(app)), 1);
  EXPECT_TRUE(app.quitting);
  EXPECT_TRUE(engine_->closing.load());
  // The close is sent once: a later frame with the state unchanged sends none.
  EXPECT_EQ(count<command::Close>(run(app)), 0);
  join_workers();
  EXPECT_FALSE(fs::exists(ran));
}

TEST_F(AppWithEngine, CloseRequestsHideAskOrClose) {
  // Per case: whether a tray exists, the close-to-tray setting, a running download and an app
  // already quitting. Then the expected result: hidden to the tray, a question asked, or neither
  // (a real close).
  const struct {
    const char* name;
    bool tray;
    bool close_to_tray;
    bool downloading;
    bool quitting;
    bool hides;
    bool asks;
  } cases[] = {
      {"tray, close to tray", true, true, false, false, true, false},
      {"tray, downloading", true, false, true, false, true, false},
      {"tray, nothing running", true, false, false, false, false, false},
      {"no tray, downloading", false, true, true, false, false, true},
      {"no tray, idle", false, true, false, false, false, false},
      {"tray quit while downloading", true, true, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherApp app = make(c.tray);
    // The engine outlives each case's app, so a close from the case before must not carry over.
    engine_->closing.store(false);
    set_state([&](EngineState& s) { s.settings.close_to_tray = c.close_to_tray; });
    engine_->job_running.store(c.downloading);
    app.quitting = c.quitting;
    FrameInput input;
    input.close_requested = true;
    const auto commands = run(app, input);
    // Hiding and asking both cancel the window system's close, and only a real close leaves
    // `closing` set.
    EXPECT_EQ(count<command::CancelClose>(commands), c.hides || c.asks ? 1 : 0);
    EXPECT_EQ(app.hidden_to_tray, c.hides);
    EXPECT_EQ(app.close_dialog_open, c.asks);
    EXPECT_EQ(engine_->closing.load(), !(c.hides || c.asks));
    // Cleared so the next case starts without a download unless it asks for one.
    engine_->job_running.store(false);
  }
}

TEST_F(AppWithEngine, TrayQuitClosesForGoodEvenWhileDownloading) {
  LauncherApp app = make(true);
  engine_->job_running.store(true);
  // Delivered by the tray stub's poll on the next frame, once.
  tray->next = TrayAction::Quit;
  EXPECT_EQ(count<command::Close>(run(app)), 1);
  FrameInput close;
  close.close_requested = true;
  // After a tray quit, the close request that follows is not cancelled, even with a download
  // running.
  EXPECT_EQ(count<command::CancelClose>(run(app, close)), 0);
  EXPECT_TRUE(engine_->closing.load());
  EXPECT_TRUE(engine_->cancel.load());
  engine_->job_running.store(false);
}

TEST_F(AppWithEngine, SignInSendsTheTypedPasswordAndEmptiesTheField) {
  service_.answer_json("POST", "/v1/auth/login", 200, token_answer(7, "access-one", "refresh-one"));
  LauncherApp app = make(true);
  app.login_text = "Rook";
  app.password_text = "hunter22-secret";
  // The field is emptied at once, before the worker has sent the request.
  dispatch(app, UiAction::SignIn);
  EXPECT_TRUE(app.password_text.empty());
  join_workers();
  const auto logins = service_.requests_to("/v1/auth/login");
  ASSERT_EQ(logins.size(), 1u);
  const auto body = json::parse_strict(logins[0].body).value();
  EXPECT_EQ(body["login"], "Rook");
  EXPECT_EQ(body["password"], "hunter22-secret");
  // The signed-in account and the remembered login reach `frame_state` only on a frame after the
  // worker has finished.
  run(app);
  EXPECT_TRUE(app.frame_state.account.has_value());
  EXPECT_EQ(app.frame_state.settings.last_login, "Rook");
}

TEST_F(AppWithEngine, PauseResumeAndCancelFlipTheJobsFlags) {
  LauncherApp app = make(true);
  dispatch(app, UiAction::Pause);
  EXPECT_TRUE(engine_->pause.load());
  dispatch(app, UiAction::Resume);
  EXPECT_FALSE(engine_->pause.load());
  EXPECT_FALSE(engine_->cancel.load());
  dispatch(app, UiAction::Pause);
  dispatch(app, UiAction::Cancel);
  EXPECT_TRUE(engine_->cancel.load());
  EXPECT_FALSE(engine_->pause.load());
}

TEST_F(AppWithEngine, InstallFetchesTheBuildAndVerifyFilesRepairsWhatTheQuickCheckTrusts) {
  LauncherApp app = make(false);
  // A session is stored first so the install can fetch the build from the fake service as a
  // signed-in player.
  store_session(*engine_, *parse_token_answer(token_answer(7, "access-one", "refresh-one")));
  dispatch(app, UiAction::Install);
  join_workers();
  const fs::path game = install_dir_ / "bin/vantor";
  EXPECT_EQ(test::read_file(game), "the game");
  EXPECT_EQ(engine_->state.read().screen, Screen::Ready);

  // Damaged in place with its size and time kept: only a full check finds it.
  const auto written = fs::last_write_time(game);
  // Same length as the original, and the old write time is put back, so a size-and-time check sees
  // nothing changed.
  test::write_file(game, "THE GAME");
  fs::last_write_time(game, written);
  dispatch(app, UiAction::Verify);
  join_workers();
  EXPECT_EQ(test::read_file(game), "the game");
  EXPECT_EQ(engine_->state.read().screen, Screen::Ready);
}

TEST_F(AppWithEngine, SettingsChangesLandInTheStateAndTheFile) {
  LauncherApp app = make(true);
  // Joined first so that tasks from the app's start are not counted below.
  join_workers();
  const std::size_t tasks_before = tasks_->started();
  app.engine->toggle_music_muted();
  app.engine->set_music_volume(80);
  app.engine->set_speed_limit(256);
  app.engine->toggle_close_to_tray();
  app.engine->toggle_shortcut(2);
  // The frame's calls change the state at once and leave the file to the task runner.
  run(app);
  // Each of the five changes starts at least one task of its own to write the settings file.
  EXPECT_GE(tasks_->started() - tasks_before, 5u);
  join_workers();
  const Settings& s = app.frame_state.settings;
  EXPECT_TRUE(s.music_muted);
  EXPECT_EQ(s.music_volume, 80);
  EXPECT_EQ(s.speed_limit_kbps, 256u);
  EXPECT_FALSE(s.close_to_tray);
  EXPECT_TRUE(s.start_with_os);
  // The limit is given in kilobytes per second and the limiter's rate is in bytes: 256 × 1024 =
  // 262144.
  EXPECT_EQ(engine_->speed_limit.rate(), 256u * 1024u);
  // The file read back must equal the state the frame shows, so nothing changed only in memory.
  EXPECT_EQ(load_settings(home_.path() / "config"), s);
}

// Answers like the system's dialog would.
class PickerStub final : public platform::FolderPicker {
 public:
  explicit PickerStub(fs::path answer) : answer_(std::move(answer)) {}
  // Gives the same answer on every call and ignores the title and starting folder it is given.
  std::optional<fs::path> pick_folder(const std::string&, const std::optional<fs::path>&) override { return answer_; }

 private:
  fs::path answer_;
};

TEST_F(AppWithEngine, APickedFolderGetsTheVantorSubfolderUnlessEmptyOrNamedSo) {
  const test::TempDir root;
  const struct {
    const char* name;
    bool with_file;
    // The expected install folder under `root`. A folder with a file gets `Vantor` appended, an
    // empty one is kept, and a name already holding VANTOR, in capitals here, is kept too.
    const char* becomes;
  } cases[] = {
      {"Games", true, "Games/Vantor"},
      {"Empty", false, "Empty"},
      {"My VANTOR copy", true, "My VANTOR copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path chosen = root.path() / c.name;
    fs::create_directories(chosen);
    if (c.with_file) test::write_file(chosen / "notes.txt", "x");
    LauncherApp app = make(true);
    app.folder_picker = std::make_shared<PickerStub>(chosen);
    app.start_folder_pick(window, false);
    // The dialog answers on the task runner; a frame applies the answer on the runner again,
    // and the next frame shows it.
    settle(app);
    EXPECT_EQ(app.folder.error, "");
    EXPECT_EQ(app.folder.notice, "Install folder changed");
    EXPECT_EQ(engine_->state.read().install_dir, root.path() / c.becomes);
    EXPECT_EQ(load_settings(home_.path() / "config").install_dir, root.path() / c.becomes);
  }
}

// The system's dialog, open until the test answers for the player.
class OpenDialog final : public platform::FolderPicker {
 public:
  // Blocks the task-runner thread that calls it until `answer` is given. It marks itself open
  // first so `shows` can wait for it, then resets both `open_` and the answer for the next pick.
  std::optional<fs::path> pick_folder(const std::string&, const std::optional<fs::path>&) override {
    std::unique_lock lock(mutex_);
    open_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return answer_.has_value(); });
    open_ = false;
    return *std::exchange(answer_, std::nullopt);
  }
  // Waits until the dialog shows; false when it didn't within 10 s.
  bool shows() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return open_; });
  }
  // An empty `chosen` stands for the player cancelling the dialog.
  void answer(std::optional<fs::path> chosen) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(chosen);
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  // Outer empty means not answered yet, and inner empty means cancelled. One optional alone could
  // not tell the two apart.
  std::optional<std::optional<fs::path>> answer_;
};

// The dialog is modal to the window: from the press until the player's answer, whichever it is,
// the window takes no input.
TEST_F(AppWithEngine, TheWindowTakesNoInputWhileTheFolderDialogIsOpen) {
  const test::TempDir root;
  LauncherApp app = make(true);
  auto dialog = std::make_shared<OpenDialog>();
  app.folder_picker = dialog;
  // Cancelled first, then chosen, on the same dialog, so the window must let go of its input after
  // either answer.
  for (const std::optional<fs::path>& answer : {std::optional<fs::path>(), std::optional<fs::path>(root.path())}) {
    SCOPED_TRACE(answer ? "chosen" : "cancelled");
    app.start_folder_pick(window, false);
    // Held already when `start_folder_pick` returns, before the dialog has shown on the worker.
    EXPECT_TRUE(window.input_held());
    ASSERT_TRUE(dialog->shows());
    EXPECT_TRUE(window.input_held());
    dialog->answer(answer);
    join_workers();
    EXPECT_FALSE(window.input_held());
  }
}

TEST_F(AppWithEngine, WithoutAFolderDialogChangeAndMoveOpenThePathEditorAndSayWhyOnce) {
  LauncherApp app = make(true);
  // With no picker and a reason given, both CHANGE and MOVE must fall back to the typed path
  // editor.
  app.folder_picker = nullptr;
  app.no_folder_dialog = "GTK can't open the display";
  run(app);
  const std::string current = engine_->state.read().install_dir.string();
  ASSERT_FALSE(current.empty());
  for (const bool moves : {false, true}) {
    SCOPED_TRACE(moves ? "MOVE" : "CHANGE");
    // Emptied so each call has to open the editor again with the current folder.
    app.folder.edit.reset();
    app.start_folder_pick(window, moves);
    EXPECT_EQ(app.folder.edit, current);
    EXPECT_EQ(app.folder.moves, moves);
  }
  // The reason is logged once, though both calls found no dialog.
  EXPECT_EQ(log_lines_with("no folder dialog can be shown (GTK can't open the display); the folder is typed in"), 1);
}

TEST_F(AppWithEngine, AFolderMoveRunsOffTheFrameAndShowsItsAnswerLater) {
  write_install_state("ready", "1.0.0");
  LauncherApp app = make(true);
  const test::TempDir root;
  const fs::path target = root.path() / "Moved";

  engine_->game_running.store(true);
  app.folder.edit = target.string();
  // Returns at once with the move under way. Its answer reaches `folder` only through the later
  // frames of `settle`.
  app.apply_picked_folder(target, true);
  EXPECT_TRUE(app.folder_change_running);
  settle(app);
  EXPECT_FALSE(app.folder_change_running);
  EXPECT_EQ(app.folder.error, "Close the game and wait for downloads to finish first.");
  // A refused move keeps the typed path in the editor so the player can try again.
  EXPECT_EQ(app.folder.edit, target.string());

  engine_->game_running.store(false);
  app.apply_picked_folder(target, true);
  EXPECT_TRUE(app.folder_change_running);
  settle(app);
  EXPECT_FALSE(app.folder_change_running);
  EXPECT_EQ(app.folder.error, "");
  EXPECT_EQ(app.folder.notice, "The game was moved");
  // A finished move closes the editor and leaves no job running.
  EXPECT_FALSE(app.folder.edit.has_value());
  EXPECT_EQ(engine_->state.read().install_dir, target);
  EXPECT_FALSE(engine_->job_running.load());
}

// The window's calls of the two-factor settings jobs each reach the service from the engine's
// workers, with what the player typed.
TEST_F(AppWithEngine, TheTwoFactorSettingsCallsRunTheirJobsOnTheEnginesWorkers) {
  start_engine();
  store_session(*engine_, *parse_token_answer(token_answer(7, "access-one", "refresh-one")));
  // The same interface the window uses. Each call below should hand its job to the engine's
  // workers and return.
  const std::unique_ptr<AppEngine> window_engine = engine_for_window(engine_);
  const struct {
    const char* name;
    std::function<void(AppEngine&)> call;
    const char* path;
    std::vector<std::string> sent;
  } kCases[] = {
      {"setup",
       [](AppEngine& e) { e.two_factor_setup(TwoFactorMethod::Email, "pw-setup", std::nullopt); },
       "/v1/me/two-factor/setup",
       {"email", "pw-setup"}},
      {"off",
       [](AppEngine& e) { e.two_factor_off("pw-off", "123456"); },
       "/v1/me/two-factor/disable",
       {"pw-off", "123456"}},
      {"new codes",
       [](AppEngine& e) { e.new_backup_codes("pw-codes", "abcd-1234"); },
       "/v1/me/two-factor/backup-codes",
       {"pw-codes", "abcd-1234"}},
      {"forget one",
       [](AppEngine& e) { e.forget_trusted_devices(std::int64_t{42}); },
       "/v1/me/two-factor/devices/forget",
       {"42"}},
      {"forget all",
       [](AppEngine& e) { e.forget_trusted_devices(EveryDevice{}); },
       "/v1/me/two-factor/devices/forget",
       {"all"}},
      {"mail", [](AppEngine& e) { e.email_two_factor_code(); }, "/v1/me/two-factor/email-code", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Counted before each call, since both forget cases go to the same path.
    const std::size_t before = requests_to(c.path);
    c.call(*window_engine);
    join_workers();
    const auto sent = service_.requests_to(c.path);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().header("Authorization"), "Bearer access-one");
    // Each typed value or choice must appear somewhere in the request body. Only a substring is
    // checked, not its field.
    for (const std::string& part : c.sent) EXPECT_NE(sent.back().body.find(part), std::string::npos) << part;
  }
}

}  // namespace app_engine_test
}  // namespace vantor::ui
