/*
 * Builds the Engine that holds the launcher's shared state, and provides the small operations the
 * window performs on it. new_engine loads the settings, the cached launcher document and the
 * install record, and starts the startup walk of the install folder when no move record exists.
 * The other functions work under the state's lock: snapshot copies the whole state for drawing,
 * the getters read parts of it, and the setters change it and then call wake. on_launcher_closing
 * stops the job and waits a bounded time.
 */
#include "core/engine/engine.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "core/engine/game_walk.h"
#include "core/engine/kept_finding.h"
#include "core/files/install_state.h"
#include "core/twofactor/state.h"

namespace vantor {

namespace {

// The close wait lasts at most 3 s, checked every 20 ms, which is about 150 checks.
constexpr auto kCloseWait = std::chrono::seconds(3);
constexpr auto kCloseWaitStep = std::chrono::milliseconds(20);

}  // namespace

// Every field is overwritten, and set_aside is cleared first, so applying a second record keeps
// nothing of the first.
void apply_install_state(EngineState& state, const InstallState& install) {
  state.installed_version = install.version;
  state.installed_files = install.files.size();
  state.installed_size = install.total_size;
  state.last_full_check = install.last_full_check;
  // A Ready record with an empty version still counts as not installed.
  state.installed = install.status == InstallStatus::Ready && !install.version.empty();
  state.interrupted = install.status == InstallStatus::Updating;
  state.open_to_others = install.open_to_others;
  state.set_aside.clear();
  for (const std::string& place : install.set_aside) {
    // Only out-of-reach places are listed. kSetAsideFolder and the one character after it are cut
    // from the front of each.
    if (set_aside_out_of_reach(place)) state.set_aside.push_back(place.substr(kSetAsideFolder.size() + 1));
  }
  state.set_aside_elsewhere.assign(install.set_aside_elsewhere.begin(), install.set_aside_elsewhere.end());
}

std::filesystem::path set_aside_folder_of(const EngineState& state) {
  return set_aside_folder(state.install_dir);
}

Engine::Engine(LauncherEnv env_in, EngineState initial, SessionState session_in, std::uint64_t speed_rate,
               EngineHooks hooks)
    : env(std::move(env_in)),
      api(env.agent, env.api_base),
      state(std::move(initial)),
      speed_limit(speed_rate, *hooks.clock),
      session(std::move(session_in)),
      settings_saver([config = env.dirs.config](const Settings& s) { save_settings(s, config); }),
      clock(*hooks.clock),
      tasks(std::move(hooks.tasks)),
      panel_link_starter(std::move(hooks.panel_link)) {}

// Without a notifier set, waking does nothing.
void Engine::wake() const {
  if (env.notifier) env.notifier();
}

std::shared_ptr<Engine> new_engine(LauncherEnv env, EngineHooks hooks) {
  // The defaults are filled here because the constructor dereferences hooks.clock unconditionally.
  if (hooks.clock == nullptr) hooks.clock = &system_clock();
  if (!hooks.tasks) hooks.tasks = detached_task_runner();

  Settings settings = load_settings(env.dirs.config);
  // Only where no move was cut short: settling one first changes what the install folder holds.
  std::future<WalkAtStart> walking;
  std::error_code no_record;
  // The error_code form of exists does not throw. When the check itself fails, the walk is
  // skipped, just as it is when a move record exists.
  if (hooks.walk_at_start && !std::filesystem::exists(env.dirs.move_record_file(), no_record) && !no_record) {
    walking = begin_walk_at_start(settings.install_dir);
  }

  SessionState session;
  EngineState state;
  session.document_cache = load_cached_launcher_document(env.dirs.cache_file());
  if (session.document_cache) state.document = share_document(session.document_cache->document);

  apply_install_state(state, load_install_state(settings.install_dir));
  // A drive that leaves the install's records open keeps its finding in the launcher's home.
  if (state.open_to_others.empty()) state.open_to_others = finding_kept_at_home(env.dirs, settings.install_dir);
  // free_space and mount_point are optional platform hooks; without them, these fields keep their
  // defaults.
  if (env.platform.free_space) state.free_space = env.platform.free_space(settings.install_dir);
  if (env.platform.mount_point) {
    if (auto mount = env.platform.mount_point(settings.install_dir)) state.free_space_place = mount->string();
  }

  log_info("launcher " + env.version + " (" + env.platform.os + ") · API " + env.api_base + " · install folder " +
           settings.install_dir.string());

  state.launcher_version = env.version;
  state.install_dir = settings.install_dir;
  // A build with no trusted keys is marked unsigned, unless it is a development build.
  state.unsigned_build = env.trusted_keys.empty() && !env.dev_build;
  // The rate must be read before settings is moved into the state.
  const std::uint64_t rate = SpeedLimiter::rate_from_kbps(settings.speed_limit_kbps);
  state.settings = std::move(settings);

  auto engine = std::make_shared<Engine>(std::move(env), std::move(state), std::move(session), rate, std::move(hooks));
  *engine->walk_at_start.lock() = std::move(walking);
  return engine;
}

EngineState snapshot(Engine& engine) {
  const std::int64_t now = engine.clock.unix_seconds();
  EngineState copy = engine.state.with([&](EngineState& s) {
    // Made every frame, the copy is where a code too old for the reused-code hint is let go.
    forget_stale_app_code(s.two_factor, now);
    return s;
  });
  // The last code the service accepted is the settings jobs' alone: the window's copy holds none.
  copy.two_factor.last_app_code.reset();
  // Job progress and the screen come from the job only while one runs. Otherwise, the stored
  // screen stands.
  if (engine.job_running.load()) {
    copy.job = engine.job.read();
    copy.screen = screen_for_phase(copy.job.phase);
  }
  return copy;
}

std::optional<std::string> channel_version(Engine& engine) {
  auto state = engine.state.lock();
  auto found = find_channel(*state->document, state->settings.channel);
  if (!found) return std::nullopt;
  return found->second.version;
}

std::string current_channel(Engine& engine) {
  auto state = engine.state.lock();
  auto found = find_channel(*state->document, state->settings.channel);
  // A channel that the document does not list reads as "beta".
  if (!found) return "beta";
  return found->first;
}

InstallStatusCopy install_status(Engine& engine) {
  auto state = engine.state.lock();
  return InstallStatusCopy{
      .screen = state->screen,
      .installed_version = state->installed_version,
      .installed_files = state->installed_files,
      .installed_size = state->installed_size,
      .last_full_check = state->last_full_check,
      .installed = state->installed,
      .interrupted = state->interrupted,
      .signed_in = state->account.has_value(),
  };
}

void store_settings(Engine& engine, Settings settings) {
  engine.state.with([&](EngineState& s) { s.settings = std::move(settings); });
  engine.wake();
}

void clear_report_notice(Engine& engine) {
  engine.state.with([](EngineState& s) { s.bug_report = report_notice::None{}; });
  engine.wake();
}

void clear_launch_notice(Engine& engine) {
  engine.state.with([](EngineState& s) { s.launch = launch_notice::None{}; });
  engine.wake();
}

void clear_uninstall_notice(Engine& engine) {
  engine.state.with([](EngineState& s) {
    // Only a stopped uninstall's notice is cleared; any other uninstall state is kept.
    if (std::holds_alternative<uninstall_state::Stopped>(s.uninstall)) s.uninstall = uninstall_state::None{};
  });
  engine.wake();
}

void on_launcher_closing(Engine& engine) {
  // Once: a restart into an updated launcher closes the window after it has closed the engine.
  if (engine.closing.exchange(true)) return;
  // pause is cleared along with cancel, so a paused job can reach its next check of the flags.
  engine.cancel.exchange(true);
  engine.pause.exchange(false);
  // The job stops at its next check of the flags; if it takes longer, the process ends without it.
  const Clock::Instant deadline = engine.clock.now() + kCloseWait;
  // For example, a job that stops after 500 ms ends the wait after about 25 steps, while one that
  // never stops is left behind after 3 s.
  while (engine.job_running.load() && engine.clock.now() < deadline) {
    engine.clock.sleep_for(kCloseWaitStep);
  }
  // Voice is shut down whether or not the job finished in time.
  shutdown_voice(engine);
  log_info("launcher closing");
}

}  // namespace vantor
