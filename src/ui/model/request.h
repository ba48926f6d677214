#pragma once

// What the player asks of the window, in one vocabulary: each act has one name here. A view never
// acts while it draws: it hands its requests back in the order the player made them, and the
// frame carries them out once the window is drawn, in the same frame, in one place and through
// the engine's interface (ui/app/carry_out.h). The frame's own dialogs and its tray menu hand
// theirs to the same place. Without an engine (the preview) the frame drops what needs one.
//
// The main view's engine steps are the kinds of `UiAction` (ui/model/action.h), the voice page's
// mostly the voice command `squadcomm::Cmd` (the same the game's own voice panel sends), and
// everything else the kinds below. A request is plain data: it compares and prints (without the
// passwords and codes some kinds carry). A password or a code in a request is a `SecretText`,
// wiped when the frame's requests are let go.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/wipe.h"
#include "core/tournaments/action.h"
#include "core/twofactor/calls.h"
#include "squadcomm/cmd.h"
#include "squadcomm/settings.h"
#include "ui/model/action.h"

namespace vantor::ui {

// One change of the voice settings record, as the settings panel asks for it; the voice
// settings procedure (voice/executor.h) applies it with `apply_voice_edit`, then sanitises and
// saves the record. The switches flip what the record holds when the change is applied.
namespace voice_edit {
struct InputDevice {
  std::string name;  // empty: the system's default
  bool operator==(const InputDevice&) const = default;
};
struct OutputDevice {
  std::string name;  // empty: the system's default
  bool operator==(const OutputDevice&) const = default;
};
struct Profile {
  squadcomm::Profile profile = squadcomm::Profile::VoiceIsolation;
  bool operator==(const Profile&) const = default;
};
struct ToggleAutoSensitivity {
  bool operator==(const ToggleAutoSensitivity&) const = default;
};
struct ToggleAutoGain {
  bool operator==(const ToggleAutoGain&) const = default;
};
struct Suppression {
  squadcomm::Suppression suppression = squadcomm::Suppression::Strong;
  bool operator==(const Suppression&) const = default;
};
struct Mode {
  squadcomm::TalkMode mode = squadcomm::TalkMode::VoiceActivity;
  bool operator==(const Mode&) const = default;
};
struct PttRelease {
  std::uint16_t ms = 0;
  bool operator==(const PttRelease&) const = default;
};
struct Threshold {
  float db = squadcomm::kDefaultThresholdDb;
  bool operator==(const Threshold&) const = default;
};
struct InputVolume {
  std::uint16_t percent = 100;
  bool operator==(const InputVolume&) const = default;
};
struct OutputVolume {
  std::uint16_t percent = 100;
  bool operator==(const OutputVolume&) const = default;
};
}  // namespace voice_edit

using VoiceSettingsEdit = std::variant<voice_edit::InputDevice, voice_edit::OutputDevice, voice_edit::Profile,
                                       voice_edit::ToggleAutoSensitivity, voice_edit::ToggleAutoGain,
                                       voice_edit::Suppression, voice_edit::Mode, voice_edit::PttRelease,
                                       voice_edit::Threshold, voice_edit::InputVolume, voice_edit::OutputVolume>;

// The record after the edit; the procedure sanitises it afterwards.
void apply_voice_edit(const VoiceSettingsEdit& edit, squadcomm::Settings& settings);

// "input device \"USB mic\"", "input volume 80": what the edit changes and to what.
std::ostream& operator<<(std::ostream& out, const VoiceSettingsEdit& edit);

namespace request {

// ---- The window: the title bar, the tray menu, the PLAY page and what several pages share ------
struct MinimizeWindow {
  bool operator==(const MinimizeWindow&) const = default;
};
struct CloseWindow {
  bool operator==(const CloseWindow&) const = default;
};
// The tray menu's "Open Vantor": the window shows again, in front.
struct ShowWindow {
  bool operator==(const ShowWindow&) const = default;
};
// Ends the launcher: the window closes for good, and a running download stops on the way out
// (QUIT, the tray menu's quit, the close question's STOP AND CLOSE, CLOSE after an uninstall).
struct Quit {
  bool operator==(const Quit&) const = default;
};
// The close question's KEEP DOWNLOADING: the question goes and the window minimises.
struct KeepDownloading {
  bool operator==(const KeepDownloading&) const = default;
};
// An address for the system's browser (https only): the pages' links and the main view's (the
// service's status page, the website, the appeal and account deletion pages).
struct OpenLink {
  std::string address;
  bool operator==(const OpenLink&) const = default;
};
// The sign-in code step's links: another code by mail, or the other kind of code.
struct ResendCode {
  bool operator==(const ResendCode&) const = default;
};
struct SetBackupCodeMode {
  bool on = false;
  bool operator==(const SetBackupCodeMode&) const = default;
};
// The folder dialog, or the inline path editor where no dialog can be shown (CHANGE FOLDER on
// PLAY and in SETTINGS, MOVE in SETTINGS).
struct PickFolder {
  bool moves = false;  // the game's files move to the chosen folder
  bool operator==(const PickFolder&) const = default;
};
// A folder typed into the path editor.
struct ApplyFolder {
  std::filesystem::path path;
  bool moves = false;
  bool operator==(const ApplyFolder&) const = default;
};
// The PLAY page's answers to a game folder it can't use. A move cut short waits for a folder that
// holds the game or part of it: IT'S GONE asks whether to give that folder up, the question's
// answer gives it up (the launcher points at the folder holding most of the game, and REPAIR
// fetches what is missing there), and KEEP WAITING, or Escape, closes the question.
struct AskForgetWaitedFolder {
  bool operator==(const AskForgetWaitedFolder&) const = default;
};
struct ForgetWaitedFolder {
  bool operator==(const ForgetWaitedFolder&) const = default;
};
struct CloseForgetQuestion {
  bool operator==(const CloseForgetQuestion&) const = default;
};
// The folder that held the game is missing, or another folder is at its name: install the game
// there afresh all the same.
struct InstallAfresh {
  bool operator==(const InstallAfresh&) const = default;
};
// LOOK AGAIN and CHECK AGAIN on a page that waits for something outside the launcher: the look,
// which the page then shows whatever it found.
struct LookAgain {
  bool with_service = false;  // CHECK AGAIN: the service is asked again too, as TRY NOW asks it
  bool operator==(const LookAgain&) const = default;
};
// 0 desktop, 1 app menu, 2 open at login.
struct ToggleShortcut {
  std::uint8_t which = 0;
  bool operator==(const ToggleShortcut&) const = default;
};
struct ToggleMusic {
  bool operator==(const ToggleMusic&) const = default;
};

// ---- SETTINGS ----------------------------------------------------------------------------
struct SetSpeedLimit {
  std::uint32_t kbps = 0;
  bool operator==(const SetSpeedLimit&) const = default;
};
struct ToggleCloseToTray {
  bool operator==(const ToggleCloseToTray&) const = default;
};
struct SetMusicVolume {
  std::uint8_t volume = 0;
  bool operator==(const SetMusicVolume&) const = default;
};
struct ClearCache {
  bool operator==(const ClearCache&) const = default;
};
struct OpenLogsFolder {
  bool operator==(const OpenLogsFolder&) const = default;
};
// The note that OPEN showed nothing (no file manager, or no folder there): OK, or Escape, closes it.
struct CloseFolderNote {
  bool operator==(const CloseFolderNote&) const = default;
};
// OPEN beside what the launcher set aside from the game's folders: its folder of them, or the one a
// move of the game left it in.
struct OpenSetAsideFolder {
  bool left_by_a_move = false;
  bool operator==(const OpenSetAsideFolder&) const = default;
};
// The uninstall dialog, once the summary of what would go is read.
struct AskUninstall {
  bool operator==(const AskUninstall&) const = default;
};
// The uninstall dialog's UNINSTALL, with the player's choices; the window goes back to PLAY.
struct Uninstall {
  bool remove_eac = false;
  bool forget_sign_in = false;
  bool operator==(const Uninstall&) const = default;
};
// KEEP VANTOR, or Escape, while the dialog asks its question.
struct CloseUninstallQuestion {
  bool operator==(const CloseUninstallQuestion&) const = default;
};
// BACK once the engine stopped an uninstall: the question shows again.
struct ClearUninstallNotice {
  bool operator==(const ClearUninstallNotice&) const = default;
};

// ---- REPORT A BUG ------------------------------------------------------------------------
struct SendBugReport {
  std::string title;
  std::string text;
  bool operator==(const SendBugReport&) const = default;
};
struct ClearReportNotice {
  bool operator==(const ClearReportNotice&) const = default;
};

// ---- The two-factor section ----------------------------------------------------------------
// Opens the section with no form, reading the account's status again (also the code step's
// banner link).
struct OpenTwoFactorSettings {
  bool operator==(const OpenTwoFactorSettings&) const = default;
};
struct ReadTwoFactorStatus {
  bool operator==(const ReadTwoFactorStatus&) const = default;
};
struct ClearTwoFactorNotice {
  bool operator==(const ClearTwoFactorNotice&) const = default;
};
struct EmailTwoFactorCode {
  bool operator==(const EmailTwoFactorCode&) const = default;
};
struct ForgetTrustedDevices {
  DevicesToForget which;
  bool operator==(const ForgetTrustedDevices&) const = default;
};
// Stops trusting this PC and signs out; the password typed into the sign-in form goes too.
struct ForgetThisPc {
  bool operator==(const ForgetThisPc&) const = default;
};
struct TwoFactorSetup {
  TwoFactorMethod method = TwoFactorMethod::App;
  SecretText password;
  std::optional<SecretText> code;  // confirms a change while two-factor sign-in is on
  bool operator==(const TwoFactorSetup&) const = default;
};
struct TwoFactorEnable {
  SecretText code;
  bool operator==(const TwoFactorEnable&) const = default;
};
struct TwoFactorOff {
  SecretText password;
  SecretText code;
  bool operator==(const TwoFactorOff&) const = default;
};
struct NewBackupCodes {
  SecretText password;
  SecretText code;
  bool operator==(const NewBackupCodes&) const = default;
};
struct CancelTwoFactorSetup {
  bool operator==(const CancelTwoFactorSetup&) const = default;
};
struct ClearCodesToShow {
  bool operator==(const ClearCodesToShow&) const = default;
};

// ---- TOURNAMENTS ---------------------------------------------------------------------------
// Opens a tournament's detail, or goes back to the list (none), with the detail's own state
// reset.
struct OpenTournament {
  std::optional<std::int64_t> id;
  bool operator==(const OpenTournament&) const = default;
};
struct TournamentStep {
  TournamentAction action = TournamentAction::SignUp;
  std::int64_t tournament_id = 0;
  std::optional<RosterChoice> roster;
  bool operator==(const TournamentStep&) const = default;
};
struct FetchMyTeam {
  bool operator==(const FetchMyTeam&) const = default;
};
struct ClearTournamentNotice {
  bool operator==(const ClearTournamentNotice&) const = default;
};

// ---- TEAM VOICE: besides the voice commands (`squadcomm::Cmd`, the same the game's panel sends),
// what only the voice page asks ------------------------------------------------------------
// A channel row's click: joins the voice channel unless the live session is in it already
// (the frame's copy may be a moment old).
struct JoinVoiceChannel {
  std::int64_t server = 0;
  std::int64_t channel = 0;
  bool operator==(const JoinVoiceChannel&) const = default;
};
// The RELAY tab opened: loads and measures the relays, unless they were measured lately.
struct LoadRelays {
  bool operator==(const LoadRelays&) const = default;
};
struct EditVoiceSettings {
  VoiceSettingsEdit edit;
  bool operator==(const EditVoiceSettings&) const = default;
};
// The voice channel panel's volume slider for someone, as the slider stands (in percent).
struct SetPersonSlider {
  std::int64_t uid = 0;
  float slider = 0;
  bool operator==(const SetPersonSlider&) const = default;
};
// The voice channel panel's MUTE or UNMUTE for someone, for the player alone.
struct TogglePersonMuted {
  std::int64_t uid = 0;
  bool operator==(const TogglePersonMuted&) const = default;
};

}  // namespace request

using Request = std::variant<
    UiAction, request::MinimizeWindow, request::CloseWindow, request::ShowWindow, request::Quit,
    request::KeepDownloading, request::OpenLink, request::ResendCode, request::SetBackupCodeMode, request::PickFolder,
    request::ApplyFolder, request::AskForgetWaitedFolder, request::ForgetWaitedFolder, request::CloseForgetQuestion,
    request::InstallAfresh, request::LookAgain, request::ToggleShortcut, request::ToggleMusic, request::SetSpeedLimit,
    request::ToggleCloseToTray, request::SetMusicVolume, request::ClearCache, request::OpenLogsFolder,
    request::OpenSetAsideFolder, request::CloseFolderNote, request::AskUninstall, request::Uninstall,
    request::CloseUninstallQuestion, request::ClearUninstallNotice, request::SendBugReport, request::ClearReportNotice,
    request::OpenTwoFactorSettings, request::ReadTwoFactorStatus, request::ClearTwoFactorNotice,
    request::EmailTwoFactorCode, request::ForgetTrustedDevices, request::ForgetThisPc, request::TwoFactorSetup,
    request::TwoFactorEnable, request::TwoFactorOff, request::NewBackupCodes, request::CancelTwoFactorSetup,
    request::ClearCodesToShow, request::OpenTournament, request::TournamentStep, request::FetchMyTeam,
    request::ClearTournamentNotice, squadcomm::Cmd, request::JoinVoiceChannel, request::LoadRelays,
    request::EditVoiceSettings, request::SetPersonSlider, request::TogglePersonMuted>;

// The kind's name and what it carries, for test output and the recording fake: "OpenLink
// https://...", "EditVoiceSettings input volume 80". Passwords and codes are left out.
std::ostream& operator<<(std::ostream& out, const Request& request);

// The requests of one frame, in the order the player made them.
using Requests = std::vector<Request>;

}  // namespace vantor::ui
