#pragma once

// The main view's engine steps: what its buttons, the notice strip's link and Enter on the
// sign-in screen ask of the engine, one kind of the window's requests (ui/model/request.h). What
// the main view asks that other views ask too (a link, the folder dialog, the two-factor
// settings, quitting) has its name among the other kinds there, once. A click becomes an engine
// call in two steps: the view that draws the button appends the button's request to the
// frame's requests, and once everything is drawn the frame hands them to `carry_out`
// (ui/app/carry_out.h), which calls the engine's interface. A frame carries out one action: a
// later one replaces an earlier one.

#include <cstdint>
#include <ostream>

namespace vantor::ui {

// The payload of the two-factor code step's requests.
enum class CodeStepCommand : std::uint8_t { Submit = 0, Back = 1 };

struct UiAction {
  enum Kind : std::uint8_t {
    SignIn = 0,
    SignOut = 2,
    RefreshInstallStatus = 3,
    Install = 4,
    Pause = 5,
    Resume = 6,
    Cancel = 7,
    Verify = 8,
    Play = 9,
    PlayOffline = 10,
    RetryConnection = 11,
    SendDamagedReport = 13,
    OpenInstallFolder = 14,
    UpdateLauncher = 16,
    ReportBug = 19,
    ClearLaunchNotice = 20,
    CodeStep = 23,
    // Another user's folder or file among the game's: renamed where it stands, then the game
    // checked again and what is missing fetched.
    SetAside = 24,
  };

  constexpr UiAction(Kind k) : kind(k) {}  // NOLINT: a kind is an action without payload
  static constexpr UiAction code_step(CodeStepCommand c) {
    UiAction a(CodeStep);
    a.command = c;
    return a;
  }

  Kind kind;
  CodeStepCommand command = CodeStepCommand::Submit;  // CodeStep only
  bool operator==(const UiAction&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const UiAction& a) {
  out << "UiAction " << static_cast<int>(a.kind);
  if (a.kind == UiAction::CodeStep) out << "(" << static_cast<int>(a.command) << ")";
  return out;
}

}  // namespace vantor::ui
