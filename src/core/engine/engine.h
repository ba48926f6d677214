#pragma once

// The launcher's one back-end object, shared by the window and every worker thread.
//
// Each part of the shared state sits behind its own mutex (`Guarded`); no code on the window's
// frame path holds two of them at once, and the only one ever held across a network request is
// `session`, inside `access_token`. Workers write their results under a lock, release it, and
// then call `wake()` so that the next frame shows them. There is no message queue.

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/guarded.h"
#include "core/engine/engine_state.h"
#include "core/engine/game_walk.h"
#include "core/engine/settings_change.h"
#include "core/engine/tasks.h"
#include "core/engine/voice.h"
#include "core/files/install_state.h"
#include "core/install/speed_limiter.h"
#include "core/launcher/launcher_env.h"
#include "core/service/api.h"
#include "core/service/auth.h"
#include "core/service/launcher_document.h"
#include "core/tournaments/state.h"
#include "platform/files.h"

namespace vantor {

// The signed-in session: the last token answer and when its access token runs out.
struct Session {
  User user;
  std::string access;
  std::string refresh;
  std::int64_t expires_in = 0;
  Clock::Instant expiry;
};

// Tokens and the cached launcher document, behind the `session` lock.
struct SessionState {
  std::optional<Session> session;
  std::optional<CachedDocument> document_cache;
  // The last launcher-document fetch (of any kind, failed ones too) or periodic refresh.
  std::optional<Clock::Instant> last_refresh;
};

// What the engine takes besides the start-up record: its clock and the way it starts workers.
// Tests replace both; empty members take the real ones.
struct EngineHooks {
  Clock* clock = nullptr;  // must outlive the engine
  std::shared_ptr<TaskRunner> tasks;
  PanelLinkStarter panel_link;  // none: games start without a voice-panel link
  // The start's walk of the game's folders begins as the engine is made, beside its reading of the
  // install's records and the window's opening (`Engine::walk_at_start`); the launcher's own start.
  bool walk_at_start = false;
};

class Engine {
 public:
  Engine(LauncherEnv env_in, EngineState initial, SessionState session_in, std::uint64_t speed_rate, EngineHooks hooks);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const LauncherEnv env;  // read-only start-up record
  const ApiClient api;    // the service's API on the start-up record's agent
  Guarded<EngineState> state;
  Guarded<JobProgress> job;          // progress of the running install or verify job
  SpeedLimiter speed_limit;          // the download rate shared by all download workers
  std::atomic<bool> cancel{false};   // asks the running job to stop; also ends waits
  std::atomic<bool> pause{false};    // asks the running download to pause
  std::atomic<bool> recheck{false};  // asks a job waiting to retry to try again at once
  Guarded<SessionState> session;
  Guarded<TournamentsState> tournaments;
  Guarded<std::shared_ptr<GamePanelLink>> panel_link;  // none until the first game start
  Guarded<std::shared_ptr<VoiceSide>> voice;           // none until team voice is first needed
  // What the last walk of the game's folders kept of them, for the next walk of the same folder
  // (`walk_game_folders`); empty until the first walk, and after one that found something.
  Guarded<platform::FolderStamps> folder_stamps;
  // The walk begun as the engine was made (`EngineHooks::walk_at_start`), which the start-up check
  // takes once; no future otherwise.
  Guarded<std::future<WalkAtStart>> walk_at_start;
  std::atomic<bool> job_running{false};   // an install or verify job runs (one at a time)
  std::atomic<bool> game_running{false};  // a launch job or the game runs (one at a time)
  std::atomic<bool> closing{false};       // the window is closing for good
  SettingsSaver settings_saver;           // writes `settings.json`; changes go through `change_settings`
  // A launcher update job runs: two swaps at once could leave no program file, so a second
  // start does nothing. Kept apart from `job_running`, which an update waits out instead.
  std::atomic<bool> update_running{false};
  // The player asked for the launcher update while a job ran: it runs when the job ends.
  std::atomic<bool> update_after_job{false};

  Clock& clock;
  const std::shared_ptr<TaskRunner> tasks;
  const PanelLinkStarter panel_link_starter;

  // Asks the window for a repaint; call after changing anything it shows, with no lock held.
  void wake() const;
};

// Builds the engine from the start-up record: settings, the cached launcher document and the
// install state are read from disk (defaults when missing or unreadable). Never fails.
[[nodiscard]] std::shared_ptr<Engine> new_engine(LauncherEnv env, EngineHooks hooks = {});

// The installed fields of the state (`installed_version` ... `interrupted`, the finding and what
// was set aside) from an install state record.
void apply_install_state(EngineState& state, const InstallState& install);

// The launcher's folder of what it set aside from the game's folders, for the state's install
// folder.
[[nodiscard]] std::filesystem::path set_aside_folder_of(const EngineState& state);

// --- The frame's copy and the small state operations -------------------------------------

// A complete copy of the window-visible state; while a job runs, with the job's progress and
// the screen of its phase.
[[nodiscard]] EngineState snapshot(Engine& engine);

// The version of the settings' release channel in the current document, if the document has
// such a channel.
[[nodiscard]] std::optional<std::string> channel_version(Engine& engine);

// The release channel in use: the settings' channel when the document has it, else the
// document's default; "beta" when the document has no channel at all.
[[nodiscard]] std::string current_channel(Engine& engine);

[[nodiscard]] InstallStatusCopy install_status(Engine& engine);

// Replaces the whole record. A change of some fields goes through `change_settings`, which
// neither loses another thread's change nor lets an older file land after a newer one.
void store_settings(Engine& engine, Settings settings);
void clear_report_notice(Engine& engine);
void clear_launch_notice(Engine& engine);
// Clears a stopped uninstall's notice; a running uninstall and the final list stay.
void clear_uninstall_notice(Engine& engine);

// The window closes for good: stops the running job (waiting for it at most 3 s) and team voice.
// Only the first call does anything.
void on_launcher_closing(Engine& engine);

}  // namespace vantor
