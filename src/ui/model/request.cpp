/*
 * Turns the request vocabulary into readable text, and applies one voice settings edit to a
 * settings record. Both voice functions visit the edit's variant with an if-constexpr chain that
 * has one branch per alternative. A dependent-false static_assert in the last branch stops the
 * build until both chains handle any alternative added to the variant. The request printer finds
 * the kind's name by the variant's index, then appends the payload only for the kinds whose
 * payload says which of many; every other kind prints its name alone.
 */
#include "ui/model/request.h"

#include <array>
#include <ostream>
#include <string_view>
#include <type_traits>

namespace vantor::ui {
namespace {

// This depends on its template parameter, so the static_assert in a chain's final else fires only
// when that branch is instantiated for an unhandled type; a plain false would fail every build.
template <class>
inline constexpr bool kUnnamedEdit = false;

// The kinds' names in the order of `Request`'s alternatives.
constexpr std::array<std::string_view, std::variant_size_v<Request>> kRequestNames{
    "UiAction",
    "MinimizeWindow",
    "CloseWindow",
    "ShowWindow",
    "Quit",
    "KeepDownloading",
    "OpenLink",
    "ResendCode",
    "SetBackupCodeMode",
    "PickFolder",
    "ApplyFolder",
    "AskForgetWaitedFolder",
    "ForgetWaitedFolder",
    "CloseForgetQuestion",
    "InstallAfresh",
    "LookAgain",
    "ToggleShortcut",
    "ToggleMusic",
    "SetSpeedLimit",
    "ToggleCloseToTray",
    "SetMusicVolume",
    "ClearCache",
    "OpenLogsFolder",
    "OpenSetAsideFolder",
    "CloseFolderNote",
    "AskUninstall",
    "Uninstall",
    "CloseUninstallQuestion",
    "ClearUninstallNotice",
    "SendBugReport",
    "ClearReportNotice",
    "OpenTwoFactorSettings",
    "ReadTwoFactorStatus",
    "ClearTwoFactorNotice",
    "EmailTwoFactorCode",
    "ForgetTrustedDevices",
    "ForgetThisPc",
    "TwoFactorSetup",
    "TwoFactorEnable",
    "TwoFactorOff",
    "NewBackupCodes",
    "CancelTwoFactorSetup",
    "ClearCodesToShow",
    "OpenTournament",
    "TournamentStep",
    "FetchMyTeam",
    "ClearTournamentNotice",
    "Cmd",
    "JoinVoiceChannel",
    "LoadRelays",
    "EditVoiceSettings",
    "SetPersonSlider",
    "TogglePersonMuted",
};

}  // namespace

// Each branch writes one field. The two toggles invert what the record holds, so the same toggle
// applied twice restores it. The other branches store the value as given, with no range check:
// InputVolume{80} sets input_volume to 80.
void apply_voice_edit(const VoiceSettingsEdit& edit, squadcomm::Settings& settings) {
  std::visit(
      [&settings](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, voice_edit::InputDevice>) {
          settings.input_device = e.name;
        } else if constexpr (std::is_same_v<E, voice_edit::OutputDevice>) {
          settings.output_device = e.name;
        } else if constexpr (std::is_same_v<E, voice_edit::Profile>) {
          settings.profile = e.profile;
        } else if constexpr (std::is_same_v<E, voice_edit::ToggleAutoSensitivity>) {
          settings.auto_sensitivity = !settings.auto_sensitivity;
        } else if constexpr (std::is_same_v<E, voice_edit::ToggleAutoGain>) {
          settings.auto_gain = !settings.auto_gain;
        } else if constexpr (std::is_same_v<E, voice_edit::Suppression>) {
          settings.suppression = e.suppression;
        } else if constexpr (std::is_same_v<E, voice_edit::Mode>) {
          settings.mode = e.mode;
        } else if constexpr (std::is_same_v<E, voice_edit::PttRelease>) {
          settings.ptt_release_ms = e.ms;
        } else if constexpr (std::is_same_v<E, voice_edit::Threshold>) {
          settings.threshold_db = e.db;
        } else if constexpr (std::is_same_v<E, voice_edit::InputVolume>) {
          settings.input_volume = e.percent;
        } else if constexpr (std::is_same_v<E, voice_edit::OutputVolume>) {
          settings.output_volume = e.percent;
        } else {
          static_assert(kUnnamedEdit<E>, "every edit is applied");
        }
      },
      edit);
}

// Device names are quoted, so an empty name (the system default) prints as input device "".
// Threshold{-40.5} prints threshold -40.5 dB.
std::ostream& operator<<(std::ostream& out, const VoiceSettingsEdit& edit) {
  std::visit(
      [&out](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, voice_edit::InputDevice>) {
          out << "input device \"" << e.name << '"';
        } else if constexpr (std::is_same_v<E, voice_edit::OutputDevice>) {
          out << "output device \"" << e.name << '"';
        } else if constexpr (std::is_same_v<E, voice_edit::Profile>) {
          // The enums print as numbers, not names; the cast to int gives a number whatever the
          // enum's underlying type is.
          out << "profile " << static_cast<int>(e.profile);
        } else if constexpr (std::is_same_v<E, voice_edit::ToggleAutoSensitivity>) {
          out << "auto sensitivity switched";
        } else if constexpr (std::is_same_v<E, voice_edit::ToggleAutoGain>) {
          out << "auto gain switched";
        } else if constexpr (std::is_same_v<E, voice_edit::Suppression>) {
          out << "suppression " << static_cast<int>(e.suppression);
        } else if constexpr (std::is_same_v<E, voice_edit::Mode>) {
          out << "mode " << static_cast<int>(e.mode);
        } else if constexpr (std::is_same_v<E, voice_edit::PttRelease>) {
          out << "release " << e.ms << " ms";
        } else if constexpr (std::is_same_v<E, voice_edit::Threshold>) {
          out << "threshold " << e.db << " dB";
        } else if constexpr (std::is_same_v<E, voice_edit::InputVolume>) {
          out << "input volume " << e.percent;
        } else if constexpr (std::is_same_v<E, voice_edit::OutputVolume>) {
          out << "output volume " << e.percent;
        } else {
          static_assert(kUnnamedEdit<E>, "every edit is named");
        }
      },
      edit);
  return out;
}

std::ostream& operator<<(std::ostream& out, const Request& request) {
  // Names are matched to kinds by position alone, so a kind inserted into Request needs its name
  // at the same position in the table.
  out << kRequestNames[request.index()];
  // The payloads that say which of many: the kinds that carry a password or a code print their
  // name alone.
  if (const auto* action = std::get_if<UiAction>(&request)) {
    // The action prints as its kind number, and only the code step adds its command number in
    // brackets.
    out << " " << static_cast<int>(action->kind);
    if (action->kind == UiAction::CodeStep) out << "(" << static_cast<int>(action->command) << ")";
  } else if (const auto* link = std::get_if<request::OpenLink>(&request)) {
    out << " " << link->address;
  } else if (const auto* pick = std::get_if<request::PickFolder>(&request)) {
    out << (pick->moves ? " moving" : " pointing");
  } else if (const auto* folder = std::get_if<request::ApplyFolder>(&request)) {
    // Prints the typed path, then whether the game's files would move there or the launcher would
    // only point at it.
    out << " " << folder->path.string() << (folder->moves ? " moving" : " pointing");
  } else if (const auto* look = std::get_if<request::LookAgain>(&request)) {
    if (look->with_service) out << " with the service";
  } else if (const auto* uninstall = std::get_if<request::Uninstall>(&request)) {
    // With both choices off this prints Uninstall alone; with both on it prints Uninstall eac
    // forget.
    out << (uninstall->remove_eac ? " eac" : "") << (uninstall->forget_sign_in ? " forget" : "");
  } else if (const auto* command = std::get_if<squadcomm::Cmd>(&request)) {
    // Names which voice command was sent, found from the index of the command's own variant, and
    // leaves out its fields.
    out << " " << squadcomm::cmd_variant_name(command->value.index());
  } else if (const auto* tournament = std::get_if<request::OpenTournament>(&request)) {
    // Going back to the list carries no id and prints OpenTournament alone.
    if (tournament->id) out << " " << *tournament->id;
  } else if (const auto* edit = std::get_if<request::EditVoiceSettings>(&request)) {
    // Recurses into the edit printer, giving for example EditVoiceSettings input volume 80.
    out << " " << edit->edit;
  }
  return out;
}

}  // namespace vantor::ui
