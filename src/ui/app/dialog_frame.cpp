/*
 * Runs the frame's own dialogs and its Enter and Escape keys, and turns what they return into
 * requests for the frame to carry out. `frame_is_modal` reports whether any of five dialogs is up.
 * `frame_dialogs_ui` draws at most one of them per frame, checked in a fixed order: uninstall,
 * close question, forget question, folder note, then the tournament dialog. Each is drawn inside a
 * `DialogLayer` child so it paints above the main window. `keyboard_step` applies the Enter rule
 * and then the Escape rule, and changes a few things in the app's state directly.
 * `screen_focus_step` moves text focus when the screen changes.
 */
#include "ui/app/dialog_frame.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "base/player_texts.h"
#include "core/launcher/removal.h"
#include "imgui.h"
#include "ui/app/dialogs.h"
#include "ui/app/tournaments_navigation.h"
#include "ui/app/voice_window.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/pages/tournaments_page.h"

namespace vantor::ui {
namespace {

// Ticking a choice changes the dialog's own record, as typing changes a field; the buttons hand
// back their requests.
void uninstall_requests(LauncherApp& app, UninstallPhase phase, const UninstallClicks& clicks, Requests& requests) {
  // A ticked choice flips a field of the dialog's record in place, and only while that record
  // exists. Any toggled id other than `kUninstallEacCheck` is taken as the sign-in choice.
  if (clicks.toggled && app.uninstall_dialog) {
    UninstallDialog& d = *app.uninstall_dialog;
    bool& choice = *clicks.toggled == kUninstallEacCheck ? d.remove_eac : d.forget_sign_in;
    choice = !choice;
  }
  if (clicks.uninstall && app.uninstall_dialog) {
    const UninstallDialog& d = *app.uninstall_dialog;
    // `remove_eac` is sent only when Easy Anti-Cheat was offered, so a tick left on a record that
    // no longer offers it asks for nothing.
    requests.emplace_back(
        request::Uninstall{.remove_eac = d.offer_eac && d.remove_eac, .forget_sign_in = d.forget_sign_in});
  }
  // The main button means something different in each phase: in Question it closes the dialog, in
  // Stopped it clears the notice, and in Done it quits. Asking and Running build no main button,
  // so they add nothing.
  if (!clicks.main) return;
  switch (phase) {
    case UninstallPhase::Question:
      requests.emplace_back(request::CloseUninstallQuestion{});
      break;
    case UninstallPhase::Stopped:
      requests.emplace_back(request::ClearUninstallNotice{});
      break;
    case UninstallPhase::Done:
      requests.emplace_back(request::Quit{});
      break;
    case UninstallPhase::Asking:
    case UninstallPhase::Running:
      break;
  }
}

// Stop and close quits, keep downloading keeps going, and no click adds no request.
void close_question_requests(CloseDialogClick click, Requests& requests) {
  switch (click) {
    case CloseDialogClick::StopAndClose:
      requests.emplace_back(request::Quit{});
      break;
    case CloseDialogClick::KeepDownloading:
      requests.emplace_back(request::KeepDownloading{});
      break;
    case CloseDialogClick::None:
      break;
  }
}

}  // namespace

namespace {

// The wait the question is about: the one the game waits on, else one it plays beside.
const MoveWait* asked_wait(const EngineState& state) {
  // A wait the game itself is blocked on comes first; the one the game plays beside is asked about
  // only when there is no such wait.
  if (state.move_wait) return &*state.move_wait;
  return state.move_wait_while_playing ? &*state.move_wait_while_playing : nullptr;
}

// The question is asked only while the move still waits: a folder that came back ends it.
bool forget_question_shown(const LauncherApp& app, const EngineState& state) {
  // Both the app's flag and a live wait are needed. Once the engine reports no wait, the question
  // disappears even though the flag is still set.
  return app.forget_question_open && asked_wait(state) != nullptr;
}

}  // namespace

// True whenever any of the five dialogs that `frame_dialogs_ui` can draw would be shown, with each
// checked by the same test it uses there.
bool frame_is_modal(const LauncherApp& app, const EngineState& state) {
  return uninstall_dialog_shown(app.uninstall_dialog, state.uninstall) || app.close_dialog_open ||
         forget_question_shown(app, state) || app.folder_note.has_value() ||
         tournaments::tournament_dialog_shown(app.current_page, app.tournaments);
}

// The rule is given the last and the current screen, whether the sign-in text is empty and whether
// this is the preview. Focus moves only when the rule names a widget.
void screen_focus_step(LauncherApp& app, const EngineState& state) {
  if (auto target = focus_on_screen_change(app.last_screen, state.screen, app.login_text.empty(),
                                           app.preview_state.has_value())) {
    request_text_focus(*target);
  }
}

// The dialogs sit in a child area of their own, begun after the main window's, so that they
// paint over it and take the pointer before it.
class DialogLayer {
 public:
  // Resets the cursor to the window's origin so the child covers the full 1120 by 680 window,
  // whatever was drawn before it. It has no background, so the dialog's own veil shows.
  DialogLayer() {
    ImGui::SetCursorScreenPos({0, 0});
    ImGui::BeginChild("dialogs", {1120, 680}, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  }
  // Pairs `EndChild` with the constructor's `BeginChild` for every scope. Copies are deleted so no
  // second `EndChild` can run.
  ~DialogLayer() { ImGui::EndChild(); }
  DialogLayer(const DialogLayer&) = delete;
  DialogLayer& operator=(const DialogLayer&) = delete;
};

void frame_dialogs_ui(LauncherApp& app, Frame& frame, const EngineState& state, Requests& requests) {
  // Each branch returns after drawing, so only the first dialog shown in this order is drawn and
  // takes input.
  if (uninstall_dialog_shown(app.uninstall_dialog, state.uninstall)) {
    const DialogLayer layer;
    const bool preview = app.preview_state.has_value();
    const UninstallPhase phase = uninstall_phase(state.uninstall);
    // The note names the game's settings folder; looked for only while the question shows.
    std::optional<std::filesystem::path> game_settings;
    // The settings folder is looked up only for the question, and never in the preview.
    if (phase == UninstallPhase::Question && !preview) game_settings = game_settings_dir();
    const UninstallDialogModel model =
        build_uninstall_dialog(app.uninstall_dialog, state.uninstall, game_settings, preview);
    const UninstallClicks clicks = draw_uninstall_dialog(window_painter(), model);
    // These phases have no buttons, so nothing else triggers a redraw. Asking for one every 100 ms
    // keeps the dialog following the engine's progress.
    if (phase == UninstallPhase::Asking || phase == UninstallPhase::Running) {
      frame.request_repaint_after(std::chrono::milliseconds(100));
    }
    uninstall_requests(app, phase, clicks, requests);
    return;
  }
  if (app.close_dialog_open) {
    const DialogLayer layer;
    close_question_requests(
        draw_close_dialog(window_painter(), state.moving ? CloseSubject::Move : CloseSubject::Download), requests);
    return;
  }
  if (forget_question_shown(app, state)) {
    const DialogLayer layer;
    // Waits matches the case where `asked_wait` returns `move_wait`; Plays matches the case where
    // it falls back to the wait beside play.
    const GameMeanwhile meanwhile = state.move_wait ? GameMeanwhile::Waits : GameMeanwhile::Plays;
    // `asked_wait` is non-null here, because `forget_question_shown` has just checked it.
    switch (draw_forget_question(window_painter(), *asked_wait(state), meanwhile)) {
      case ForgetQuestionClick::Forget:
        requests.emplace_back(request::ForgetWaitedFolder{});
        break;
      case ForgetQuestionClick::KeepWaiting:
        requests.emplace_back(request::CloseForgetQuestion{});
        break;
      case ForgetQuestionClick::None:
        break;
    }
    return;
  }
  if (app.folder_note) {
    const DialogLayer layer;
    switch (draw_folder_note(window_painter(), *app.folder_note)) {
      case FolderNoteClick::CopyPath:
        // The window's own clipboard, as a text field's copy: the player pastes the path elsewhere.
        ImGui::SetClipboardText(app.folder_note->folder.string().c_str());
        break;
      case FolderNoteClick::Close:
        requests.emplace_back(request::CloseFolderNote{});
        break;
      case FolderNoteClick::None:
        break;
    }
    return;
  }
  if (tournaments::tournament_dialog_shown(app.current_page, app.tournaments)) {
    const DialogLayer layer;
    // The tournament dialogs' requests are moved onto the end of the frame's list. They are told
    // whether an engine exists, since the preview runs without one.
    std::ranges::move(tournaments::tournament_dialogs(app.tournaments, tournaments::tournaments_view_state(app),
                                                      app.engine != nullptr),
                      std::back_inserter(requests));
    // While the roster is saving, a redraw every 100 ms shows the result without waiting for
    // input.
    if (app.tournaments.roster_saving) frame.request_repaint_after(std::chrono::milliseconds(100));
  }
}

void keyboard_step(LauncherApp& app, const FrameInput& input, const EngineState& state, const MainView& view,
                   FocusedWidget focused, Requests& requests) {
  // Computed once, so the Enter rule ignores the main view while any dialog is up.
  const bool modal = frame_is_modal(app, state);
  const EnterOutcome enter = enter_rule({
      .pressed = key_pressed(input, Key::Enter),
      .modifier_held = any_modifier(input.modifiers),
      .modal = modal,
      .page = app.current_page,
      .path_editor_open = app.folder.edit.has_value(),
      .screen = state.screen,
      .focused = focused,
      .password_empty = app.password_text.empty(),
      .primary = view.primary.action,
  });
  // Enter can move focus to the password field instead of acting.
  if (enter.focus_password) request_text_focus(kPasswordField);
  // Each Tab press in the frame's input moves the focus once, in the order pressed, backwards when
  // flagged.
  for (const bool backwards : tab_presses(input)) {
    move_keyboard_focus(backwards);
  }
  if (enter.action) requests.emplace_back(*enter.action);

  // The Escape rule sees every open layer and picks which one to close. The two callbacks let the
  // voice page and the tournament pages answer Back themselves, and the tournament one can add
  // requests.
  const EscapeStep escape = escape_rule(
      {
          .pressed = key_pressed(input, Key::Escape),
          .uninstall_shown = uninstall_dialog_shown(app.uninstall_dialog, state.uninstall),
          .uninstall_asking = uninstall_phase(state.uninstall) == UninstallPhase::Question,
          .close_dialog_open = app.close_dialog_open,
          .forget_question_open = forget_question_shown(app, state),
          .folder_note_open = app.folder_note.has_value(),
          .path_editor_open = app.folder.edit.has_value(),
          .page = app.current_page,
          .widget_focused = focused != FocusedWidget::None,
      },
      [&app] { return voice_page_back(app); },
      [&app, &requests] { return tournaments::tournaments_back(app, requests); });
  switch (escape) {
    case EscapeStep::CloseUninstallQuestion:
      requests.emplace_back(request::CloseUninstallQuestion{});
      break;
    case EscapeStep::CloseCloseDialog:
      // The close question is closed by clearing its flag alone, with no request.
      app.close_dialog_open = false;
      break;
    case EscapeStep::CloseForgetQuestion:
      requests.emplace_back(request::CloseForgetQuestion{});
      break;
    case EscapeStep::CloseFolderNote:
      requests.emplace_back(request::CloseFolderNote{});
      break;
    case EscapeStep::ClosePathEditor:
      // The edit and its error are cleared together, so a reopened editor shows no stale error.
      app.folder.edit.reset();
      app.folder.error.clear();
      break;
    case EscapeStep::LeavePage:
      // Leaving any page returns to the Play page.
      app.current_page = Page::Play;
      break;
    case EscapeStep::DropFocus:
      drop_keyboard_focus();
      break;
    // These outcomes need nothing more done here.
    case EscapeStep::None:
    case EscapeStep::KeepUninstall:
    case EscapeStep::VoicePage:
    case EscapeStep::Tournaments:
      break;
  }
}

}  // namespace vantor::ui
