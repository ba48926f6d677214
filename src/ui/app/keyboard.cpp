/*
 * Decides the window's keyboard behaviour from plain facts (focus on a screen change, Enter,
 * Escape, Tab presses), and reads and clears the toolkit's focus through ImGui's internal context.
 */
#include "ui/app/keyboard.h"

#include <algorithm>

#include "imgui_internal.h"
#include "ui/kit/widgets.h"

namespace vantor::ui {

std::optional<std::string_view> focus_on_screen_change(std::uint8_t& last_screen, Screen screen, bool login_empty,
                                                       bool preview) {
  const auto seen = static_cast<std::uint8_t>(screen);
  if (seen == last_screen) {
    return std::nullopt;
  }
  // The screen is recorded before the sign-in and preview checks, so a change is used up even when
  // no field gets the keyboard, and coming back to sign-in later fires again.
  last_screen = seen;
  if (screen != Screen::SignIn || preview) {
    return std::nullopt;
  }
  return login_empty ? kLoginField : kPasswordField;
}

EnterOutcome enter_rule(const EnterFacts& facts) {
  // Enter counts only on the Play page's sign-in screen, with no dialog, path editor or modifier,
  // and with a known field or nothing focused.
  if (!facts.pressed || facts.modifier_held || facts.modal || facts.page != Page::Play || facts.path_editor_open ||
      facts.screen != Screen::SignIn || facts.focused == FocusedWidget::Other) {
    return {};
  }
  // From the name field with the password still empty, Enter moves to the password field instead
  // of pressing the primary button.
  if (facts.focused == FocusedWidget::Login && facts.password_empty) {
    return {.focus_password = true};
  }
  return {.action = facts.primary};
}

EscapeStep escape_rule(const EscapeFacts& facts, const std::function<bool()>& voice_back,
                       const std::function<bool()>& tournaments_back) {
  if (!facts.pressed) {
    return EscapeStep::None;
  }
  if (facts.uninstall_shown) {
    return facts.uninstall_asking ? EscapeStep::CloseUninstallQuestion : EscapeStep::KeepUninstall;
  }
  if (facts.close_dialog_open) {
    return EscapeStep::CloseCloseDialog;
  }
  if (facts.forget_question_open) {
    return EscapeStep::CloseForgetQuestion;
  }
  if (facts.folder_note_open) {
    return EscapeStep::CloseFolderNote;
  }
  if (facts.path_editor_open) {
    return EscapeStep::ClosePathEditor;
  }
  // The callbacks run only when reached, so an earlier step leaves the voice and tournament states
  // untouched.
  if (facts.page == Page::TeamVoice && voice_back && voice_back()) {
    return EscapeStep::VoicePage;
  }
  if (tournaments_back && tournaments_back()) {
    return EscapeStep::Tournaments;
  }
  if (facts.page != Page::Play) {
    return EscapeStep::LeavePage;
  }
  return facts.widget_focused ? EscapeStep::DropFocus : EscapeStep::None;
}

bool key_pressed(const FrameInput& input, Key key) {
  return std::ranges::any_of(input.keys, [key](const KeyEvent& e) { return e.key == key && e.pressed; });
}

bool any_modifier(const Modifiers& modifiers) {
  return modifiers.alt || modifiers.ctrl || modifiers.shift || modifiers.command;
}

std::vector<bool> tab_presses(const FrameInput& input) {
  std::vector<bool> presses;
  for (const KeyEvent& e : input.keys) {
    // Shift is kept as the direction, not excluded: one entry per press, true for backwards.
    if (e.key == Key::Tab && e.pressed && !e.modifiers.ctrl && !e.modifiers.alt && !e.modifiers.command) {
      presses.push_back(e.modifiers.shift);
    }
  }
  return presses;
}

FocusedWidget focused_widget() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // A field being typed in is the active item; a control reached with Tab holds the
  // navigation focus while its ring shows.
  ImGuiID id = g.ActiveId;
  // A leftover NavId counts only while its highlight shows.
  if (id == 0 && !g.NavDisableHighlight) {
    id = g.NavId;
  }
  if (id == 0) {
    return FocusedWidget::None;
  }
  if (id == text_field_id(kLoginField)) {
    return FocusedWidget::Login;
  }
  if (id == text_field_id(kPasswordField)) {
    return FocusedWidget::Password;
  }
  if (id == text_field_id(kCodeField)) {
    return FocusedWidget::Code;
  }
  return FocusedWidget::Other;
}

void drop_keyboard_focus() {
  ImGui::ClearActiveID();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // Clearing NavId and hiding the highlight keeps `focused_widget` from reporting the old control
  // on the next frame.
  g.NavId = 0;
  g.NavDisableHighlight = true;
}

}  // namespace vantor::ui
