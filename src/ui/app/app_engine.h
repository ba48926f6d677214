#pragma once

// The window's hold on the shared back-end: the operations of the engine that the frame calls,
// one interface in sections by feature. The application's logic calls the per-frame ones, and
// `carry_out` (ui/app/carry_out.h) the rest for the views' requests. The launcher's own
// implementation sits over the shared `Engine`; every job it starts runs on the engine's task
// runner and holds its own reference to the engine. Tests put a recording fake in its place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/wipe.h"
#include "core/engine/engine_state.h"
#include "core/engine/tournament_jobs.h"
#include "core/engine/uninstall.h"
#include "core/game/game_start.h"
#include "core/twofactor/calls.h"
#include "squadcomm/cmd.h"
#include "ui/model/request.h"
#include "voice/voice_state.h"

namespace vantor {
class Engine;
}

namespace vantor::ui {

class AppEngine {
 public:
  virtual ~AppEngine() = default;

  // ---- Per frame: the state copy, the window's life and its own background work -----------------
  [[nodiscard]] virtual EngineState snapshot() = 0;
  virtual void periodic_refresh_if_due() = 0;
  // An install, update or verify job runs.
  [[nodiscard]] virtual bool job_running() const = 0;
  // Stops the running job (waiting at most 3 s) and team voice; harmless twice.
  virtual void on_launcher_closing() = 0;
  // Removes the launcher's own files, only after a finished uninstall.
  virtual void uninstall_launcher_files() = 0;
  // The service's base address, as the settings page names it.
  [[nodiscard]] virtual std::string api_base() const = 0;
  // Runs the window's own background work (the folder dialog, a folder change) on the
  // engine's task runner, so that no window thread outlives what the runner tracks.
  virtual void run_task(std::function<void()> body) = 0;

  // ---- The install folder -----------------------------------------------------------------------
  [[nodiscard]] virtual std::expected<void, std::string> set_install_folder(const std::filesystem::path& path) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> change_install_folder(const std::filesystem::path& path) = 0;

  // ---- Jobs on workers and the job's flags ------------------------------------------------------
  // The passwords are held as secrets up to the job's end (base/wipe.h).
  virtual void sign_in(std::string login, SecretText password) = 0;
  virtual void sign_out() = 0;
  virtual void refresh_install_status() = 0;
  enum class InstallMode : std::uint8_t { InstallOrUpdate = 0, Verify = 1 };
  virtual void install(InstallMode mode) = 0;
  // An install into the install folder although it isn't the folder that held the game (the
  // player's explicit choice; `install` refuses then).
  virtual void install_afresh() = 0;
  // LOOK AGAIN (the install folder only) or CHECK AGAIN (the service too): the look, with when it
  // ended and what it found kept for the page.
  virtual void look_again(bool with_service) = 0;
  // Gives up the folder a move cut short waits for: the launcher points at the folder holding
  // most of the game, and shows what is missing there.
  virtual void give_up_waited_folder() = 0;
  virtual void set_paused(bool paused) = 0;
  // Sets the cancel flag, then clears the pause flag.
  virtual void cancel() = 0;
  virtual void play(bool offline) = 0;
  // SET IT ASIDE: another user's folder or file that the check found, then the repair.
  virtual void set_aside() = 0;
  virtual void retry_connection() = 0;
  virtual void send_damaged_report() = 0;
  virtual void update_launcher() = 0;
  virtual void clear_launch_notice() = 0;
  // The uninstall on a worker; its progress and end come back as the state's uninstall.
  virtual void uninstall(bool remove_eac, bool forget_sign_in) = 0;
  // Puts a stopped uninstall back to none; other states stay.
  virtual void clear_uninstall_notice() = 0;

  // ---- The side pages' work: each runs on a worker and answers through its callback (run on the
  // worker), after which the window is asked for a frame ---------------------------------------
  // The player's bug report; its progress and result come back as the state's bug_report.
  virtual void send_bug_report(std::string title, std::string text) = 0;
  // Puts the bug-report notice back to none, at once.
  virtual void clear_report_notice() = 0;
  // Deletes what the launcher can fetch again; `done` gets the foot bar's sentence (what was
  // freed, or why nothing was).
  virtual void clear_cache(std::function<void(std::string)> done) = 0;
  // What an uninstall would remove, read from the install, the keychain and the anti-cheat
  // files, for the uninstall dialog.
  virtual void uninstall_summary(std::function<void(UninstallSummary)> done) = 0;
  // Shows a folder in the desktop's file manager; `done` gets the folder and how it went (the
  // opener's word takes a few seconds at most).
  using FolderOpened = std::function<void(const std::filesystem::path&, FolderShown)>;
  virtual void open_folder(std::filesystem::path folder, FolderOpened done) = 0;
  // Makes the launcher's logs folder when it is missing and shows it, as `open_folder` does.
  virtual void open_logs_folder(FolderOpened done) = 0;

  // ---- Settings: each change is made under the state's lock and saved in order ------------------
  virtual void set_speed_limit(std::uint32_t kbps) = 0;
  virtual void toggle_close_to_tray() = 0;
  // 0 desktop, 1 start menu, anything else start with the system; the shortcuts follow.
  virtual void toggle_shortcut(std::uint8_t which) = 0;
  virtual void toggle_music_muted() = 0;
  virtual void set_music_volume(std::uint8_t volume) = 0;

  // ---- Tournaments: the frame's copy, the selection and the jobs (core/engine/tournament_jobs.h)
  [[nodiscard]] virtual TournamentsView tournaments_snapshot() = 0;
  // None: back to the list.
  virtual void select_tournament(std::optional<std::int64_t> id) = 0;
  virtual void clear_tournament_notice() = 0;
  // Each frame: starts the list or page fetch when one is due.
  virtual void refresh_tournaments(PageVisibility visibility) = 0;
  virtual void tournament_action(TournamentAction action, std::int64_t tournament_id,
                                 std::optional<RosterChoice> roster) = 0;
  virtual void fetch_my_team() = 0;

  // ---- Two-factor sign-in: the code step and the settings section (core/engine/two_factor.h,
  // settings_jobs.h) ------------------------------------------------------------------------
  virtual void two_factor_code(SecretText code, bool trust_device) = 0;
  virtual void resend_two_factor_code() = 0;
  virtual void cancel_code_step() = 0;
  virtual void set_backup_code_mode(bool on) = 0;
  virtual void clear_two_factor_result() = 0;
  virtual void two_factor_status() = 0;
  // The settings section's setters and jobs.
  virtual void clear_two_factor_notice() = 0;
  virtual void cancel_two_factor_setup() = 0;
  virtual void clear_codes_to_show() = 0;
  // `code` confirms the change when two-factor sign-in is on already.
  virtual void two_factor_setup(TwoFactorMethod method, SecretText password, std::optional<SecretText> code) = 0;
  virtual void two_factor_enable(SecretText code) = 0;
  virtual void two_factor_off(SecretText password, SecretText code) = 0;
  virtual void new_backup_codes(SecretText password, SecretText code) = 0;
  virtual void email_two_factor_code() = 0;
  virtual void forget_trusted_devices(DevicesToForget which) = 0;
  // Stops trusting this PC and signs out.
  virtual void forget_this_pc() = 0;

  // ---- Team voice (voice/handle.h, pump.h, executor.h) ------------------------------------------
  // A voice command of the voice page, as the game's panel would send it.
  virtual void run_voice_cmd(const squadcomm::Cmd& command) = 0;
  // A channel row's join: nothing when the live voice session is in that channel already.
  virtual void join_voice_channel(std::int64_t server, std::int64_t channel) = 0;
  // Loads and measures the relays, unless they were measured lately.
  virtual void load_relays() = 0;
  // One change of the voice settings, applied, sanitised and saved by the voice settings procedure.
  virtual void change_voice_settings(const VoiceSettingsEdit& edit) = 0;
  // Someone's volume or mute for the player alone: saved, and handed to the speakers at once.
  virtual void set_person_slider(std::int64_t uid, float slider) = 0;
  virtual void toggle_person_muted(std::int64_t uid) = 0;
  // Turns the voice client's events into notices (starting team voice while its page is in
  // view), then takes the frame's voice copy.
  [[nodiscard]] virtual vantor::voice::VoiceSnapshot voice_frame(bool in_view) = 0;
  // The voice data as it is, with nothing pumped: for the check between frames.
  [[nodiscard]] virtual vantor::voice::VoiceSnapshot voice_peek() { return voice_frame(true); }
  // A key pressed while push-to-talk key capture is armed.
  virtual void offer_captured_key(std::string name) = 0;
  virtual void set_voice_loopback(bool on) = 0;
  virtual void set_mic_test(bool on) = 0;
  // The window's own reading of the push-to-talk key.
  virtual void set_window_ptt_held(bool held) = 0;
  // Escape: disarms key capture when it is armed; true when it was.
  virtual bool cancel_key_capture() = 0;
};

// The window's hold on the launcher's shared engine.
[[nodiscard]] std::unique_ptr<AppEngine> engine_for_window(std::shared_ptr<Engine> engine);

}  // namespace vantor::ui
