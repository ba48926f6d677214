/*
 * Answers every AppEngine call for the application object's tests at once on the calling thread,
 * with no workers. Most calls only add a short fixed phrase with their arguments to calls, or to
 * voice_requests for the voice page, so a test compares the exact sequence the window produced. A
 * few calls also change the public fields the window reads back: the report notice, the music
 * volume, the selected tournament and the tournament notice, and the key capture. Calls that take
 * callbacks run them before returning, with values from the public fields. TrayStub is a tray that
 * never reports an action.
 */
#pragma once

// A stand-in back-end for the application object's tests: it records what the window asks of
// it, and the state it shows is the test's.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ui/app/app_engine.h"
#include "ui/shell/tray.h"

namespace vantor::ui::testing {

class RecordingEngine final : public AppEngine {
 public:
  // snapshot hands out a copy, so changes the window makes to its copy never reach this field,
  // while the test's own changes show on the next frame.
  EngineState state;
  // Every entry is a fixed phrase plus the call's arguments, e.g. "speed 500" or "uninstall eac
  // forget", so tests compare exact strings in call order.
  std::vector<std::string> calls;
  bool running_job = false;
  // sign_in keeps the password's text here, so a test can check which secret the page passed on.
  std::string signed_in_password;
  // What CHANGE's `set_install_folder` answers; none: the folder is taken.
  std::optional<std::string> folder_refusal;
  // The text clear_cache hands to its callback.
  std::string cache_text = "Cache cleared \u00b7 1.0 MB freed";
  UninstallSummary summary;
  FolderShown folder_shown = FolderShown::Shown;  // how every OPEN goes
  TournamentsView tournaments;
  std::vector<PageVisibility> refreshes;
  int periodic_refreshes = 0;  // times the window asked whether the periodic refresh is due

  EngineState snapshot() override { return state; }
  void periodic_refresh_if_due() override { ++periodic_refreshes; }
  bool job_running() const override { return running_job; }
  void on_launcher_closing() override { calls.push_back("closing"); }
  void uninstall_launcher_files() override { calls.push_back("uninstall files"); }
  std::string api_base() const override { return "https://https://api.vantor.test"; }
  // The window's tasks run at once, on the frame's own thread.
  void run_task(std::function<void()> body) override { body(); }
  // The call is recorded first, then refused with folder_refusal's text when that is set;
  // otherwise it succeeds.
  std::expected<void, std::string> set_install_folder(const std::filesystem::path& path) override {
    calls.push_back("set folder " + path.string());
    if (folder_refusal) return std::unexpected(*folder_refusal);
    return {};
  }
  // Always refuses with the same message and records nothing, so tests see the refusal without an
  // entry in calls.
  std::expected<void, std::string> change_install_folder(const std::filesystem::path&) override {
    return std::unexpected("The game is running.");
  }
  void sign_in(std::string login, SecretText password) override {
    calls.push_back("sign in " + login);
    signed_in_password = password.text();
  }
  void sign_out() override { calls.push_back("sign out"); }
  void refresh_install_status() override { calls.push_back("refresh"); }
  // InstallMode::Verify records "verify"; every other mode records "install".
  void install(InstallMode mode) override { calls.push_back(mode == InstallMode::Verify ? "verify" : "install"); }
  void install_afresh() override { calls.push_back("install afresh"); }
  void look_again(bool with_service) override {
    calls.push_back(with_service ? "look again with the service" : "look again");
  }
  void give_up_waited_folder() override { calls.push_back("give up folder"); }
  void set_paused(bool paused) override { calls.push_back(paused ? "pause" : "resume"); }
  void cancel() override { calls.push_back("cancel"); }
  void play(bool offline) override { calls.push_back(offline ? "play offline" : "play"); }
  void set_aside() override { calls.push_back("set aside"); }
  void retry_connection() override { calls.push_back("retry"); }
  void send_damaged_report() override { calls.push_back("report"); }
  void update_launcher() override { calls.push_back("update"); }
  void clear_launch_notice() override { calls.push_back("clear notice"); }
  void uninstall(bool remove_eac, bool forget_sign_in) override {
    // Each flag adds its own word, so uninstall(true, false) records "uninstall eac" and
    // uninstall(false, false) records only "uninstall".
    calls.push_back(std::string("uninstall") + (remove_eac ? " eac" : "") + (forget_sign_in ? " forget" : ""));
  }
  void clear_uninstall_notice() override { calls.push_back("clear uninstall"); }
  // The workers' answers come at once, from the frame's own thread.
  void send_bug_report(std::string title, std::string text) override {
    calls.push_back("bug report " + title + " | " + text);
  }
  void clear_report_notice() override {
    calls.push_back("clear report");
    // The notice is also reset in state, so the next snapshot no longer shows a report notice.
    state.bug_report = report_notice::None{};
  }
  void clear_cache(std::function<void(std::string)> done) override {
    calls.push_back("clear cache");
    done(cache_text);
  }
  void uninstall_summary(std::function<void(UninstallSummary)> done) override {
    calls.push_back("uninstall summary");
    done(summary);
  }
  void open_folder(std::filesystem::path folder, FolderOpened done) override {
    calls.push_back("open " + folder.string());
    // The callback is optional; when it is present it gets back the same folder and the outcome
    // held in folder_shown.
    if (done) done(folder, folder_shown);
  }
  void open_logs_folder(FolderOpened done) override {
    calls.push_back("open logs");
    // The callback gets a fixed logs path and the same folder_shown outcome as open_folder.
    if (done) done("/home/rook/.local/share/vantor/logs", folder_shown);
  }
  void set_speed_limit(std::uint32_t kbps) override { calls.push_back("speed " + std::to_string(kbps)); }
  void toggle_close_to_tray() override { calls.push_back("close to tray"); }
  void toggle_shortcut(std::uint8_t which) override { calls.push_back("shortcut " + std::to_string(which)); }
  void toggle_music_muted() override { calls.push_back("music"); }
  void set_music_volume(std::uint8_t volume) override {
    calls.push_back("volume " + std::to_string(volume));
    state.settings.music_volume = volume;  // as the engine's settings take it at once
  }

  TournamentsView tournaments_snapshot() override { return tournaments; }
  void select_tournament(std::optional<std::int64_t> id) override {
    calls.push_back(id ? "select " + std::to_string(*id) : "select none");
    // The selection is kept, so the next tournaments_snapshot shows it; an empty id clears it.
    tournaments.selected = id;
  }
  void clear_tournament_notice() override {
    calls.push_back("clear tournament notice");
    tournaments.notice.reset();
  }
  // Only the visibility is kept, in refreshes, and calls stays untouched, so refreshes do not
  // disturb tests that compare calls.
  void refresh_tournaments(PageVisibility visibility) override { refreshes.push_back(visibility); }
  void tournament_action(TournamentAction action, std::int64_t tournament_id,
                         std::optional<RosterChoice> roster) override {
    // The action is recorded as its integer value; e.g. action 2 on tournament 7 with players 1
    // and 3 and sub 5 records "action 2 7 p1 p3 s5".
    std::string call = "action " + std::to_string(static_cast<int>(action)) + " " + std::to_string(tournament_id);
    if (roster) {
      for (std::int64_t id : roster->players) call += " p" + std::to_string(id);
      for (std::int64_t id : roster->subs) call += " s" + std::to_string(id);
    }
    calls.push_back(call);
  }
  void fetch_my_team() override { calls.push_back("my team"); }

  void two_factor_code(SecretText code, bool trust_device) override {
    calls.push_back("code " + code.text() + (trust_device ? " trusted" : ""));
  }
  void resend_two_factor_code() override { calls.push_back("resend code"); }
  void cancel_code_step() override { calls.push_back("cancel code step"); }
  void set_backup_code_mode(bool on) override { calls.push_back(on ? "backup mode on" : "backup mode off"); }
  void clear_two_factor_result() override { calls.push_back("clear two-factor result"); }
  void two_factor_status() override { calls.push_back("two-factor status"); }
  void clear_two_factor_notice() override { calls.push_back("clear two-factor notice"); }
  void cancel_two_factor_setup() override { calls.push_back("cancel setup"); }
  void clear_codes_to_show() override { calls.push_back("clear codes"); }
  void two_factor_setup(TwoFactorMethod method, SecretText password, std::optional<SecretText> code) override {
    // The password's and code's text are part of the record; the code is added only when one is
    // given.
    calls.push_back("setup " + std::string(method_json(method)) + " " + password.text() +
                    (code ? " " + code->text() : ""));
  }
  void two_factor_enable(SecretText code) override { calls.push_back("enable " + code.text()); }
  void two_factor_off(SecretText password, SecretText code) override {
    calls.push_back("off " + password.text() + " " + code.text());
  }
  void new_backup_codes(SecretText password, SecretText code) override {
    calls.push_back("new codes " + password.text() + " " + code.text());
  }
  void email_two_factor_code() override { calls.push_back("mail code"); }
  void forget_trusted_devices(DevicesToForget which) override {
    // An id forgets that one device; the other alternative of the variant records "forget all".
    const auto* id = std::get_if<std::int64_t>(&which);
    calls.push_back(id ? "forget " + std::to_string(*id) : "forget all");
  }
  void forget_this_pc() override { calls.push_back("forget this pc"); }

  // Team voice: the frame's copy is the test's; the calls are recorded.
  vantor::voice::VoiceSnapshot voice = vantor::voice::empty_voice_snapshot();
  std::vector<bool> voice_pumps;  // the in-view flag of each frame's pump
  // offer_captured_key and cancel_key_capture both clear it; tests set it to arm a capture.
  bool capture_armed = false;
  // The voice page's requests, by name: "cmd " and the command's name, or the page's own kind.
  std::vector<std::string> voice_requests;
  void run_voice_cmd(const squadcomm::Cmd& command) override {
    // Only the name of the command's alternative is recorded, taken from its variant index, so the
    // command's arguments are never compared.
    voice_requests.push_back("cmd " + std::string(squadcomm::cmd_variant_name(command.value.index())));
  }
  void join_voice_channel(std::int64_t server, std::int64_t channel) override {
    voice_requests.push_back("join " + std::to_string(server) + " " + std::to_string(channel));
  }
  void load_relays() override { voice_requests.push_back("load relays"); }
  void change_voice_settings(const VoiceSettingsEdit& edit) override {
    std::ostringstream text;
    // The edit is written through its stream operator, so the record shows its fields as that
    // operator prints them.
    text << "settings edit " << edit;
    voice_requests.push_back(text.str());
  }
  // The slider's value is dropped; only the person's id is recorded.
  void set_person_slider(std::int64_t uid, float) override {
    voice_requests.push_back("person slider " + std::to_string(uid));
  }
  void toggle_person_muted(std::int64_t uid) override {
    voice_requests.push_back("person mute " + std::to_string(uid));
  }
  // Each frame's pump records its in-view flag and returns a copy of the test's snapshot;
  // voice_peek returns the same without recording, so voice_pumps counts only the pumps.
  vantor::voice::VoiceSnapshot voice_frame(bool in_view) override {
    voice_pumps.push_back(in_view);
    return voice;
  }
  vantor::voice::VoiceSnapshot voice_peek() override { return voice; }
  // Like the key reader, a captured key ends the capture.
  void offer_captured_key(std::string name) override {
    calls.push_back("captured " + name);
    capture_armed = false;
    // The capturing flag is also cleared in the snapshot, so the next frame sees the capture as
    // ended.
    voice.capturing = false;
  }
  void set_voice_loopback(bool on) override { calls.push_back(on ? "loopback on" : "loopback off"); }
  void set_mic_test(bool on) override { calls.push_back(on ? "mic test on" : "mic test off"); }
  void set_window_ptt_held(bool held) override { calls.push_back(held ? "ptt held" : "ptt released"); }
  // When nothing is armed, it returns false and records nothing, so a second cancel in a row
  // leaves calls unchanged.
  bool cancel_key_capture() override {
    if (!capture_armed) return false;
    capture_armed = false;
    calls.push_back("capture off");
    return true;
  }
};

class TrayStub final : public Tray {
 public:
  // Always empty, so a window polling this tray never gets an action.
  std::optional<TrayAction> poll_tray_action() override { return std::nullopt; }
};

}  // namespace vantor::ui::testing
