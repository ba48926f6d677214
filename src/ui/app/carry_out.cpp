#include "ui/app/carry_out.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "base/build_config.h"
#include "ui/app/frame.h"
#include "ui/app/keyboard.h"
#include "ui/app/links.h"
#include "ui/app/tournaments_navigation.h"
#include "ui/pages/side_page.h"

namespace vantor::ui {
namespace {

template <class>
inline constexpr bool kUnhandled = false;

// Enter with Ctrl held, wherever the keyboard is: it sends a bug report.
bool ctrl_enter(const FrameInput& input) {
  return std::ranges::any_of(input.keys,
                             [](const KeyEvent& e) { return e.key == Key::Enter && e.pressed && e.modifiers.ctrl; });
}

// What needs no engine comes first: the folder editor of the preview, links, the two-factor
// section's opening and the tournament pages' navigation, which the preview draws from its
// sample.
void carry_out_one(LauncherApp& app, Frame& frame, const Request& request, std::int64_t now) {
  AppEngine* engine = app.engine.get();
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, request::PickFolder>) {
          app.start_folder_pick(r.moves);
        } else if constexpr (std::is_same_v<R, request::ApplyFolder>) {
          app.apply_picked_folder(r.path, r.moves);
        } else if constexpr (std::is_same_v<R, request::OpenLink>) {
          (void)open_https_link(r.address);
        } else if constexpr (std::is_same_v<R, request::OpenTwoFactorSettings>) {
          app.open_two_factor_settings();
        } else if constexpr (std::is_same_v<R, request::OpenTournament>) {
          tournaments::open_tournament(app, r.id.has_value(), r.id.value_or(0), now);
        } else if (!engine) {
          // The preview: nothing is asked of the engine.
        } else if constexpr (std::is_same_v<R, UiAction>) {
          dispatch_action(app, frame, r);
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
          app.start_clear_cache();
        } else if constexpr (std::is_same_v<R, request::OpenLogsFolder>) {
          engine->open_logs_folder();
        } else if constexpr (std::is_same_v<R, request::AskUninstall>) {
          app.start_uninstall_question();
        } else if constexpr (std::is_same_v<R, request::SendBugReport>) {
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
          app.password_text.clear();
          engine->forget_this_pc();
        } else if constexpr (std::is_same_v<R, request::TwoFactorSetup>) {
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
        } else {
          static_assert(kUnhandled<R>, "every request is carried out");
        }
      },
      request);
}

}  // namespace

std::optional<UiAction> draw_side_page(LauncherApp& app, Frame& frame, const EngineState& state, SidePageFrame facts,
                                       SidePageAsks& asks) {
  const FrameInput& keys = frame.input();
  const std::string api_base = app.engine ? app.engine->api_base() : std::string(build::kApiBase);
  const pages::PageInput input{
      .now = facts.now,
      .ctrl_enter = ctrl_enter(keys),
      .plain_enter = !facts.modal && key_pressed(keys, Key::Enter) && !any_modifier(keys.modifiers),
      .preview = app.preview_state.has_value(),
      .has_engine = app.engine != nullptr,
      .has_tray = app.tray_icon != nullptr || app.preview_state.has_value(),
      .job_running = app.engine && app.engine->job_running(),
      .api_base = api_base,
  };
  pages::PageStates states{
      .current_page = app.current_page,
      .folder = app.folder,
      .bug_form = app.bug_form,
      .two_factor = app.two_factor,
      .tournaments = app.tournaments,
      .voice = app.voice_page,
  };
  const TournamentsView tournaments =
      app.current_page == Page::Tournaments ? tournaments::tournaments_view_state(app) : TournamentsView{};
  const pages::PageData data{
      .state = state,
      .tournaments = tournaments,
      .voice = app.voice_frame,
      .voice_sample = app.preview_voice.has_value(),
      .voice_commands = asks.voice_commands,
  };
  asks.requests = pages::side_page_ui(states, data, input);
  std::optional<UiAction> action;
  for (const Request& request : asks.requests) {
    if (const auto* a = std::get_if<UiAction>(&request)) action = *a;
  }
  std::erase_if(asks.requests, [](const Request& r) { return std::holds_alternative<UiAction>(r); });
  return action;
}

void carry_out_side_page(LauncherApp& app, Frame& frame, SidePageAsks& asks, std::int64_t now) {
  if (app.engine && !asks.voice_commands.empty()) app.engine->run_voice_commands(asks.voice_commands);
  carry_out(app, frame, asks.requests, now);
}

void carry_out(LauncherApp& app, Frame& frame, const Requests& requests, std::int64_t now) {
  for (const Request& request : requests) carry_out_one(app, frame, request, now);
}

}  // namespace vantor::ui
