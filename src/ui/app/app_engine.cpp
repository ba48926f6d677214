#include "ui/app/app_engine.h"

#include <utility>

#include "core/engine/engine.h"
#include "core/engine/folder_jobs.h"
#include "core/engine/install_jobs.h"
#include "core/engine/launch_job.h"
#include "core/engine/launcher_update.h"
#include "core/engine/report_jobs.h"
#include "core/engine/session.h"
#include "core/engine/settings_change.h"
#include "core/engine/settings_jobs.h"
#include "core/engine/sign_in.h"
#include "core/engine/two_factor.h"
#include "core/engine/uninstall.h"
#include "core/game/game_start.h"
#include "voice/executor.h"
#include "voice/handle.h"
#include "voice/pump.h"

namespace vantor::ui {
namespace {

class EngineLink final : public AppEngine {
 public:
  explicit EngineLink(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

  EngineState snapshot() override { return vantor::snapshot(*engine_); }
  void periodic_refresh_if_due() override { vantor::periodic_refresh_if_due(engine_); }
  bool job_running() const override { return engine_->job_running.load(); }
  void on_launcher_closing() override { vantor::on_launcher_closing(*engine_); }
  void uninstall_launcher_files() override { vantor::uninstall_launcher_files(*engine_); }
  std::filesystem::path own_program_path() const override { return engine_->env.exe_path; }
  std::string api_base() const override { return engine_->env.api_base; }
  void run_task(std::function<void()> body) override { engine_->tasks->start(std::move(body)); }

  std::expected<void, std::string> set_install_folder(const std::filesystem::path& path) override {
    return vantor::set_install_folder(*engine_, path);
  }
  std::expected<void, std::string> change_install_folder(const std::filesystem::path& path) override {
    return vantor::change_install_folder(*engine_, path);
  }

  void sign_in(std::string login, std::string password) override {
    start([login = std::move(login), password = std::move(password)](const std::shared_ptr<Engine>& e) {
      sign_in_job(e, login, password);
    });
  }
  void sign_out() override { start(sign_out_job); }
  void refresh_install_status() override { start(vantor::refresh_install_status); }
  void install(InstallMode mode) override {
    const vantor::InstallMode run =
        mode == InstallMode::Verify ? vantor::InstallMode::Verify : vantor::InstallMode::Install;
    start([run](const std::shared_ptr<Engine>& e) { install_job(e, run); });
  }
  void set_paused(bool paused) override { engine_->pause.exchange(paused); }
  void cancel() override {
    engine_->cancel.exchange(true);
    engine_->pause.exchange(false);
  }
  void play(bool offline) override {
    start([offline](const std::shared_ptr<Engine>& e) { launch_game_job(e, offline); });
  }
  void retry_connection() override { vantor::retry_connection(engine_); }
  void send_damaged_report() override { start(vantor::damaged_report_job); }
  void update_launcher() override {
    start([](const std::shared_ptr<Engine>& e) { (void)vantor::update_launcher(e); });
  }
  void clear_launch_notice() override { vantor::clear_launch_notice(*engine_); }
  void uninstall(bool remove_eac, bool forget_sign_in) override {
    start([choices = UninstallChoices{.remove_eac_service = remove_eac, .forget_sign_in = forget_sign_in}](
              const std::shared_ptr<Engine>& e) { uninstall_job(e, choices); });
  }
  void clear_uninstall_notice() override { vantor::clear_uninstall_notice(*engine_); }

  void send_bug_report(std::string title, std::string text) override {
    start([title = std::move(title), text = std::move(text)](const std::shared_ptr<Engine>& e) {
      bug_report_job(e, title, text);
    });
  }
  void clear_report_notice() override { vantor::clear_report_notice(*engine_); }
  void clear_cache(std::function<void(std::string)> done) override {
    start([done = std::move(done)](const std::shared_ptr<Engine>& e) {
      auto cleared = vantor::clear_cache(e);
      done(cleared ? std::move(*cleared) : std::move(cleared.error()));
      e->wake();
    });
  }
  void uninstall_summary(std::function<void(UninstallSummary)> done) override {
    start([done = std::move(done)](const std::shared_ptr<Engine>& e) {
      done(vantor::uninstall_summary(*e));
      e->wake();
    });
  }
  void open_logs_folder() override {
    start([](const std::shared_ptr<Engine>& e) {
      const std::filesystem::path logs = e->env.dirs.log_file().parent_path();
      std::error_code ignored;  // a folder that can't be made is simply not shown
      std::filesystem::create_directories(logs, ignored);
      (void)open_folder(logs);
    });
  }

  void set_speed_limit(std::uint32_t kbps) override {
    change_settings_off_frame(engine_, [kbps](Settings& s) { s.speed_limit_kbps = kbps; });
  }
  void toggle_close_to_tray() override {
    change_settings_off_frame(engine_, [](Settings& s) { s.close_to_tray = !s.close_to_tray; });
  }
  void toggle_shortcut(std::uint8_t which) override {
    change_settings_off_frame(engine_, [which](Settings& s) {
      bool& flag = which == 0 ? s.desktop_shortcut : which == 1 ? s.menu_shortcut : s.start_with_os;
      flag = !flag;
    });
    // The shortcuts are files: they follow the settings on a worker, not in the frame.
    start([](const std::shared_ptr<Engine>& e) {
      if (e->state.with([](EngineState& s) { return s.installed; })) vantor::create_shortcuts(*e);
    });
  }
  void toggle_music_muted() override {
    change_settings_off_frame(engine_, [](Settings& s) { s.music_muted = !s.music_muted; });
  }
  void set_music_volume(std::uint8_t volume) override {
    change_settings_off_frame(engine_, [volume](Settings& s) { s.music_volume = volume; });
  }

  TournamentsView tournaments_snapshot() override { return vantor::tournaments_snapshot(*engine_); }
  void select_tournament(std::optional<std::int64_t> id) override { vantor::select_tournament(*engine_, id); }
  void clear_tournament_notice() override { vantor::clear_tournament_notice(*engine_); }
  void refresh_tournaments(PageVisibility visibility) override { vantor::refresh_tournaments(engine_, visibility); }
  void tournament_action(TournamentAction action, std::int64_t tournament_id,
                         std::optional<RosterChoice> roster) override {
    start([action, tournament_id, roster = std::move(roster)](const std::shared_ptr<Engine>& e) {
      tournament_action_job(e, action, tournament_id, roster);
    });
  }
  void fetch_my_team() override { start(my_team_job); }

  void two_factor_code(std::string code, bool trust_device) override {
    const TrustDevice trust = trust_device ? TrustDevice::Yes : TrustDevice::No;
    start([code = std::move(code), trust](const std::shared_ptr<Engine>& e) { two_factor_code_job(e, code, trust); });
  }
  void resend_two_factor_code() override { start(resend_code_job); }
  void cancel_code_step() override { vantor::cancel_code_step(*engine_); }
  void set_backup_code_mode(bool on) override { vantor::set_backup_code_mode(*engine_, on); }
  void clear_two_factor_result() override { vantor::clear_two_factor_result(*engine_); }
  void two_factor_status() override { start(two_factor_status_job); }
  void clear_two_factor_notice() override { vantor::clear_two_factor_notice(*engine_); }
  void cancel_two_factor_setup() override { vantor::cancel_two_factor_setup(*engine_); }
  void clear_codes_to_show() override { vantor::clear_codes_to_show(*engine_); }
  void two_factor_setup(TwoFactorMethod method, std::string password, std::optional<std::string> code) override {
    start([method, password = std::move(password), code = std::move(code)](const std::shared_ptr<Engine>& e) mutable {
      two_factor_setup_job(e, method, std::move(password), std::move(code));
    });
  }
  void two_factor_enable(std::string code) override {
    start([code = std::move(code)](const std::shared_ptr<Engine>& e) { two_factor_enable_job(e, code); });
  }
  void two_factor_off(std::string password, std::string code) override {
    start([password = std::move(password), code = std::move(code)](const std::shared_ptr<Engine>& e) {
      two_factor_off_job(e, password, code);
    });
  }
  void new_backup_codes(std::string password, std::string code) override {
    start([password = std::move(password), code = std::move(code)](const std::shared_ptr<Engine>& e) {
      new_backup_codes_job(e, password, code);
    });
  }
  void email_two_factor_code() override { start(email_code_job); }
  void forget_trusted_devices(DevicesToForget which) override {
    start([which](const std::shared_ptr<Engine>& e) { forget_devices_job(e, which); });
  }
  void forget_this_pc() override { start(forget_this_pc_job); }

  void run_voice_cmd(const squadcomm::Cmd& command) override { vantor::voice::run_voice_cmd(engine_, command); }
  void join_voice_channel(std::int64_t server, std::int64_t channel) override {
    vantor::voice::join_unless_in_channel(engine_, server, channel);
  }
  void load_relays() override { vantor::voice::refresh_relays(engine_); }
  void change_voice_settings(VoiceSettingsEdit edit) override { vantor::voice::change_voice_settings(engine_, edit); }
  void set_person_slider(std::int64_t uid, float slider) override {
    vantor::voice::set_person_slider(engine_, uid, slider);
  }
  void toggle_person_muted(std::int64_t uid) override { vantor::voice::toggle_person_muted(engine_, uid); }
  vantor::voice::VoiceSnapshot voice_frame(bool in_view) override {
    vantor::voice::pump_voice_events(engine_, in_view);
    return vantor::voice::voice_snapshot(*engine_);
  }
  vantor::voice::VoiceSnapshot voice_peek() override { return vantor::voice::voice_snapshot(*engine_); }
  void offer_captured_key(std::string name) override {
    const std::shared_ptr<vantor::voice::VoiceHandle> handle = vantor::voice::running_voice(*engine_);
    if (handle && handle->ptt) handle->ptt->offer_captured_key(name);
  }
  void set_voice_loopback(bool on) override { vantor::voice::set_loopback(engine_, on); }
  void set_mic_test(bool on) override { vantor::voice::set_mic_test(engine_, on); }
  void set_window_ptt_held(bool held) override { vantor::voice::set_window_ptt_held(*engine_, held); }
  bool cancel_key_capture() override {
    const std::shared_ptr<Engine> armed = vantor::voice::key_capture_armed(engine_);
    if (!armed) return false;
    vantor::voice::set_key_capture(armed, false);
    return true;
  }

 private:
  // A job on its own worker, holding its own reference to the engine.
  template <class Job>
  void start(Job job) {
    engine_->tasks->start([engine = engine_, job = std::move(job)]() mutable { job(engine); });
  }

  std::shared_ptr<Engine> engine_;
};

}  // namespace

std::unique_ptr<AppEngine> engine_for_window(std::shared_ptr<Engine> engine) {
  return std::make_unique<EngineLink>(std::move(engine));
}

}  // namespace vantor::ui
