// The close request, the frame's dialogs and the keyboard rules through the application
// object: its logic with a recording window, its frames on a headless toolkit context.
#include "ui/app/dialog_frame.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "imgui_internal.h"
#include "support/fake_window.h"
#include "ui/app/app.h"
#include "ui/app/dialogs.h"
#include "ui/app/frame.h"
#include "ui/headless_gui.h"
#include "ui/kit/text_edit.h"
#include "ui/kit/widgets.h"
#include "ui/recording_engine.h"

namespace vantor::ui {
namespace dialog_frame_test {

using testing::RecordingEngine;
using testing::TrayStub;

template <class C>
int count(const std::vector<WindowCommand>& commands) {
  return static_cast<int>(
      std::ranges::count_if(commands, [](const WindowCommand& c) { return std::holds_alternative<C>(c); }));
}

const UninstallDialog kDialog{
    .install_folder = "/home/rook/Games/Vantor",
    .files = 2,
    .bytes = 4096,
    .offer_eac = true,
    .offer_forget = true,
    .remove_eac = true,
    .forget_sign_in = true,
};

class DialogFrame : public ::testing::Test {
 protected:
  void make(bool tray = false, bool with_engine = true) {
    AppStart start;
    if (with_engine) {
      auto owned = std::make_unique<RecordingEngine>();
      engine = owned.get();
      engine->state.screen = Screen::Ready;
      engine->state.busy = false;
      start.engine = std::move(owned);
    } else {
      EngineState sample;
      sample.screen = Screen::Ready;
      start.preview_state = sample;
    }
    if (tray) start.tray_icon = std::make_unique<TrayStub>();
    app = std::make_unique<LauncherApp>(std::move(start));
  }

  // One whole frame, logic then drawing; gives the commands the window got.
  std::vector<WindowCommand> frame(const FrameInput& input = {}) {
    Frame f(input, window, drag);
    app->logic(f);
    gui.frame([&] { frame_ui(*app, f); });
    return window.take_commands();
  }
  // A person's click at `at` (press, frames while held, release).
  std::vector<WindowCommand> click(ImVec2 at) {
    std::vector<WindowCommand> all;
    gui.click_frames(at, [&] {
      auto commands = frame();
      all.insert(all.end(), commands.begin(), commands.end());
    });
    return all;
  }
  std::vector<WindowCommand> press(Key key, Modifiers modifiers = {}) {
    FrameInput input;
    input.keys = {{.key = key, .pressed = true, .modifiers = modifiers}};
    input.modifiers = modifiers;
    if (key == Key::Enter) gui.press_enter();
    if (key == Key::Escape) gui.press(ImGuiKey_Escape);
    return frame(input);
  }
  static FrameInput close_request() {
    FrameInput input;
    input.close_requested = true;
    return input;
  }
  UninstallLayout uninstall_layout() {
    UninstallLayout layout;
    gui.frame([&] {
      const auto model = build_uninstall_dialog(app->uninstall_dialog, app->frame_state.uninstall, std::nullopt,
                                                app->preview_state.has_value());
      layout = layout_uninstall_dialog(model, measure_uninstall_dialog(current_fonts(), model));
    });
    return layout;
  }
  CloseDialogLayout close_layout() {
    CloseDialogLayout layout;
    gui.frame([&] {
      layout = layout_close_dialog(button_width("KEEP DOWNLOADING", {12, 2.5f, ButtonStyle::kPrimary}),
                                   button_width("STOP AND CLOSE", {12, 2.5f, ButtonStyle::kSecondary}));
    });
    return layout;
  }

  // Press, then release, at `at` with the frame's dialogs alone drawn: what they hand back,
  // nothing carried out.
  Requests dialog_click(ImVec2 at) {
    Requests requests;
    for (bool down : {false, true, false}) {
      gui.mouse(at, down);
      Frame f({}, window, drag);
      gui.frame([&] { frame_dialogs_ui(*app, f, app->frame_state, requests); });
    }
    return requests;
  }

  testing::HeadlessGui gui;
  test::FakeWindow window;
  DragArea drag;
  RecordingEngine* engine = nullptr;
  std::unique_ptr<LauncherApp> app;
};

TEST_F(DialogFrame, CloseRequestTable) {
  enum Outcome { Hide, Ask, Close, CloseAndRemove };
  const struct {
    const char* name;
    bool tray;
    bool close_to_tray;
    bool downloading;
    bool quitting;
    bool uninstalled;
    Outcome outcome;
  } cases[] = {
      {"tray, close to tray, idle", true, true, false, false, false, Hide},
      {"tray, downloading", true, false, true, false, false, Hide},
      {"tray, idle", true, false, false, false, false, Close},
      {"no tray, downloading asks", false, true, true, false, false, Ask},
      {"no tray, close to tray, idle", false, true, false, false, false, Close},
      {"quitting wins over tray and download", true, true, true, true, false, CloseAndRemove},
      {"quitting without a tray while downloading", false, false, true, true, false, CloseAndRemove},
      {"finished uninstall wins over tray", true, true, false, false, true, CloseAndRemove},
      {"finished uninstall without a tray", false, false, false, false, true, CloseAndRemove},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.tray);
    engine->state.settings.close_to_tray = c.close_to_tray;
    engine->running_job = c.downloading;
    if (c.uninstalled) engine->state.uninstall = uninstall_state::Done{};
    app->quitting = c.quitting;
    Frame f(close_request(), window, drag);
    app->logic(f);
    const auto commands = window.take_commands();
    const bool held = c.outcome == Hide || c.outcome == Ask;
    EXPECT_EQ(count<command::CancelClose>(commands), held ? 1 : 0);
    EXPECT_EQ(count<command::Visible>(commands), c.outcome == Hide ? 1 : 0);
    EXPECT_EQ(app->hidden_to_tray, c.outcome == Hide);
    EXPECT_EQ(app->close_dialog_open, c.outcome == Ask);
    const std::vector<std::string> closing = c.outcome == CloseAndRemove
                                                 ? std::vector<std::string>{"closing", "uninstall files"}
                                             : c.outcome == Close ? std::vector<std::string>{"closing"}
                                                                  : std::vector<std::string>{};
    EXPECT_EQ(engine->calls, closing);
    EXPECT_EQ(app->quitting, c.quitting || c.uninstalled);
  }
}

TEST_F(DialogFrame, KeepDownloadingMinimisesAndStopAndCloseLetsTheCloseThrough) {
  make();
  engine->running_job = true;
  frame(close_request());
  ASSERT_TRUE(app->close_dialog_open);
  const CloseDialogLayout layout = close_layout();

  const auto kept = click(layout.keep.centre());
  EXPECT_FALSE(app->close_dialog_open);
  EXPECT_EQ(count<command::Minimized>(kept), 1);
  EXPECT_EQ(count<command::Close>(kept), 0);
  EXPECT_TRUE(engine->calls.empty()) << "the download goes on";

  frame(close_request());
  ASSERT_TRUE(app->close_dialog_open);
  const auto stopped = click(layout.stop_close.centre());
  EXPECT_FALSE(app->close_dialog_open);
  EXPECT_TRUE(app->quitting);
  EXPECT_EQ(count<command::Close>(stopped), 1);
  // The close that follows is no longer held back, and stops the download on the way out.
  const auto closing = frame(close_request());
  EXPECT_EQ(count<command::CancelClose>(closing), 0);
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"closing", "uninstall files"}));
}

// During a folder move the question names the move; its buttons answer as during a download.
TEST_F(DialogFrame, TheCloseQuestionDuringAMoveNamesTheMove) {
  make();
  engine->running_job = true;
  engine->state.moving = true;
  frame(close_request());
  ASSERT_TRUE(app->close_dialog_open);
  CloseDialogLayout layout;
  gui.frame([&] {
    layout = layout_close_dialog(button_width(kCloseDialogMoveKeep, {12, 2.5f, ButtonStyle::kPrimary}),
                                 button_width("STOP AND CLOSE", {12, 2.5f, ButtonStyle::kSecondary}));
  });
  EXPECT_LT(layout.keep.width(), close_layout().keep.width()) << "KEEP MOVING is the shorter label";

  const auto kept = click(layout.keep.centre());
  EXPECT_FALSE(app->close_dialog_open);
  EXPECT_EQ(count<command::Minimized>(kept), 1);
  frame(close_request());
  const auto stopped = click(layout.stop_close.centre());
  EXPECT_TRUE(app->quitting);
  EXPECT_EQ(count<command::Close>(stopped), 1);
}

TEST_F(DialogFrame, UninstallDialogFromQuestionToCloseAndBack) {
  make();
  app->current_page = Page::Settings;
  app->uninstall_dialog = kDialog;
  const UninstallLayout question = uninstall_layout();
  ASSERT_EQ(question.check_y.size(), 2u);

  // Unticking the saved sign-in keeps it.
  click({295, question.check_y[1] + 8});
  EXPECT_FALSE(app->uninstall_dialog->forget_sign_in);
  click(question.uninstall->centre());
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"uninstall eac"}));
  EXPECT_EQ(app->current_page, Page::Play);

  // The engine stops it: BACK asks the engine to clear it, and the question shows again with
  // the player's choices.
  engine->state.uninstall = uninstall_state::Stopped{.text = "Vantor is running. Close the game, then uninstall."};
  frame();
  click(uninstall_layout().main->centre());
  EXPECT_EQ(engine->calls.back(), "clear uninstall");
  engine->state.uninstall = uninstall_state::None{};
  frame();
  ASSERT_TRUE(app->uninstall_dialog);
  EXPECT_TRUE(app->uninstall_dialog->remove_eac);
  EXPECT_FALSE(app->uninstall_dialog->forget_sign_in);

  // While it runs, frames keep coming; done, CLOSE quits and the close removes the launcher.
  engine->state.uninstall = uninstall_state::Running{.step = 1};
  frame();
  EXPECT_LE(window.take_shortest_delay().value(), std::chrono::milliseconds(100));
  engine->state.uninstall = uninstall_state::Done{.kept = {"Your game settings in /home/rook/.config/Vantor"}};
  frame();
  const auto closed = click(uninstall_layout().main->centre());
  EXPECT_TRUE(app->quitting);
  EXPECT_EQ(count<command::Close>(closed), 1);
  engine->calls.clear();
  frame(close_request());
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"closing", "uninstall files"}));
}

// Each button of the close and uninstall dialogs hands back its request while the dialog is
// drawn, and nothing more: no engine call, no window command, the dialog as it was. The frame
// carries the request out afterwards (app_frame_test's TheDialogsAndTheTraysRequestsAreCarriedOut).
TEST_F(DialogFrame, TheDialogsButtonsHandBackTheirRequests) {
  UninstallDialog no_eac = kDialog;
  no_eac.offer_eac = false;  // a choice not on offer is not passed on, whatever the record holds
  const struct {
    const char* name;
    UninstallDialog dialog;
    UninstallState state;
    bool close_question;
    bool main_button;  // else UNINSTALL, or STOP AND CLOSE on the close question
    Request want;
  } cases[] = {
      {"UNINSTALL with both choices", kDialog, uninstall_state::None{}, false, false,
       request::Uninstall{.remove_eac = true, .forget_sign_in = true}},
      {"UNINSTALL where the anti-cheat is not on offer", no_eac, uninstall_state::None{}, false, false,
       request::Uninstall{.remove_eac = false, .forget_sign_in = true}},
      {"KEEP VANTOR", kDialog, uninstall_state::None{}, false, true, request::CloseUninstallQuestion{}},
      {"BACK after a stop", kDialog, uninstall_state::Stopped{.text = "Vantor is running."}, false, true,
       request::ClearUninstallNotice{}},
      {"CLOSE once uninstalled", kDialog, uninstall_state::Done{}, false, true, request::Quit{}},
      {"KEEP DOWNLOADING", kDialog, uninstall_state::None{}, true, true, request::KeepDownloading{}},
      {"STOP AND CLOSE", kDialog, uninstall_state::None{}, true, false, request::Quit{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    engine->running_job = c.close_question;
    if (c.close_question) {
      app->close_dialog_open = true;
    } else {
      app->uninstall_dialog = c.dialog;
    }
    engine->state.uninstall = c.state;
    frame();
    window.take_commands();
    ImVec2 at;
    if (c.close_question) {
      const CloseDialogLayout layout = close_layout();
      at = c.main_button ? layout.keep.centre() : layout.stop_close.centre();
    } else {
      const UninstallLayout layout = uninstall_layout();
      at = c.main_button ? layout.main->centre() : layout.uninstall->centre();
    }
    EXPECT_EQ(dialog_click(at), Requests{c.want});
    EXPECT_TRUE(engine->calls.empty());
    EXPECT_TRUE(window.take_commands().empty());
    EXPECT_EQ(app->close_dialog_open, c.close_question);
    EXPECT_EQ(app->uninstall_dialog.has_value(), !c.close_question);
    EXPECT_FALSE(app->quitting);
  }
}

// The question whether a folder a move waits for is gone: its two buttons hand back their
// requests, it holds the window while open, Escape closes it, and a wait that ended (the folder
// came back) takes it away.
TEST_F(DialogFrame, TheForgetQuestionAnswersClosesAndGoesWithTheWait) {
  const MoveWait wait{.folder = "/media/rook/Games/Vantor", .text = "The game was moved to /media/rook/Games/Vantor."};
  make();
  engine->state.move_wait = wait;
  app->forget_question_open = true;
  frame();
  EXPECT_TRUE(frame_is_modal(*app, app->frame_state));
  TwoButtonLayout layout;
  gui.frame([&] { layout = layout_forget_question(current_fonts(), wait, GameMeanwhile::Waits); });
  EXPECT_GE(layout.box.min.y, 40);
  EXPECT_LE(layout.box.max.y, 680);
  EXPECT_EQ(dialog_click(layout.other.centre()), Requests{request::ForgetWaitedFolder{}});
  EXPECT_EQ(dialog_click(layout.main.centre()), Requests{request::CloseForgetQuestion{}});
  EXPECT_TRUE(engine->calls.empty());

  press(Key::Escape);
  EXPECT_FALSE(app->forget_question_open);

  app->forget_question_open = true;
  engine->state.move_wait.reset();
  frame();
  EXPECT_FALSE(frame_is_modal(*app, app->frame_state));

  // A wait beside a game that plays is asked about the same way, from the move's note.
  engine->state.move_wait_while_playing = wait;
  frame();
  EXPECT_TRUE(frame_is_modal(*app, app->frame_state));
  gui.frame([&] { layout = layout_forget_question(current_fonts(), wait, GameMeanwhile::Plays); });
  EXPECT_EQ(dialog_click(layout.other.centre()), Requests{request::ForgetWaitedFolder{}});
}

TEST_F(DialogFrame, WithoutChoicesUninstallPassesFalseAndKeepVantorCloses) {
  make();
  UninstallDialog plain = kDialog;
  plain.offer_eac = plain.offer_forget = plain.remove_eac = plain.forget_sign_in = false;
  app->uninstall_dialog = plain;
  const UninstallLayout layout = uninstall_layout();
  EXPECT_TRUE(layout.check_y.empty());
  click(layout.uninstall->centre());
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"uninstall"}));
  click(layout.main->centre());
  EXPECT_FALSE(app->uninstall_dialog);
}

TEST_F(DialogFrame, InThePreviewOnlyKeepVantorAndCloseAct) {
  make(false, false);
  app->uninstall_dialog = kDialog;
  const UninstallLayout question = uninstall_layout();
  click(question.uninstall->centre());
  EXPECT_TRUE(app->uninstall_dialog) << "UNINSTALL needs an engine";
  click(question.main->centre());
  EXPECT_FALSE(app->uninstall_dialog);

  app->preview_state->uninstall = uninstall_state::Done{};
  frame();
  const auto closed = click(uninstall_layout().main->centre());
  EXPECT_EQ(count<command::Close>(closed), 1);
}

// The system's request to end (SIGTERM at a logout) closes as STOP AND CLOSE does, with or
// without a tray and even with the question already showing.
TEST_F(DialogFrame, TheSystemsCloseRequestStopsTheDownloadWithoutAsking) {
  for (const bool tray : {false, true}) {
    SCOPED_TRACE(tray ? "tray" : "no tray");
    make(tray);
    engine->running_job = true;
    app->close_requested = std::make_shared<std::atomic<bool>>(false);
    if (!tray) {
      frame(close_request());
      ASSERT_TRUE(app->close_dialog_open);
    }
    app->close_requested->store(true);
    const auto asked_to_close = frame();
    EXPECT_FALSE(app->close_dialog_open);
    EXPECT_TRUE(app->quitting);
    EXPECT_EQ(count<command::Close>(asked_to_close), 1);
    // The close that follows goes through and stops the job on the way out.
    const auto closing = frame(close_request());
    EXPECT_EQ(count<command::CancelClose>(closing), 0);
    EXPECT_EQ(count<command::Visible>(closing), 0);
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"closing", "uninstall files"}));
  }
}

// The question is about a download: when the download ends behind it, it goes.
TEST_F(DialogFrame, TheCloseQuestionGoesWhenTheDownloadEnds) {
  make();
  engine->running_job = true;
  frame(close_request());
  ASSERT_TRUE(app->close_dialog_open);
  frame();
  EXPECT_TRUE(app->close_dialog_open);
  engine->running_job = false;
  const auto after = frame();
  EXPECT_FALSE(app->close_dialog_open);
  EXPECT_EQ(count<command::Close>(after), 0) << "the window stays; the player closes it when they like";
}

TEST_F(DialogFrame, EscapeClosesOneThingPerPress) {
  make();
  engine->running_job = true;  // the close question is about a running download
  app->uninstall_dialog = kDialog;
  app->close_dialog_open = true;
  app->current_page = Page::Settings;
  app->folder.edit = "/games";
  app->folder.error = "That folder can't be used.";
  frame();

  press(Key::Escape);
  EXPECT_FALSE(app->uninstall_dialog);
  EXPECT_TRUE(app->close_dialog_open);
  press(Key::Escape);
  EXPECT_FALSE(app->close_dialog_open);
  EXPECT_TRUE(engine->calls.empty()) << "the download goes on";
  press(Key::Escape);
  EXPECT_FALSE(app->folder.edit);
  EXPECT_TRUE(app->folder.error.empty());
  EXPECT_EQ(app->current_page, Page::Settings);
  press(Key::Escape);
  EXPECT_EQ(app->current_page, Page::Play);
  press(Key::Escape);
  EXPECT_EQ(app->current_page, Page::Play);

  // A running or finished uninstall isn't dismissed.
  for (UninstallState state : {UninstallState{uninstall_state::Running{}}, UninstallState{uninstall_state::Done{}}}) {
    engine->state.uninstall = state;
    app->close_dialog_open = true;
    frame();
    press(Key::Escape);
    EXPECT_TRUE(app->close_dialog_open);
  }
}

TEST_F(DialogFrame, EscapeOnTheVoicePageEndsEditingThenKeyCaptureThenLeaves) {
  make();
  app->current_page = Page::TeamVoice;
  app->voice_page.editing = true;
  engine->capture_armed = true;
  frame();
  press(Key::Escape);
  EXPECT_FALSE(app->voice_page.editing);
  EXPECT_TRUE(engine->capture_armed);
  EXPECT_EQ(app->current_page, Page::TeamVoice);
  press(Key::Escape);
  EXPECT_FALSE(engine->capture_armed);
  EXPECT_EQ(app->current_page, Page::TeamVoice);
  press(Key::Escape);
  EXPECT_EQ(app->current_page, Page::Play);
}

TEST_F(DialogFrame, SignInScreenFocusesAFieldAndEnterSignsIn) {
  make();
  engine->state.screen = Screen::SignIn;
  app->login_text = "rook";  // remembered
  app->password_text = "vantor-road";
  frame();
  frame();
  EXPECT_EQ(focused_widget(), FocusedWidget::Password);

  for (Modifiers held : {Modifiers{.shift = true}, Modifiers{.ctrl = true}, Modifiers{.alt = true}}) {
    press(Key::Enter, held);
  }
  EXPECT_TRUE(engine->calls.empty());
  app->current_page = Page::Settings;
  press(Key::Enter);
  EXPECT_TRUE(engine->calls.empty());
  app->current_page = Page::Play;
  frame();
  request_text_focus(kPasswordField);
  frame();
  frame();
  press(Key::Enter);
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"sign in rook"}));
  EXPECT_EQ(engine->signed_in_password, "vantor-road");
  EXPECT_TRUE(app->password_text.empty());
}

// After a wrong password the player retypes at once: the keyboard is in the password field again.
TEST_F(DialogFrame, AWrongPasswordHandsThePasswordFieldTheKeyboardAgain) {
  make();
  engine->state.screen = Screen::SignIn;
  engine->state.busy = false;
  app->login_text = "rook";
  app->password_text = "not-the-password";
  frame();
  frame();
  ASSERT_EQ(focused_widget(), FocusedWidget::Password);
  press(Key::Enter);
  ASSERT_EQ(engine->calls, (std::vector<std::string>{"sign in rook"}));
  engine->state.busy = true;  // the sign-in job runs
  frame();
  frame();
  engine->state.busy = false;
  engine->state.note = "Wrong name or password.";
  frame();
  frame();
  EXPECT_EQ(focused_widget(), FocusedWidget::Password);
}

TEST_F(DialogFrame, EnterInTheNameFieldMovesToAnEmptyPassword) {
  make();
  engine->state.screen = Screen::SignIn;
  frame();
  frame();
  ASSERT_EQ(focused_widget(), FocusedWidget::Login);
  app->login_text = "rook";
  press(Key::Enter);
  frame();
  frame();
  EXPECT_EQ(focused_widget(), FocusedWidget::Password);
  EXPECT_TRUE(engine->calls.empty());
}

// Which widget holds the keyboard: the edit being typed in, or a control with its ring.
ImGuiID keyboard_holder() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.ActiveId != 0) return g.ActiveId;
  return g.NavDisableHighlight ? 0 : g.NavId;
}

// Without a folder dialog, CHANGE FOLDER opens the editor the folder is typed in, also on a page
// that shows no install folder (the lost folder's, whose main button looks again): there, in the
// panel's place. Enter applies what was typed; a refusal keeps the editor open with its reason.
TEST_F(DialogFrame, WithoutAFolderDialogChangeFolderOnALostFoldersPageTypesTheFolderThere) {
  make();
  engine->state.screen = Screen::Install;
  engine->state.account = User{.id = 7, .name = "rook"};
  engine->state.install_dir = "/home/rook/usb";
  engine->state.game_folder = GameFolderFinding::CantTell;
  engine->state.game_folder_empty = true;
  frame();
  ASSERT_FALSE(app->folder_picker);
  app->start_folder_pick(window, false);
  ASSERT_EQ(app->folder.edit, "/home/rook/usb");
  frame();
  frame();
  EXPECT_EQ(keyboard_holder(), text_field_id("pathedit"));

  engine->folder_refusal = "/home/rook/games isn't there, so the launcher won't make /home/rook/games/Vantor.";
  app->folder.edit = "/home/rook/games/Vantor";
  frame();
  press(Key::Enter);
  frame();
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"set folder /home/rook/games/Vantor"}));
  EXPECT_EQ(app->folder.error, *engine->folder_refusal);
  EXPECT_EQ(app->folder.edit, "/home/rook/games/Vantor") << "the editor stays open on its refusal";

  engine->calls.clear();
  engine->folder_refusal.reset();
  app->folder.edit = "/home/rook/Games";
  frame();
  press(Key::Enter);
  frame();
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"set folder /home/rook/Games", "refresh"}));
  EXPECT_FALSE(app->folder.edit);
  EXPECT_EQ(app->current_page, Page::Play);
}

TEST_F(DialogFrame, EscapeInAFieldKeepsWhatWasTyped) {
  for (std::string_view field : {kLoginField, kPasswordField}) {
    SCOPED_TRACE(field);
    make();
    engine->state.screen = Screen::SignIn;
    frame();
    request_text_focus(field);
    frame();
    frame();
    ASSERT_EQ(keyboard_holder(), text_field_id(field));
    queue_typed_text("rook@example.com");
    frame();
    press(Key::Escape);
    frame();
    const std::string& kept = field == kLoginField ? app->login_text : app->password_text;
    EXPECT_EQ(kept, "rook@example.com");
    EXPECT_EQ(focused_widget(), FocusedWidget::None) << "Escape takes the cursor out of the field";
  }
}

TEST_F(DialogFrame, TabReachesEveryControlInReadingOrder) {
  const ImGuiID login = text_field_id(kLoginField);
  const ImGuiID password = text_field_id(kPasswordField);
  const ImGuiID forgot = widget_id("link", "forgot");
  const ImGuiID create = widget_id("link", "create");
  const ImGuiID primary = widget_id("btn", "primary");
  const ImGuiID nav_play = widget_id("nav", "PLAY");
  const ImGuiID nav_tournaments = widget_id("nav", "TOURNAMENTS");
  const ImGuiID close = widget_id("win", "Close");

  make();
  engine->state.screen = Screen::SignIn;
  app->login_text = "rook";
  app->password_text = "vantor-road";
  frame();
  frame();
  std::vector<ImGuiID> chain;
  gui.frame([&] {
    Frame f({}, window, drag);
    frame_ui(*app, f);
    chain = focus_chain();
  });
  auto position = [&](ImGuiID id) { return std::ranges::find(chain, id) - chain.begin(); };
  for (ImGuiID id : {login, password, forgot, create, primary, nav_play, nav_tournaments, close}) {
    EXPECT_LT(position(id), static_cast<std::ptrdiff_t>(chain.size()));
  }
  // The form from the top, the foot bar, then the navigation, then the title bar.
  EXPECT_LT(position(login), position(password));
  EXPECT_LT(position(password), position(forgot));
  EXPECT_LT(position(forgot), position(create));
  EXPECT_LT(position(create), position(primary));
  EXPECT_LT(position(primary), position(nav_play));
  EXPECT_LT(position(nav_play), position(nav_tournaments));
  EXPECT_LT(position(nav_tournaments), position(close));
  EXPECT_EQ(chain.back(), close);

  // The sign-in screen put the cursor in the password field; Tab walks on from there, Shift+Tab
  // back, and past the end it wraps to the start.
  ASSERT_EQ(keyboard_holder(), password);
  const auto from_password = static_cast<std::size_t>(position(password));
  for (std::size_t step = 1; step < chain.size() + 2; ++step) {
    press(Key::Tab);
    frame();  // a text edit asks the toolkit for the keyboard when it is next drawn,
    frame();  // and has it from the frame after
    ASSERT_EQ(keyboard_holder(), chain[(from_password + step) % chain.size()]) << "after " << step << " presses";
  }
  press(Key::Tab, {.shift = true});
  frame();
  frame();
  EXPECT_EQ(keyboard_holder(), password);

  // Tab to SIGN IN: it shows the ring, and Enter presses it.
  while (keyboard_holder() != primary) {
    press(Key::Tab);
    frame();
  }
  EXPECT_TRUE(engine->calls.empty());
  press(Key::Enter);
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"sign in rook"}));
}

TEST_F(DialogFrame, TabOnThePlayPageReachesTheButtonsAndTheNavigation) {
  make();
  engine->state.screen = Screen::Ready;
  engine->state.account = User{.id = 7, .name = "rook"};
  frame();
  std::vector<ImGuiID> chain;
  gui.frame([&] {
    Frame f({}, window, drag);
    frame_ui(*app, f);
    chain = focus_chain();
  });
  const ImGuiID settings = widget_id("nav", "SETTINGS");
  ASSERT_NE(std::ranges::find(chain, widget_id("btn", "primary")), chain.end());
  ASSERT_NE(std::ranges::find(chain, settings), chain.end());
  while (keyboard_holder() != settings) {
    press(Key::Tab);
    frame();
    ASSERT_LT(engine->calls.size(), 1u);
  }
  press(Key::Enter);
  EXPECT_EQ(app->current_page, Page::Settings);

  // Space presses the focused control too.
  const ImGuiID patch_notes = widget_id("nav", "PATCH NOTES");
  while (keyboard_holder() != patch_notes) {
    press(Key::Tab);
    frame();
  }
  gui.press(ImGuiKey_Space);
  frame();
  frame();
  EXPECT_EQ(app->current_page, Page::PatchNotes);
}

}  // namespace dialog_frame_test
}  // namespace vantor::ui
