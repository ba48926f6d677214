#include "ui/app/frame.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/build_config.h"
#include "base/player_texts.h"
#include "imgui.h"
#include "ui/app/carry_out.h"
#include "ui/app/dialog_frame.h"
#include "ui/app/keyboard.h"
#include "ui/app/links.h"
#include "ui/app/tournaments_navigation.h"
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

// Enter with Ctrl held, wherever the keyboard is: it sends a bug report.
bool ctrl_enter(const FrameInput& input) {
  return std::ranges::any_of(input.keys,
                             [](const KeyEvent& e) { return e.key == Key::Enter && e.pressed && e.modifiers.ctrl; });
}

pages::PageInput page_input(const LauncherApp& app, const FrameInput& keys, std::int64_t now, bool modal,
                            std::string_view api_base) {
  return {
      .now = now,
      .ctrl_enter = ctrl_enter(keys),
      .plain_enter = !modal && key_pressed(keys, Key::Enter) && !any_modifier(keys.modifiers),
      .preview = app.preview_state.has_value(),
      .has_engine = app.engine != nullptr,
      .has_tray = window_has_tray(app),
      .job_running = app.engine && app.engine->job_running(),
      .api_base = api_base,
  };
}

}  // namespace

void frame_ui(LauncherApp& app, Frame& frame) {
  const std::int64_t now = now_unix_seconds();
  const EngineState state = app.frame_state;
  const SyncResult synced =
      sync_two_factor_inputs(app.two_factor, state, app.current_page, !app.preview_state.has_value());
  if (synced.screen_focus_again) app.last_screen = kNoScreen;
  // A sign-in that ends back on its form (a wrong password) hands the form the keyboard again,
  // as a change of screen does: the password field, with the name still filled in.
  const bool sign_in_job = state.screen == Screen::SignIn && state.busy;
  if (std::exchange(app.sign_in_job_seen, sign_in_job) && !sign_in_job) app.last_screen = kNoScreen;
  Requests requests;
  // The section's status read that a change of the account calls for, carried out with the
  // frame's requests.
  if (synced.start_status_read) requests.emplace_back(request::ReadTwoFactorStatus{});
  const bool has_tray = window_has_tray(app);
  const MainView view = build_main_view(state, now, has_tray);

  const Painter painter = window_painter();
  painter.list->AddRectFilled({0, 0}, {1120, 680}, opaque(palette::kBackground));
  screen_focus_step(app, state);
  // Drawing the fields may take the keyboard from them (Enter ends an edit), so the keyboard
  // rules look at who held it when the frame began.
  const FocusedWidget focused = focused_widget();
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
  pages::PageStates page_states{
      .current_page = app.current_page,
      .folder = app.folder,
      .bug_form = app.bug_form,
      .two_factor = app.two_factor,
      .tournaments = app.tournaments,
      .voice = app.voice_page,
  };
  const TournamentsView tournaments =
      app.current_page == Page::Tournaments ? tournaments::tournaments_view_state(app) : TournamentsView{};
  const pages::PageData page_data{
      .state = state,
      .tournaments = tournaments,
      .voice = app.voice_frame,
      .voice_sample = app.preview_voice.has_value(),
  };
  const std::string api_base = app.engine ? app.engine->api_base() : std::string(build::kApiBase);
  const pages::PageInput input = page_input(app, frame.input(), now, modal, api_base);

  ImGui::SetCursorScreenPos({0, 0});
  // While a dialog is open the main window lets the pointer through to the dialog's controls,
  // which sit in the root area under it.
  ImGui::BeginChild("main-window", {1120, 680}, false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground |
                        (modal ? ImGuiWindowFlags_NoInputs : ImGuiWindowFlags_None));
  ImGui::BeginDisabled(modal);
  main_window_ui(view, facts, fields, {page_states, page_data, input}, requests);
  ImGui::EndDisabled();
  ImGui::EndChild();

  frame_dialogs_ui(app, frame, state, requests);
  keyboard_step(app, frame.input(), state, view, focused, requests);
  carry_out(app, frame, requests, now);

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
