#pragma once

// The window's own keyboard rules, besides what the toolkit and the fields do by themselves:
// the sign-in form's field takes the keyboard when the sign-in screen comes up; Enter on the
// sign-in screen presses the main view's primary button (or moves from the name field to the
// password field); Escape closes or leaves one thing per press, in a fixed order.
//
// The decisions are plain functions of what the frame knows; the frame carries them out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/state.h"
#include "ui/model/page.h"
#include "ui/model/request.h"
#include "ui/shell/shell.h"

namespace vantor::ui {

// The text fields the rules know, by their widget id texts.
inline constexpr std::string_view kLoginField = "login";
inline constexpr std::string_view kPasswordField = "password";
inline constexpr std::string_view kCodeField = "twofactor-code";

// Focus on a change of screen (`last_screen` is kNoScreen before the first frame, and when the
// rule should fire again). Updates `last_screen` and gives the field that should take the
// keyboard: on the sign-in screen "password" when a name is already filled in, else "login";
// nothing on other screens, when the screen did not change, or in the preview.
[[nodiscard]] std::optional<std::string_view> focus_on_screen_change(std::uint8_t& last_screen, Screen screen,
                                                                     bool login_empty, bool preview);

// Which widget held the keyboard when the frame began, as far as the rules care.
enum class FocusedWidget : std::uint8_t { None, Login, Password, Code, Other };

struct EnterFacts {
  bool pressed = false;        // a pressed Enter event arrived this frame (repeats count)
  bool modifier_held = false;  // Alt, Ctrl, Shift or the command key
  bool modal = false;          // a dialog is open
  Page page = Page::Play;
  bool path_editor_open = false;
  Screen screen = Screen::Starting;
  FocusedWidget focused = FocusedWidget::None;
  bool password_empty = true;
  std::optional<Request> primary;  // the main view's primary button's action this frame
};

struct EnterOutcome {
  bool focus_password = false;
  std::optional<Request> action;  // the frame's last request, replacing a click's
  bool operator==(const EnterOutcome&) const = default;
};

[[nodiscard]] EnterOutcome enter_rule(const EnterFacts& facts);

struct EscapeFacts {
  bool pressed = false;  // modifiers don't matter
  bool uninstall_shown = false;
  bool uninstall_asking = false;  // the uninstall dialog asks its question (nothing started)
  bool close_dialog_open = false;
  bool forget_question_open = false;  // the question whether a waited-for folder is gone
  bool folder_note_open = false;      // the note that OPEN showed nothing
  bool path_editor_open = false;
  Page page = Page::Play;
  bool widget_focused = false;
};

// What one Escape press does: the first that applies, and nothing else.
enum class EscapeStep : std::uint8_t {
  None,
  CloseUninstallQuestion,
  KeepUninstall,  // the uninstall dialog runs or shows its result: the press is swallowed
  CloseCloseDialog,
  CloseForgetQuestion,
  CloseFolderNote,
  ClosePathEditor,
  VoicePage,    // the voice page cleared one of its states
  Tournaments,  // the tournament pages took the press
  LeavePage,
  DropFocus,
};

// `voice_back` runs only on the voice page and says whether it cleared something there;
// `tournaments_back` runs only when nothing before it applied and says whether it took the
// press. Either may be empty (nothing to clear).
[[nodiscard]] EscapeStep escape_rule(const EscapeFacts& facts, const std::function<bool()>& voice_back,
                                     const std::function<bool()>& tournaments_back);

// From the frame's input.
[[nodiscard]] bool key_pressed(const FrameInput& input, Key key);
[[nodiscard]] bool any_modifier(const Modifiers& modifiers);
// Each Tab press of the frame (repeats included, Ctrl, Alt and the command key up): whether it
// goes backwards (Shift held).
[[nodiscard]] std::vector<bool> tab_presses(const FrameInput& input);

// The toolkit's side: which of the known fields holds the keyboard now, and taking the
// keyboard away from whatever holds it.
[[nodiscard]] FocusedWidget focused_widget();
void drop_keyboard_focus();

}  // namespace vantor::ui
