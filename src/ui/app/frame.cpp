#include "ui/app/frame.h"

#include <string>
#include <utility>

#include "base/player_texts.h"
#include "core/game/game_start.h"
#include "core/service/launcher_document.h"
#include "imgui.h"
#include "ui/app/carry_out.h"
#include "ui/app/dialog_frame.h"
#include "ui/app/links.h"
#include "ui/kit/text.h"
#include "ui/pages/main_window.h"
#include "ui/pages/side_page.h"
#include "ui/view/build_main_view.h"

namespace vantor::ui {
namespace {

std::optional<std::string> document_link(const EngineState& state, std::string_view name) {
  auto found = state.document->links.find(std::string(name));
  if (found == state.document->links.end()) return std::nullopt;
  return found->second;
}

void open_document_link(const std::optional<std::string>& address) {
  if (address) (void)open_https_link(*address);
}

void apply_intent(LauncherApp& app, Frame& frame, const WindowIntent& intent) {
  if (intent.toggle_music && app.engine) app.engine->toggle_music_muted();
  if (intent.toggle_shortcut && app.engine) app.engine->toggle_shortcut(*intent.toggle_shortcut);
  if (intent.pick_folder) app.start_folder_pick(*intent.pick_folder);
  if (intent.apply_path) app.apply_picked_folder(*intent.apply_path, intent.apply_path_moves);
  if (intent.open_link) (void)open_https_link(*intent.open_link);
  if (intent.minimize) frame.send(command::Minimized{true});
  if (intent.close) frame.send(command::Close{});
  if (app.engine) {
    if (intent.code_step.resend) app.engine->resend_two_factor_code();
    if (intent.code_step.backup_mode) {
      app.engine->set_backup_code_mode(*intent.code_step.backup_mode);
      app.two_factor.typed_code.clear();
      app.two_factor.focus_request = std::string(kCodeStepField);
    }
  }
}

// The code step's buttons and the backup-code banner's.
void two_factor_step_action(LauncherApp& app, CodeStepCommand command) {
  TwoFactorCalls& engine = *app.engine;
  switch (command) {
    case CodeStepCommand::Submit:
      engine.two_factor_code(app.two_factor.typed_code, app.two_factor.trust_device);
      break;
    case CodeStepCommand::Back:
      engine.cancel_code_step();
      break;
    case CodeStepCommand::OpenSettings:
      app.open_two_factor_settings();
      break;
  }
}

}  // namespace

void dispatch_action(LauncherApp& app, Frame& frame, UiAction action) {
  if (!app.engine) return;
  JobCalls& engine = *app.engine;
  switch (action.kind) {
    case UiAction::SignIn:
      // The password moves into the job: no copy of it stays in the window.
      engine.sign_in(app.login_text, std::exchange(app.password_text, {}));
      break;
    case UiAction::SignOut:
      app.password_text.clear();
      app.current_page = Page::Play;
      engine.sign_out();
      break;
    case UiAction::RefreshInstallStatus:
      engine.refresh_install_status();
      break;
    case UiAction::Install:
      engine.install(JobCalls::InstallMode::InstallOrUpdate);
      break;
    case UiAction::Pause:
      engine.set_paused(true);
      break;
    case UiAction::Resume:
      engine.set_paused(false);
      break;
    case UiAction::Cancel:
      engine.cancel();
      break;
    case UiAction::Verify:
      app.current_page = Page::Play;
      engine.install(JobCalls::InstallMode::Verify);
      break;
    case UiAction::Play:
      engine.play(false);
      break;
    case UiAction::PlayOffline:
      engine.play(true);
      break;
    case UiAction::RetryConnection:
      engine.retry_connection();
      break;
    case UiAction::OpenStatusPage:
      open_document_link(document_link(app.frame_state, "status"));
      break;
    case UiAction::SendDamagedReport:
      engine.send_damaged_report();
      break;
    case UiAction::OpenInstallFolder:
      (void)open_folder(app.frame_state.install_dir);
      break;
    case UiAction::PickInstallFolder:
      app.start_folder_pick(false);
      break;
    case UiAction::UpdateLauncher:
      engine.update_launcher();
      break;
    case UiAction::OpenWebsite:
      open_document_link(document_link(app.frame_state, "website"));
      break;
    case UiAction::Quit:
      app.quitting = true;
      frame.send(command::Close{});
      break;
    case UiAction::ReportBug:
      app.current_page = Page::ReportBug;
      break;
    case UiAction::ClearLaunchNotice:
      engine.clear_launch_notice();
      break;
    case UiAction::OpenAppeal:
      open_document_link(appeal_link(*app.frame_state.document));
      break;
    case UiAction::OpenAccountDeletion:
      open_document_link(account_deletion_link(*app.frame_state.document));
      break;
    case UiAction::CodeStep:
      two_factor_step_action(app, action.command);
      break;
  }
}

void frame_ui(LauncherApp& app, Frame& frame) {
  const std::int64_t now = now_unix_seconds();
  const EngineState state = app.frame_state;
  const SyncResult synced =
      sync_two_factor_inputs(app.two_factor, state, app.current_page, !app.preview_state.has_value());
  if (synced.screen_focus_again) app.last_screen = 0xff;
  if (synced.start_status_read && app.engine) app.engine->two_factor_status();
  const bool has_tray = window_has_tray(app);
  const MainView view = build_main_view(state, now, has_tray);

  const Painter painter = window_painter();
  painter.list->AddRectFilled({0, 0}, {1120, 680}, opaque(palette::kBackground));
  screen_focus_step(app, state);
  // Drawing the fields may take the keyboard from them (Enter ends an edit), so the keyboard
  // rules look at who held it when the frame began.
  const FocusedWidget focused = focused_widget();

  ActionSlot slot;
  const bool modal = frame_is_modal(app, state);

  const WindowFacts facts{
      .preview = app.preview_state.has_value(),
      .busy = state.busy,
      .music_muted = state.settings.music_muted,
      .desktop_shortcut = state.settings.desktop_shortcut,
      .menu_shortcut = state.settings.menu_shortcut,
      .start_with_os = state.settings.start_with_os,
      .path_error = app.folder.error,
      .link = [&state](std::string_view name) { return document_link(state, name); },
      .now = now,
  };
  WindowFields fields{app.current_page, app.folder.notice, app.folder.edit, app.folder.moves,
                      app.login_text,   app.password_text, app.two_factor};
  WindowIntent intent;
  ImGui::SetCursorScreenPos({0, 0});
  // While a dialog is open the main window lets the pointer through to the dialog's controls,
  // which sit in the root area under it.
  ImGui::BeginChild("main-window", {1120, 680}, false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground |
                        (modal ? ImGuiWindowFlags_NoInputs : ImGuiWindowFlags_None));
  ImGui::BeginDisabled(modal);
  SidePageAsks side_page_asks(app.engine != nullptr);
  main_window_ui(view, facts, fields, slot, intent,
                 [&](Page) { return draw_side_page(app, frame, state, {.now = now, .modal = modal}, side_page_asks); });
  ImGui::EndDisabled();
  ImGui::EndChild();
  carry_out_side_page(app, frame, side_page_asks, now);

  frame_dialogs_ui(app, frame, state);
  keyboard_step(app, frame.input(), state, view, focused, slot);

  apply_intent(app, frame, intent);
  if (slot && app.engine) dispatch_action(app, frame, *slot);

  // A click ends in the drawing, after this frame's picture was decided: what it changed (a
  // button's "COPIED", a page it opened) is drawn by a frame that follows at once, whether or
  // not the pointer moves again.
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
    if (ImGui::IsMouseReleased(button)) {
      frame.request_repaint_after(std::chrono::milliseconds(0));
      break;
    }
  }
}

}  // namespace vantor::ui
