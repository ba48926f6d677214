/*
 * Implements the window's AppEngine over the launcher's shared Engine through one private class,
 * EngineLink, which engine_for_window hands out. Reads, flag changes and notice clearing call the
 * engine's functions on the calling thread. Settings edits go through change_settings_off_frame.
 * Most work meant for a worker goes through start, which binds the job to a copy of the shared
 * engine pointer and gives it to the engine's task runner. The window's own jobs, defined at the
 * top, answer through a callback on the worker and then call the engine's wake. The engine pointer
 * is the link's only state; the engine's atomics and state object carry everything shared.
 */
#include "ui/app/app_engine.h"

#include <functional>
#include <utility>

#include "core/engine/engine.h"
#include "core/engine/folder_jobs.h"
#include "core/engine/install_jobs.h"
#include "core/engine/launch_job.h"
#include "core/engine/launcher_update.h"
#include "core/engine/look_again.h"
#include "core/engine/report_jobs.h"
#include "core/engine/session.h"
#include "core/engine/settings_change.h"
#include "core/engine/settings_jobs.h"
#include "core/engine/sign_in.h"
#include "core/engine/two_factor.h"
#include "core/engine/uninstall.h"
#include "core/game/game_start.h"
#include "platform/files.h"
#include "voice/executor.h"
#include "voice/handle.h"
#include "voice/pump.h"
#include "voice/voice_part.h"

namespace vantor::ui {
namespace {

// The window's own jobs beside the engine's, each a plain function of the engine.

void update_launcher_job(const std::shared_ptr<Engine>& engine) {
  (void)vantor::update_launcher(engine);  // its outcome shows in the state
}

// `done` gets the foot bar's sentence: what was freed, or why nothing was.
void clear_cache_job(const std::shared_ptr<Engine>& engine, const std::function<void(std::string)>& done) {
  // clear_cache answers with an expected that holds a sentence either way: the value on success,
  // the error text otherwise. So done always gets exactly one string, and both moves take from a
  // local that ends here.
  auto cleared = vantor::clear_cache(engine);
  done(cleared ? std::move(*cleared) : std::move(cleared.error()));
  // The wake follows done, so whatever done records is already in place when the engine is woken;
  // the jobs below keep the same order.
  engine->wake();
}

// The summary is read through a reference to the engine; the shared pointer bound into the job
// keeps that engine alive for the call.
void uninstall_summary_job(const std::shared_ptr<Engine>& engine, const std::function<void(UninstallSummary)>& done) {
  done(vantor::uninstall_summary(*engine));
  engine->wake();
}

void open_folder_job(const std::shared_ptr<Engine>& engine, const std::filesystem::path& folder,
                     const AppEngine::FolderOpened& done) {
  // done gets the folder beside the opener's answer, so one callback can serve several folders and
  // still tell which one an answer is about.
  done(folder, vantor::open_folder(folder));
  engine->wake();
}

void open_logs_folder_job(const std::shared_ptr<Engine>& engine, const AppEngine::FolderOpened& done) {
  // The logs folder isn't stored anywhere: it is derived as the parent of the engine's log file
  // path.
  const std::filesystem::path logs = engine->env.dirs.log_file().parent_path();
  // A folder that can't be made isn't there to be shown, which the answer says.
  (void)platform::make_folders(logs, platform::FolderAccess::OwnerOnly);
  // Delegates, so the answer and the wake come exactly once, as for any other folder.
  open_folder_job(engine, logs, done);
}

void shortcuts_follow_settings_job(const std::shared_ptr<Engine>& engine) {
  // Reads installed through state.with and touches files only after that call returns; with
  // nothing installed the job does nothing.
  if (engine->state.with([](EngineState& s) { return s.installed; })) vantor::create_shortcuts(*engine);
}

// Forwards each AppEngine call to the engine's free functions over the one shared engine it holds,
// keeping no state of its own beyond that pointer.
class EngineLink final : public AppEngine {
 public:
  explicit EngineLink(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

  EngineState snapshot() override { return vantor::snapshot(*engine_); }
  void periodic_refresh_if_due() override { vantor::periodic_refresh_if_due(engine_); }
  // A plain atomic load; no engine function is called.
  bool job_running() const override { return engine_->job_running.load(); }
  void on_launcher_closing() override { vantor::on_launcher_closing(*engine_); }
  void uninstall_launcher_files() override { vantor::uninstall_launcher_files(*engine_); }
  std::string api_base() const override { return engine_->env.api_base; }
  // Uses the same task runner as the jobs, but the body is not bound to the engine, so it must
  // capture whatever it needs itself.
  void run_task(std::function<void()> body) override { engine_->tasks->start(std::move(body)); }

  // Both folder calls run on the calling thread and return their error text at once, not through
  // the state.
  std::expected<void, std::string> set_install_folder(const std::filesystem::path& path) override {
    return vantor::set_install_folder(*engine_, path);
  }
  std::expected<void, std::string> change_install_folder(const std::filesystem::path& path) override {
    return vantor::change_install_folder(*engine_, path);
  }

  void sign_in(std::string login, SecretText password) override {
    // Login and password are moved into the bound job, so the password's SecretText lives in the
    // task runner's copy until the job ends.
    start(sign_in_job, std::move(login), std::move(password));
  }
  void sign_out() override { start(sign_out_job); }
  void refresh_install_status() override { start(vantor::refresh_install_status); }
  // InstallOrUpdate maps to the engine's Install and Verify to Verify; Refuse is the default here,
  // and install_afresh is the only caller that passes InstallAfresh.
  void install(InstallMode mode) override {
    const vantor::InstallMode run =
        mode == InstallMode::Verify ? vantor::InstallMode::Verify : vantor::InstallMode::Install;
    start(install_job, run, LostGameFolder::Refuse);
  }
  void install_afresh() override { start(install_job, vantor::InstallMode::Install, LostGameFolder::InstallAfresh); }
  void look_again(bool with_service) override {
    start(look_again_job, with_service ? LookAgain::WithService : LookAgain::Folder);
  }
  void give_up_waited_folder() override { start(give_up_waited_folder_job); }
  // exchange stores the new value and drops the old one, so it acts as an atomic store.
  void set_paused(bool paused) override { engine_->pause.exchange(paused); }
  void cancel() override {
    // Cancel is set before pause is cleared, so a job that leaves its pause already finds cancel
    // set. In the other order a paused job could resume before the cancel is visible.
    engine_->cancel.exchange(true);
    engine_->pause.exchange(false);
  }
  void play(bool offline) override { start(launch_game_job, offline); }
  void set_aside() override { start(set_aside_job); }
  // Gets the shared pointer itself and is not wrapped in start; what it runs, and where, is up to
  // retry_connection.
  void retry_connection() override { vantor::retry_connection(engine_); }
  void send_damaged_report() override { start(vantor::damaged_report_job); }
  void update_launcher() override { start(update_launcher_job); }
  void clear_launch_notice() override { vantor::clear_launch_notice(*engine_); }
  void uninstall(bool remove_eac, bool forget_sign_in) override {
    // The two bools become named fields here, so nothing further down can swap their order.
    start(uninstall_job, UninstallChoices{.remove_eac_service = remove_eac, .forget_sign_in = forget_sign_in});
  }
  void clear_uninstall_notice() override { vantor::clear_uninstall_notice(*engine_); }

  void send_bug_report(std::string title, std::string text) override {
    start(bug_report_job, std::move(title), std::move(text));
  }
  void clear_report_notice() override { vantor::clear_report_notice(*engine_); }
  // done is moved into the job and called on the worker thread, not the window's.
  void clear_cache(std::function<void(std::string)> done) override { start(clear_cache_job, std::move(done)); }
  void uninstall_summary(std::function<void(UninstallSummary)> done) override {
    start(uninstall_summary_job, std::move(done));
  }
  void open_folder(std::filesystem::path folder, FolderOpened done) override {
    start(open_folder_job, std::move(folder), std::move(done));
  }
  void open_logs_folder(FolderOpened done) override { start(open_logs_folder_job, std::move(done)); }

  void set_speed_limit(std::uint32_t kbps) override {
    // kbps is captured by value, so the lambda stays valid whenever change_settings_off_frame
    // applies it.
    change_settings_off_frame(engine_, [kbps](Settings& s) { s.speed_limit_kbps = kbps; });
  }
  void toggle_close_to_tray() override {
    change_settings_off_frame(engine_, [](Settings& s) { s.close_to_tray = !s.close_to_tray; });
  }
  void toggle_shortcut(std::uint8_t which) override {
    change_settings_off_frame(engine_, [which](Settings& s) {
      // Any value above 1 lands on start_with_os: which = 7 toggles it just as 2 does.
      bool& flag = which == 0 ? s.desktop_shortcut : which == 1 ? s.menu_shortcut : s.start_with_os;
      flag = !flag;
    });
    // The shortcuts are files: they follow the settings on a worker, not in the frame.
    start(shortcuts_follow_settings_job);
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
    // roster is moved into the job; an empty optional reaches it as empty.
    start(tournament_action_job, action, tournament_id, std::move(roster));
  }
  void fetch_my_team() override { start(my_team_job); }

  void two_factor_code(SecretText code, bool trust_device) override {
    // The bool becomes TrustDevice before binding, and the code moves in as a secret of its own.
    const TrustDevice trust = trust_device ? TrustDevice::Yes : TrustDevice::No;
    start(two_factor_code_job, std::move(code), trust);
  }
  void resend_two_factor_code() override { start(resend_code_job); }
  void cancel_code_step() override { vantor::cancel_code_step(*engine_); }
  void set_backup_code_mode(bool on) override { vantor::set_backup_code_mode(*engine_, on); }
  void clear_two_factor_result() override { vantor::clear_two_factor_result(*engine_); }
  void two_factor_status() override { start(two_factor_status_job); }
  void clear_two_factor_notice() override { vantor::clear_two_factor_notice(*engine_); }
  void cancel_two_factor_setup() override { vantor::cancel_two_factor_setup(*engine_); }
  void clear_codes_to_show() override { vantor::clear_codes_to_show(*engine_); }
  void two_factor_setup(TwoFactorMethod method, SecretText password, std::optional<SecretText> code) override {
    start(two_factor_setup_job, method, std::move(password), std::move(code));
  }
  void two_factor_enable(SecretText code) override { start(two_factor_enable_job, std::move(code)); }
  void two_factor_off(SecretText password, SecretText code) override {
    start(two_factor_off_job, std::move(password), std::move(code));
  }
  void new_backup_codes(SecretText password, SecretText code) override {
    start(new_backup_codes_job, std::move(password), std::move(code));
  }
  void email_two_factor_code() override { start(email_code_job); }
  void forget_trusted_devices(DevicesToForget which) override { start(forget_devices_job, which); }
  void forget_this_pc() override { start(forget_this_pc_job); }

  // None of the voice calls goes through start; each passes the shared pointer or a reference, as
  // its voice function takes it.
  void run_voice_cmd(const squadcomm::Cmd& command) override { vantor::voice::run_voice_cmd(engine_, command); }
  void join_voice_channel(std::int64_t server, std::int64_t channel) override {
    vantor::voice::join_unless_in_channel(engine_, server, channel);
  }
  void load_relays() override { vantor::voice::refresh_relays(engine_); }
  void change_voice_settings(const VoiceSettingsEdit& edit) override {
    // edit is copied into the lambda, so apply_voice_edit still has it whenever the voice code
    // runs the change on its squadcomm settings.
    vantor::voice::change_voice_settings(engine_, [edit](squadcomm::Settings& s) { apply_voice_edit(edit, s); });
  }
  void set_person_slider(std::int64_t uid, float slider) override {
    vantor::voice::set_person_slider(engine_, uid, slider);
  }
  void toggle_person_muted(std::int64_t uid) override { vantor::voice::toggle_person_muted(engine_, uid); }
  vantor::voice::VoiceSnapshot voice_frame(bool in_view) override {
    // Events are pumped before the snapshot, so the copy the frame draws already holds this
    // frame's notices.
    vantor::voice::pump_voice_events(engine_, in_view);
    return vantor::voice::voice_snapshot(*engine_);
  }
  // Overrides the header's default, which calls voice_frame(true) and so pumps events; this one
  // only takes the snapshot.
  vantor::voice::VoiceSnapshot voice_peek() override { return vantor::voice::voice_snapshot(*engine_); }
  void offer_captured_key(std::string name) override {
    const std::shared_ptr<vantor::voice::VoiceHandle> handle = vantor::voice::running_voice(*engine_);
    // With no running voice, or a voice without push-to-talk, the key is dropped without a trace.
    if (handle && handle->ptt) handle->ptt->offer_captured_key(name);
  }
  void set_voice_loopback(bool on) override { vantor::voice::set_loopback(engine_, on); }
  void set_mic_test(bool on) override { vantor::voice::set_mic_test(engine_, on); }
  void set_window_ptt_held(bool held) override { vantor::voice::set_window_ptt_held(*engine_, held); }
  bool cancel_key_capture() override {
    // key_capture_armed returns an engine pointer only while capture is armed, and that pointer is
    // the one disarmed.
    const std::shared_ptr<Engine> armed = vantor::voice::key_capture_armed(engine_);
    if (!armed) return false;
    vantor::voice::set_key_capture(armed, false);
    return true;
  }

 private:
  // `job` (engine, arguments...) on the engine's task runner; the job holds its own reference to
  // the engine and its own copies of the arguments.
  template <class Job, class... Arguments>
  void start(Job job, Arguments&&... arguments) {
    // std::bind_front stores a copy of engine_, which raises its reference count, and decayed
    // copies of the arguments, moved from rvalues. So the job owns all it uses, even after this
    // link is destroyed.
    engine_->tasks->start(std::bind_front(job, engine_, std::forward<Arguments>(arguments)...));
  }

  std::shared_ptr<Engine> engine_;
};

}  // namespace

std::unique_ptr<AppEngine> engine_for_window(std::shared_ptr<Engine> engine) {
  // The caller owns the link; the engine stays shared with every other holder.
  return std::make_unique<EngineLink>(std::move(engine));
}

}  // namespace vantor::ui
