/*
 * Carries out the requests the views gathered in one frame, in their order, as calls on the app
 * and on its AppEngine. carry_out keeps only the last main-view action of a batch and passes each
 * kept request to carry_out_one, which visits the request variant and picks its branch at compile
 * time. Requests that need no engine are handled first; when the app has no engine, as in the
 * preview, the rest do nothing. main_view_action and code_step_action spread the main view's
 * UiAction over the engine's calls. A static_assert turns any request type left without a branch
 * into a build error.
 */
#include "ui/app/carry_out.h"

#include <string>
#include <type_traits>
#include <utility>

#include "base/wipe.h"
#include "core/engine/engine.h"
#include "core/game/game_start.h"
#include "ui/app/links.h"
#include "ui/app/tournaments_navigation.h"

namespace vantor::ui {
namespace {

// It is always false but depends on its type parameter, so the static_assert at the end fires only
// when some request type reaches that branch, not on every build.
template <class>
inline constexpr bool kUnhandled = false;

// The code step's buttons.
void code_step_action(LauncherApp& app, AppEngine& engine, CodeStepCommand command) {
  switch (command) {
    case CodeStepCommand::Submit:
      // The field keeps showing the code while it is checked; the job's copy is a secret of its
      // own, and the field is wiped when the step ends or the code is refused.
      engine.two_factor_code(SecretText(app.two_factor.typed_code), app.two_factor.trust_device);
      break;
    case CodeStepCommand::Back:
      // Back only ends the step; the typed code is not touched here.
      engine.cancel_code_step();
      break;
  }
}

// The main view's actions.
void main_view_action(LauncherApp& app, AppEngine& engine, UiAction action) {
  // Each kind maps to one engine call or one page change; a page switched here changes before the
  // job starts, in the same frame.
  switch (action.kind) {
    case UiAction::SignIn:
      // The password moves into the job: no copy of it stays in the window (the secret wipes
      // what the move leaves in the field).
      engine.sign_in(app.login_text, SecretText(std::move(app.password_text)));
      break;
    case UiAction::SignOut:
      // Signing out wipes the typed password and returns to the Play page before the job starts.
      wipe_text(app.password_text);
      app.current_page = Page::Play;
      engine.sign_out();
      break;
    case UiAction::RefreshInstallStatus:
      engine.refresh_install_status();
      break;
    case UiAction::Install:
      // InstallOrUpdate becomes the engine's Install mode in EngineLink.
      engine.install(AppEngine::InstallMode::InstallOrUpdate);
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
      engine.install(AppEngine::InstallMode::Verify);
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
    case UiAction::SendDamagedReport:
      engine.send_damaged_report();
      break;
    case UiAction::OpenInstallFolder:
      // The folder comes from frame_state, the copy this frame drew, not from a fresh snapshot.
      app.open_folder(app.frame_state.install_dir);
      break;
    case UiAction::UpdateLauncher:
      engine.update_launcher();
      break;
    case UiAction::ReportBug:
      // Only the page changes; the report itself goes out later as a SendBugReport request.
      app.current_page = Page::ReportBug;
      break;
    case UiAction::ClearLaunchNotice:
      engine.clear_launch_notice();
      break;
    case UiAction::SetAside:
      engine.set_aside();
      break;
    case UiAction::CodeStep:
      code_step_action(app, engine, action.command);
      break;
  }
}

// One request. What needs no engine comes first: the folder editor of the preview, links, the
// window's own buttons and dialogs, the two-factor section's opening and the tournament pages'
// navigation, which the preview draws from its sample.
void carry_out_one(LauncherApp& app, Frame& frame, const Request& request, std::int64_t now) {
  // Null in the preview; it is read once and captured by reference by the visitor.
  AppEngine* engine = app.engine.get();
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, request::PickFolder>) {
          app.start_folder_pick(frame.context(), r.moves);
        } else if constexpr (std::is_same_v<R, request::ApplyFolder>) {
          app.apply_picked_folder(r.path, r.moves);
        } else if constexpr (std::is_same_v<R, request::OpenLink>) {
          (void)open_https_link(r.address);
        } else if constexpr (std::is_same_v<R, request::MinimizeWindow>) {
          frame.send(command::Minimized{true});
        } else if constexpr (std::is_same_v<R, request::CloseWindow>) {
          frame.send(command::Close{});
        } else if constexpr (std::is_same_v<R, request::ShowWindow>) {
          app.hidden_to_tray = false;
          show_window(frame);
        } else if constexpr (std::is_same_v<R, request::Quit>) {
          // The close that follows goes through, and stops a download on the way out.
          app.close_dialog_open = false;
          // Both flags are set before the Close command is sent, so they are in place when the
          // close is handled.
          app.quitting = true;
          frame.send(command::Close{});
        } else if constexpr (std::is_same_v<R, request::KeepDownloading>) {
          app.close_dialog_open = false;
          // Keeping the download closes the dialog and minimizes the window instead of closing it.
          frame.send(command::Minimized{true});
        } else if constexpr (std::is_same_v<R, request::CloseUninstallQuestion>) {
          app.uninstall_dialog.reset();
        } else if constexpr (std::is_same_v<R, request::AskForgetWaitedFolder>) {
          app.forget_question_open = true;
        } else if constexpr (std::is_same_v<R, request::CloseForgetQuestion>) {
          app.forget_question_open = false;
        } else if constexpr (std::is_same_v<R, request::CloseFolderNote>) {
          app.folder_note.reset();
        } else if constexpr (std::is_same_v<R, request::OpenTwoFactorSettings>) {
          app.open_two_factor_settings();
        } else if constexpr (std::is_same_v<R, request::OpenTournament>) {
          // The first argument tells the two cases apart; 0 fills the id only when there is none.
          tournaments::open_tournament(app, r.id.has_value(), r.id.value_or(0), now);
        } else if (!engine) {
          // The preview: nothing is asked of the engine.
        } else if constexpr (std::is_same_v<R, UiAction>) {
          main_view_action(app, *engine, r);
        } else if constexpr (std::is_same_v<R, request::ResendCode>) {
          engine->resend_two_factor_code();
          // The click took the keyboard from the code field: the new code is typed there next.
          app.two_factor.focus_request = std::string(kCodeStepField);
        } else if constexpr (std::is_same_v<R, request::SetBackupCodeMode>) {
          engine->set_backup_code_mode(r.on);
          // Switching modes wipes the half-typed code and sends the keyboard back to the field.
          wipe_text(app.two_factor.typed_code);
          app.two_factor.focus_request = std::string(kCodeStepField);
        } else if constexpr (std::is_same_v<R, request::ForgetWaitedFolder>) {
          // The question closes before the job starts, whatever the job's outcome.
          app.forget_question_open = false;
          engine->give_up_waited_folder();
        } else if constexpr (std::is_same_v<R, request::InstallAfresh>) {
          engine->install_afresh();
        } else if constexpr (std::is_same_v<R, request::LookAgain>) {
          engine->look_again(r.with_service);
        } else if constexpr (std::is_same_v<R, request::SetSpeedLimit>) {
          engine->set_speed_limit(r.kbps);
        } else if constexpr (std::is_same_v<R, request::ToggleCloseToTray>) {
          engine->toggle_close_to_tray();
        } else if constexpr (std::is_same_v<R, request::ToggleShortcut>) {
          engine->toggle_shortcut(r.which);
        } else if constexpr (std::is_same_v<R, request::ToggleMusic>) {
          engine->toggle_music_muted();
        } else if constexpr (std::is_same_v<R, request::SetMusicVolume>) {
          engine->set_music_volume(r.volume);
        } else if constexpr (std::is_same_v<R, request::ClearCache>) {
          // Goes through the app's start_clear_cache rather than calling the engine here.
          app.start_clear_cache();
        } else if constexpr (std::is_same_v<R, request::OpenLogsFolder>) {
          // The path is left empty, and the logs flag picks the folder.
          app.open_folder({}, /*logs=*/true);
        } else if constexpr (std::is_same_v<R, request::OpenSetAsideFolder>) {
          const EngineState& s = app.frame_state;
          // After a move, when set_aside_elsewhere lists anything, the folder holding its first
          // entry opens: for an entry X/Y/item that is X/Y. Otherwise, including a move with an
          // empty list, set_aside_folder_of gives the folder.
          app.open_folder(r.left_by_a_move && !s.set_aside_elsewhere.empty()
                              ? s.set_aside_elsewhere.front().parent_path()
                              : set_aside_folder_of(s));
        } else if constexpr (std::is_same_v<R, request::AskUninstall>) {
          app.start_uninstall_question();
        } else if constexpr (std::is_same_v<R, request::Uninstall>) {
          // Back to the Play page first, as Verify does.
          app.current_page = Page::Play;
          engine->uninstall(r.remove_eac, r.forget_sign_in);
        } else if constexpr (std::is_same_v<R, request::ClearUninstallNotice>) {
          // The question shows again, with the player's last choices.
          engine->clear_uninstall_notice();
        } else if constexpr (std::is_same_v<R, request::SendBugReport>) {
          // r is const, so title and text are copied into the call's by-value parameters, and the
          // request keeps its own.
          engine->send_bug_report(r.title, r.text);
        } else if constexpr (std::is_same_v<R, request::ClearReportNotice>) {
          engine->clear_report_notice();
        } else if constexpr (std::is_same_v<R, request::ReadTwoFactorStatus>) {
          engine->two_factor_status();
        } else if constexpr (std::is_same_v<R, request::ClearTwoFactorNotice>) {
          engine->clear_two_factor_notice();
        } else if constexpr (std::is_same_v<R, request::EmailTwoFactorCode>) {
          engine->email_two_factor_code();
        } else if constexpr (std::is_same_v<R, request::ForgetTrustedDevices>) {
          engine->forget_trusted_devices(r.which);
        } else if constexpr (std::is_same_v<R, request::ForgetThisPc>) {
          // Signing out: no copy of the password stays in the window.
          wipe_text(app.password_text);
          engine->forget_this_pc();
        } else if constexpr (std::is_same_v<R, request::TwoFactorSetup>) {
          // The secrets are copied from the const request, so the job's copies are separate from
          // the ones the request holds.
          engine->two_factor_setup(r.method, r.password, r.code);
        } else if constexpr (std::is_same_v<R, request::TwoFactorEnable>) {
          engine->two_factor_enable(r.code);
        } else if constexpr (std::is_same_v<R, request::TwoFactorOff>) {
          engine->two_factor_off(r.password, r.code);
        } else if constexpr (std::is_same_v<R, request::NewBackupCodes>) {
          engine->new_backup_codes(r.password, r.code);
        } else if constexpr (std::is_same_v<R, request::CancelTwoFactorSetup>) {
          engine->cancel_two_factor_setup();
        } else if constexpr (std::is_same_v<R, request::ClearCodesToShow>) {
          engine->clear_codes_to_show();
        } else if constexpr (std::is_same_v<R, request::TournamentStep>) {
          engine->tournament_action(r.action, r.tournament_id, r.roster);
        } else if constexpr (std::is_same_v<R, request::FetchMyTeam>) {
          engine->fetch_my_team();
        } else if constexpr (std::is_same_v<R, request::ClearTournamentNotice>) {
          engine->clear_tournament_notice();
        } else if constexpr (std::is_same_v<R, squadcomm::Cmd>) {
          engine->run_voice_cmd(r);
        } else if constexpr (std::is_same_v<R, request::JoinVoiceChannel>) {
          engine->join_voice_channel(r.server, r.channel);
        } else if constexpr (std::is_same_v<R, request::LoadRelays>) {
          engine->load_relays();
        } else if constexpr (std::is_same_v<R, request::EditVoiceSettings>) {
          engine->change_voice_settings(r.edit);
        } else if constexpr (std::is_same_v<R, request::SetPersonSlider>) {
          engine->set_person_slider(r.uid, r.slider);
        } else if constexpr (std::is_same_v<R, request::TogglePersonMuted>) {
          engine->toggle_person_muted(r.uid);
        } else {
          // Reached only by a variant alternative with no branch above, and then the build fails.
          static_assert(kUnhandled<R>, "every request is carried out");
        }
      },
      request);
}

}  // namespace

void carry_out(LauncherApp& app, Frame& frame, const Requests& requests, std::int64_t now) {
  // last_action starts at size(), an index no request has, so when the batch holds no UiAction
  // nothing matches it.
  std::size_t last_action = requests.size();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // The whole batch is scanned first, so the second pass knows which UiAction comes last.
    if (std::holds_alternative<UiAction>(requests[i])) last_action = i;
  }
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Every earlier UiAction is dropped, and all other requests run in order. For [UiAction A,
    // OpenLink, UiAction B], last_action is 2, so A is skipped, then the link opens and B runs.
    if (std::holds_alternative<UiAction>(requests[i]) && i != last_action) continue;
    carry_out_one(app, frame, requests[i], now);
  }
}

}  // namespace vantor::ui
