#pragma once

// What the player asks of the window, in one vocabulary. A view never acts while it draws: it
// hands its requests back in the order the player made them, and the frame carries them out once
// the window is drawn, in the same frame, in one place and through the engine's interface
// (ui/app/carry_out.h). Without an engine (the preview) the frame drops what needs one.
//
// The main view's buttons ask with a `UiAction` (ui/model/action.h), the voice page mostly with
// the voice command `squadcomm::Cmd` (the same the game's own voice panel sends), and everything
// else with the kinds below.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/tournaments/action.h"
#include "core/twofactor/calls.h"
#include "squadcomm/cmd.h"
#include "squadcomm/settings.h"
#include "ui/model/action.h"

namespace vantor::ui {

// An edit of the voice settings record, applied, sanitised and saved by the voice settings
// procedure (voice/executor.h).
using VoiceSettingsEdit = std::function<void(squadcomm::Settings&)>;

namespace request {

// ---- The window: the title bar, the PLAY page and what several pages share -----------------
struct MinimizeWindow {};
struct CloseWindow {};
// An address for the system's browser (https only).
struct OpenLink {
  std::string address;
};
// The sign-in code step's links: another code by mail, or the other kind of code.
struct ResendCode {};
struct SetBackupCodeMode {
  bool on = false;
};
// The folder dialog, or the inline path editor where no dialog can be shown.
struct PickFolder {
  bool moves = false;  // the game's files move to the chosen folder
};
// A folder typed into the path editor.
struct ApplyFolder {
  std::filesystem::path path;
  bool moves = false;
};
// 0 desktop, 1 app menu, 2 open at login.
struct ToggleShortcut {
  std::uint8_t which = 0;
};
struct ToggleMusic {};

// ---- SETTINGS ----------------------------------------------------------------------------
struct SetSpeedLimit {
  std::uint32_t kbps = 0;
};
struct ToggleCloseToTray {};
struct SetMusicVolume {
  std::uint8_t volume = 0;
};
struct ClearCache {};
struct OpenLogsFolder {};
// The uninstall dialog, once the summary of what would go is read.
struct AskUninstall {};

// ---- REPORT A BUG ------------------------------------------------------------------------
struct SendBugReport {
  std::string title;
  std::string text;
};
struct ClearReportNotice {};

// ---- The two-factor section ----------------------------------------------------------------
// Opens the section with no form, reading the account's status again.
struct OpenTwoFactorSettings {};
struct ReadTwoFactorStatus {};
struct ClearTwoFactorNotice {};
struct EmailTwoFactorCode {};
struct ForgetTrustedDevices {
  DevicesToForget which;
};
// Stops trusting this PC and signs out; the password typed into the sign-in form goes too.
struct ForgetThisPc {};
struct TwoFactorSetup {
  TwoFactorMethod method = TwoFactorMethod::App;
  std::string password;
  std::optional<std::string> code;  // confirms a change while two-factor sign-in is on
};
struct TwoFactorEnable {
  std::string code;
};
struct TwoFactorOff {
  std::string password;
  std::string code;
};
struct NewBackupCodes {
  std::string password;
  std::string code;
};
struct CancelTwoFactorSetup {};
struct ClearCodesToShow {};

// ---- TOURNAMENTS ---------------------------------------------------------------------------
// Opens a tournament's detail, or goes back to the list (none), with the detail's own state
// reset.
struct OpenTournament {
  std::optional<std::int64_t> id;
};
struct TournamentStep {
  TournamentAction action = TournamentAction::SignUp;
  std::int64_t tournament_id = 0;
  std::optional<RosterChoice> roster;
};
struct FetchMyTeam {};
struct ClearTournamentNotice {};

// ---- TEAM VOICE: besides the voice commands (`squadcomm::Cmd`, the same the game's panel sends),
// what only the voice page asks ------------------------------------------------------------
// A channel row's click: joins the voice channel unless the live session is in it already
// (the frame's copy may be a moment old).
struct JoinVoiceChannel {
  std::int64_t server = 0;
  std::int64_t channel = 0;
};
// The RELAY tab opened: loads and measures the relays, unless they were measured lately.
struct LoadRelays {};
struct EditVoiceSettings {
  VoiceSettingsEdit edit;
};
// The voice channel panel's volume slider for someone, as the slider stands (in percent).
struct SetPersonSlider {
  std::int64_t uid = 0;
  float slider = 0;
};
// The voice channel panel's MUTE or UNMUTE for someone, for the player alone.
struct TogglePersonMuted {
  std::int64_t uid = 0;
};

}  // namespace request

using Request =
    std::variant<UiAction, request::MinimizeWindow, request::CloseWindow, request::OpenLink, request::ResendCode,
                 request::SetBackupCodeMode, request::PickFolder, request::ApplyFolder, request::ToggleShortcut,
                 request::ToggleMusic, request::SetSpeedLimit, request::ToggleCloseToTray, request::SetMusicVolume,
                 request::ClearCache, request::OpenLogsFolder, request::AskUninstall, request::SendBugReport,
                 request::ClearReportNotice, request::OpenTwoFactorSettings, request::ReadTwoFactorStatus,
                 request::ClearTwoFactorNotice, request::EmailTwoFactorCode, request::ForgetTrustedDevices,
                 request::ForgetThisPc, request::TwoFactorSetup, request::TwoFactorEnable, request::TwoFactorOff,
                 request::NewBackupCodes, request::CancelTwoFactorSetup, request::ClearCodesToShow,
                 request::OpenTournament, request::TournamentStep, request::FetchMyTeam, request::ClearTournamentNotice,
                 squadcomm::Cmd, request::JoinVoiceChannel, request::LoadRelays, request::EditVoiceSettings,
                 request::SetPersonSlider, request::TogglePersonMuted>;

// The requests of one frame, in the order the player made them.
using Requests = std::vector<Request>;

}  // namespace vantor::ui
