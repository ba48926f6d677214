#include "core/engine/install_jobs.h"

#include <algorithm>
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <tuple>
#include <utility>

#include "base/crash.h"
#include "base/log.h"
#include "base/server_words.h"
#include "core/engine/calls.h"
#include "core/engine/engine.h"
#include "core/engine/game_walk.h"
#include "core/engine/kept_finding.h"
#include "core/engine/launcher_update.h"
#include "core/engine/messages.h"
#include "core/engine/session.h"
#include "core/engine/startup.h"
#include "core/files/install_state.h"
#include "core/files/signed.h"
#include "core/game/game_start.h"
#include "core/install/fetch.h"
#include "core/install/game_folders.h"
#include "core/install/install.h"
#include "core/install/install_folder.h"
#include "core/launcher/shortcuts.h"
#include "core/service/launcher_document.h"
#include "core/service/service_calls.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGameRunningText =
    "Vantor is running, so its files can't be changed. Close the game, then try again.";

// The install folder and the addresses of the settings' channel in the launcher document
// (no list address when the document has no such channel).
struct RunTarget {
  fs::path install_dir;
  std::optional<std::string> list_url;
  std::string signature_url;
};

RunTarget run_target(Engine& engine) {
  return engine.state.with([](EngineState& s) {
    RunTarget target{.install_dir = s.install_dir};
    if (auto found = find_channel(*s.document, s.settings.channel)) {
      target.list_url = found->second.manifest_url;
      target.signature_url = found->second.signature_url;
    }
    return target;
  });
}

// A run's request over the engine's agent, trust, platform, flags, limiter and progress.
InstallRequest install_request(Engine& engine, const RunTarget& target) {
  const fs::path folder = target.install_dir;
  return InstallRequest{
      .manifest_url = target.list_url,
      .signature_url = target.signature_url,
      .agent = engine.env.agent,
      .trust = signing_trust(engine.env),
      .platform = engine.env.platform,
      .install_dir = folder,
      .expected_channel = current_channel(engine),
      .token_source = [&engine] { return download_token_job(engine); },
      .game_running = [&engine, folder] { return game_running_in(engine, folder); },
      .controls = InstallControls{.limiter = engine.speed_limit,
                                  .cancel = engine.cancel,
                                  .pause = engine.pause,
                                  .recheck = engine.recheck,
                                  .clock = engine.clock},
      .job = engine.job,
  };
}

std::optional<std::uint64_t> free_space_of(const Engine& engine, const fs::path& folder) {
  if (!engine.env.platform.free_space) return std::nullopt;
  return engine.env.platform.free_space(folder);
}

std::string free_space_place_of(const Engine& engine, const fs::path& folder) {
  if (!engine.env.platform.mount_point) return {};
  const std::optional<fs::path> mount = engine.env.platform.mount_point(folder);
  return mount ? mount->string() : std::string();
}

bool account_shown(Engine& engine) {
  return engine.state.with([](EngineState& s) { return s.account.has_value(); });
}

// Sets the screen and a text field under the lock, then wakes the window.
void show(Engine& engine, Screen screen, const std::function<void(EngineState&)>& change = {}) {
  engine.state.with([&](EngineState& s) {
    if (change) change(s);
    s.screen = screen;
  });
  engine.wake();
}

// The installed fields of `install`, the finding aside: the start-up check's judgement sets that,
// and a drive that leaves the records open keeps it in the launcher's home instead.
void apply_installed_fields(EngineState& state, const InstallState& install) {
  OpenFinding shown = std::move(state.open_to_others);
  apply_install_state(state, install);
  state.open_to_others = std::move(shown);
}

// The install folder held the game and is lost now: the PLAY page says so (in place of the
// install screen), and nothing is fetched.
void show_lost_folder(Engine& engine) {
  engine.state.with([](EngineState& s) {
    s.busy = false;
    if (!s.account && s.screen == Screen::SignIn) return;
    s.screen = Screen::Install;
  });
  engine.wake();
}

// Whether the install folder is `default_install_dir`, which the player never chose.
bool default_folder(const Engine& engine, const fs::path& folder) {
  return is_default_install_folder(folder, engine.env.default_install_dir);
}

// Whether the player pointed the launcher at `folder` during this run: what stands there is his
// choice.
bool chosen_now(Engine& engine, const fs::path& folder) {
  return engine.state.with([&](EngineState& s) { return !s.chosen_folder.empty() && s.chosen_folder == folder; });
}

// Keeps what `judge_game_folder` found for the window, with what the lost folder's page says of
// it: whether an install could make the folders above a missing one, whether the launcher's memory
// names it, and whether the folder at its name holds nothing of the game.
void show_game_folder(Engine& engine, const fs::path& folder, GameFolderFinding finding) {
  const bool above_missing = finding == GameFolderFinding::Missing && !default_folder(engine, folder) &&
                             missing_folder_above(folder).has_value();
  const bool remembered = game_folder_lost(finding) && find_known_game_folder(engine.env.dirs.game_folder_file(),
                                                                              folder) != GameFolderFinding::NotKnown;
  const bool empty = (finding == GameFolderFinding::Different || finding == GameFolderFinding::CantTell) &&
                     holds_none_of_the_game(folder);
  engine.state.with([&](EngineState& s) {
    s.game_folder = finding;
    s.game_folder_above_missing = above_missing;
    s.game_folder_remembered = remembered;
    s.game_folder_empty = empty;
  });
}

// What the status check finds at the install folder: `judge_game_folder`, and, where that knows
// nothing of it, a folder the player chose before that isn't there now, or holds nothing (see
// `find_install_folder`).
GameFolderFinding judge_install_folder(Engine& engine, const fs::path& folder, const InstallState& install) {
  const GameFolderFinding finding = judge_game_folder(engine, folder, install);
  if (finding != GameFolderFinding::NotKnown) return finding;
  const GameFolderFinding there = find_install_folder(engine, folder);
  // The folder `judge_game_folder` has just remembered is found as it is now: only a lost one is told.
  if (there == GameFolderFinding::Missing || there == GameFolderFinding::Unreachable) {
    log_warn("the install folder " + folder.string() +
             (there == GameFolderFinding::Missing ? " isn't there" : " can't be reached") +
             "; nothing is fetched there until the player chooses");
  } else if (there == GameFolderFinding::CantTell) {
    log_warn("the install folder " + folder.string() +
             " is empty, and the launcher has no memory of the game there (a drive may not be connected); nothing "
             "is fetched there until the player chooses");
  }
  return there;
}

// Whether the quick check found none of the game's files in a folder the player chose before this
// run (`finding` NotKnown: the launcher knows nothing of it, and it holds something) whose records
// name no game: as with an empty one, a drive that isn't connected can't be told from a folder
// nothing was installed in.
bool none_of_the_game_in_unknown_choice(Engine& engine, const fs::path& folder, GameFolderFinding finding, bool records,
                                        const RemoteBuild& remote) {
  return finding == GameFolderFinding::NotKnown && !records && remote.file_count > 0 &&
         remote.fetch_files == remote.file_count && !default_folder(engine, folder) && !chosen_now(engine, folder);
}

// Whether the install folder is lost (see `judge_install_folder`, and what the last status check
// found of its files); then it is shown, and the caller installs nothing.
bool stops_at_lost_folder(Engine& engine) {
  const fs::path folder = engine.state.with([](EngineState& s) { return s.install_dir; });
  const InstallState install = load_install_state(folder);
  GameFolderFinding finding = judge_install_folder(engine, folder, install);
  if (finding == GameFolderFinding::NotKnown && engine.state.with([&](EngineState& s) {
        return s.game_folder == GameFolderFinding::CantTell && s.install_dir == folder;
      })) {
    finding = GameFolderFinding::CantTell;
  }
  show_game_folder(engine, folder, finding);
  if (!game_folder_lost(finding)) return false;
  engine.state.with([&](EngineState& s) { apply_installed_fields(s, install); });
  show_lost_folder(engine);
  return true;
}

// Shows `found` as what others can change of the game: a start refused for the finding it
// replaces goes with that finding, whose sentence names what no longer stands (the page offers
// PLAY again, not a refusal's cure).
void show_finding(EngineState& s, OpenFinding found) {
  const auto* refused = std::get_if<launch_notice::Failed>(&s.launch);
  if (refused != nullptr && found != s.open_to_others && !s.open_to_others.empty() &&
      refused->text == s.open_to_others.text) {
    s.launch = launch_notice::None{};
  }
  s.open_to_others = std::move(found);
}

// The finding the install's records keep, else the one the launcher's home keeps for the folder
// (where the drive leaves the records open, they can't be written).
OpenFinding kept_finding(const Engine& engine, const fs::path& folder, const InstallState& install) {
  if (!install.open_to_others.empty()) return install.open_to_others;
  return finding_kept_at_home(engine.env.dirs, folder);
}

// Keeps `found` as the install's finding, in the state, the launcher's home and the install's own
// records (written through the install folder held, as a run writes them, when it can be held),
// unless a job has the records meanwhile (it judges them itself).
void keep_finding(Engine& engine, const fs::path& folder, const OpenFinding& found) {
  keep_finding_at_home(engine.env.dirs, folder, found);
  if (!engine.job_running.exchange(true)) {
    if (auto held = platform::hold_private_folder(folder)) {
      InstallState install = load_install_state(held->path());
      if (install.open_to_others != found) {
        install.open_to_others = found;
        if (auto saved = save_install_state(install, held->path()); !saved) {
          log_warn("the install state couldn't keep what the check found: " + saved.error().message());
        }
      }
    }
    engine.job_running.store(false);
  }
  engine.state.with([&](EngineState& s) { show_finding(s, found); });
  engine.wake();
}

// The start-up check's judgement of what others can change, made before anything is trusted: every
// entry of the game's folders as it stands, the listed files as any other (listed again only where a
// folder changed since a walk of this start judged it), beside what an earlier run or check found;
// kept as a run's finding is, and cleared once it no longer stands. Whatever page the start ends on,
// and whichever list comes or doesn't, nothing of the game is left unjudged. `held` is the install
// folder held, or why it couldn't be; `walked` gives what the walk of it found (made or taken once
// the judgement needs it).
void judge_install(Engine& engine, const fs::path& folder, const InstallState& install,
                   const std::expected<platform::HeldFolder, platform::FolderRefusal>& held,
                   const std::function<OpenFinding()>& walked) {
  const OpenFinding kept = kept_finding(engine, folder, install);
  if (install.status == InstallStatus::None && kept.empty()) return;
  OpenFinding found;
  if (held) {
    found = finding_now(*held, install, kept, as_recorded(*held, install, walked()));
  } else if (held.error().reason != platform::FolderRefusal::Reason::Unusable) {
    found = install_folder_finding(folder, held.error());
  } else {
    return;  // not there, or not to be looked at now: the jobs that use it say why
  }
  if (found == kept) {
    // As kept already: only the window learns it, without writing the records again.
    engine.state.with([&](EngineState& s) { show_finding(s, std::move(found)); });
    engine.wake();
    return;
  }
  log_info(found.empty() ? "what others could change of the game no longer stands"
                         : "others can change the game: " + found.text);
  keep_finding(engine, folder, found);
}

// Whether the quick check of `manifest`'s files looked at `place`: a listed file, or a folder on the
// way to one.
bool quick_check_looks_at(const Manifest& manifest, std::string_view place) {
  return std::ranges::any_of(manifest.files, [place](const ManifestFile& file) {
    const std::string_view path = file.path;
    return path.starts_with(place) && (path.size() == place.size() || path[place.size()] == '/');
  });
}

}  // namespace

void judge_installed_game(Engine& engine) {
  const fs::path folder = engine.state.with([](EngineState& s) { return s.install_dir; });
  // The walk needs nothing of the records: it runs beside their reading, which at a hundred thousand
  // files takes longer than the walk on a drive of the system's, and not as long through FUSE. The
  // launcher's start began it with the engine, before that engine's own reading of them.
  std::future<WalkAtStart> begun = std::move(*engine.walk_at_start.lock());
  std::expected<platform::HeldFolder, platform::FolderRefusal> held;
  std::future<OpenFinding> walking;
  const auto walk_now = [&] {
    held = platform::hold_private_folder(folder);
    if (held) walking = walk_beside(engine, *held);
  };
  if (!begun.valid()) walk_now();
  const InstallState install = load_install_state(folder);
  std::optional<OpenFinding> found_at_start;
  if (begun.valid()) {
    WalkAtStart walked = begun.get();
    if (walked.folder == folder && walked.held.is_open()) {
      // Of this very folder, held since: the later walks of this start go on from its stamps.
      *engine.folder_stamps.lock() = std::move(walked.stamps);
      found_at_start = std::move(walked.found);
      held = std::move(walked.held);
    } else {
      walk_now();
    }
  }
  judge_install(engine, folder, install, held, [&] {
    if (found_at_start) return *found_at_start;
    return walking.valid() ? walking.get() : walk_game_folders(engine, *held);
  });
}

namespace {

// The work of `refresh_install_status`.
void check_install_status(const std::shared_ptr<Engine>& engine) {
  const fs::path folder = engine->state.with([](EngineState& s) {
    s.busy = true;
    return s.install_dir;
  });
  engine->wake();

  GameFolderFinding finding = GameFolderFinding::NotKnown;
  bool records = false;
  {
    // Gone before the list is fetched, which reads the records again beside the whole list.
    const InstallState install = load_install_state(folder);
    finding = judge_install_folder(*engine, folder, install);
    records = records_game(install);
    engine->state.with([&](EngineState& s) { apply_installed_fields(s, install); });
    show_game_folder(*engine, folder, finding);
    // Where the launcher can't tell whether the game was there, the list is fetched all the same:
    // the page says what an install there would download.
    if (game_folder_lost(finding) && finding != GameFolderFinding::CantTell) {
      // Nothing is asked of the download server, not even the list: the page says where the game was.
      show_lost_folder(*engine);
      return;
    }
    engine->wake();
    const auto held = platform::hold_private_folder(folder);
    judge_install(*engine, folder, install, held, [&] { return walk_game_folders(*engine, *held); });
  }

  const FileListCheck check = fetch_file_list(*engine);
  if (const auto* remote = std::get_if<RemoteBuild>(&check)) {
    if (none_of_the_game_in_unknown_choice(*engine, folder, finding, records, *remote)) {
      log_warn("the install folder " + folder.string() +
               " holds none of the game's files, and the launcher has no memory of the game there (a drive may not "
               "be connected); nothing is fetched there until the player chooses");
      show_game_folder(*engine, folder, GameFolderFinding::CantTell);
    }
    engine->state.with([&](EngineState& s) {
      s.offline = false;
      s.busy = false;
      s.space_shortage.reset();
      s.problem.clear();
      // A signed-out player keeps the sign-in screen.
      if (!s.account && s.screen == Screen::SignIn) return;
      if (s.installed) {
        const bool as_recorded = remote->fetch_files == 0 && remote->check_files == 0;
        s.screen = s.installed_version == remote->version && as_recorded ? Screen::Ready : Screen::Update;
      } else {
        s.screen = s.installed_version.empty() ? Screen::Install : Screen::Update;
      }
    });
    engine->wake();
    return;
  }
  if (std::holds_alternative<FileListUnreachable>(check)) {
    engine->state.with([](EngineState& s) {
      s.busy = false;
      s.api_status = ApiStatus::Unreachable;
      // A ready build can still be played offline.
      if (s.installed) {
        s.offline = true;
        s.screen = Screen::Ready;
      } else {
        s.screen = Screen::ErrorServer;
      }
    });
    engine->wake();
    return;
  }
  const auto& outcome = std::get<InstallOutcome>(check);
  if (std::holds_alternative<outcome::SignedOut>(outcome)) {
    // The token renewal has ended a shown session already; without one, nothing else would
    // clear `busy`.
    engine->state.with([](EngineState& s) { s.busy = false; });
    engine->wake();
    return;
  }
  apply_install_outcome(engine, outcome);
}

// `apply_install_outcome` with the install state of `folder` (the install folder) read already.
void apply_outcome(const std::shared_ptr<Engine>& engine, const InstallOutcome& outcome, const fs::path& folder,
                   const InstallState& install);

// The folder SET IT ASIDE closed before it moved the entry out of it, if it closed one.
RunChanges closed_for(const SetAside& done) {
  if (!done.closed_folder) return {};
  return RunChanges{.folders_closed = {done.from.substr(0, done.from.rfind('/'))}};
}

// The run of `install_job` and the outcome shown: what it built (the list, the records, the
// outcome's files) is gone once it returns.
void run_install_job(const std::shared_ptr<Engine>& engine, InstallMode mode, RunChanges before = {}) {
  engine->cancel.store(false);
  engine->pause.store(false);
  *engine->job.lock() = JobProgress{};
  const bool was_ready = engine->state.with([](EngineState& s) {
    // Asked for afresh, or found where the launcher left it.
    s.game_folder = GameFolderFinding::NotKnown;
    s.game_folder_above_missing = false;
    s.game_folder_remembered = false;
    s.game_folder_empty = false;
    s.damaged_files.clear();
    s.damaged_report = report_notice::None{};
    s.space_shortage.reset();
    s.problem.clear();
    s.problem_changes.clear();
    s.note.clear();
    s.launch = launch_notice::None{};
    s.busy = false;
    return s.installed;
  });
  engine->wake();

  InstallRequest request = install_request(*engine, run_target(*engine));
  request.parents_must_exist = !default_folder(*engine, request.install_dir);
  // A bug in the run must not leave the job marked running: it ends as failed, with the crash
  // line in the log and a plain sentence on the screen.
  InstallOutcome outcome = outcome::DiskError{.text = std::string(kInternalFaultText)};
  // An install folder of the player's own that others could write in is closed to them first; as
  // anything in it may have been changed meanwhile, every file is then read again.
  const bool closed_folder = close_install_folder_to_others(request.install_dir);
  if (closed_folder) mode = InstallMode::Verify;
  // Files another user could swap would be the game this player starts.
  if (auto own = check_install_folder_private(request.install_dir); !own) {
    log_warn("the install folder was refused: " + own.error());
    outcome = outcome::DiskError{.text = own.error()};
  } else {
    run_thread_body([&] { outcome = install_or_update(request, mode); });
  }
  // The install folder itself, and what the press did before the run, are among what the run
  // changed before it stopped.
  if (closed_folder) before.folders_closed.insert(before.folders_closed.begin(), "");
  if (!before.none()) {
    std::visit(
        [&before](auto& o) {
          if constexpr (requires { o.changes; }) {
            o.changes.folders_closed.insert(o.changes.folders_closed.begin(), before.folders_closed.begin(),
                                            before.folders_closed.end());
            if (!before.set_aside.empty()) {
              o.changes.set_aside =
                  o.changes.set_aside.empty() ? before.set_aside : before.set_aside + ", " + o.changes.set_aside;
            }
          }
        },
        outcome);
  }

  // The last progress stays on screen after the job. Its rows only for the screen that lists
  // them, the files still damaged: after a repair of a hundred thousand files they would be held
  // for nothing until the next job.
  JobProgress last = engine->job.read();
  if (!std::holds_alternative<outcome::Damaged>(outcome)) last.files = FileRows();
  engine->state.with([&](EngineState& s) { s.job = std::move(last); });
  engine->wake();
  // The folder that now holds the game is remembered, and marked, before the job lets go of its
  // flag: a close right after the run (the system's logout) waits for the flag, so no start meets
  // the folder unknown (with its drive out, an empty mount point) and no mark is cut half-written.
  const InstallState install = load_install_state(request.install_dir);
  remember_game_in(*engine, request.install_dir, install);
  engine->job_running.store(false);
  // Nothing reads the job's own record between jobs (the frame copies it only while one runs).
  *engine->job.lock() = JobProgress{};

  // Only a first install puts the shortcuts in place: a shortcut the player deleted stays
  // deleted through later updates.
  if (std::holds_alternative<outcome::Ready>(outcome) && !was_ready) create_shortcuts(*engine);
  apply_outcome(engine, outcome, request.install_dir, install);
}

// Claims the job flag for an install or verify job: false (and nothing done) while a move waits
// for its folder, another job runs, or the game runs.
bool claim_install_job(Engine& engine) {
  // The files it would fetch are in a folder that can't be used now: the player reads why, as
  // with any refused install.
  if (const std::optional<MoveWait> wait = engine.state.with([](EngineState& s) { return s.move_wait; })) {
    log_warn("nothing was installed: " + wait->text);
    show(engine, Screen::Problem, [&](EngineState& s) {
      s.problem = wait->text;
      s.problem_changes.clear();
    });
    return false;
  }
  if (engine.job_running.exchange(true)) return false;
  if (engine.game_running.load()) {
    engine.job_running.store(false);
    return false;
  }
  return true;
}

// What follows every install job once its flag is let go.
void after_install_job(const std::shared_ptr<Engine>& engine) {
  // A run holds the list, the records and the checks of every file of the build: at a hundred
  // thousand files that is about a hundred megabytes, freed as it ends but kept by the allocator
  // for a launcher that may then sit in the tray for days. Given back once all of it is gone, the
  // outcome's reading of the records too.
  platform::release_free_memory();
  const bool asked = engine->update_after_job.exchange(false);
  if (asked || pending_update_offer(*engine)) (void)update_launcher(engine);
}

}  // namespace

void install_job(const std::shared_ptr<Engine>& engine, InstallMode mode, LostGameFolder lost) {
  if (!claim_install_job(*engine)) return;
  if (lost == LostGameFolder::Refuse && stops_at_lost_folder(*engine)) {
    engine->job_running.store(false);
    return;
  }
  run_install_job(engine, mode);
  after_install_job(engine);
}

void set_aside_job(const std::shared_ptr<Engine>& engine) {
  if (!claim_install_job(*engine)) return;
  const auto [folder, finding] = engine->state.with([](EngineState& s) {
    return std::pair{s.install_dir, s.open_to_others};
  });
  const SetAside done = set_aside_found(folder, finding);
  if (!done.refused.empty()) {
    log_warn("nothing was set aside: " + done.refused);
    engine->job_running.store(false);
    show(*engine, Screen::Problem, [&](EngineState& s) {
      s.problem = done.refused;
      // The page says why it wasn't set aside; TRY AGAIN judges the game again.
      s.open_to_others = {};
      // Only the folder holding it may have been closed: nothing else was changed.
      s.problem_changes = changes_text(closed_for(done));
    });
    return;
  }
  // Said on the page the repair ends on, and listed in SETTINGS from the record.
  const std::string said = set_aside_text(folder, done);
  engine->state.with([&](EngineState& s) {
    s.open_to_others = {};
    s.folder_note = said;
  });
  keep_finding_at_home(engine->env.dirs, folder, {});
  // What the closed folder holds may have been changed while it was open: every file is read again.
  // A page the run stops on says what the press changed before it too.
  RunChanges before = closed_for(done);
  before.set_aside = set_aside_change(done);
  run_install_job(engine, done.closed_folder ? InstallMode::Verify : InstallMode::Install, std::move(before));
  after_install_job(engine);
}

void refresh_install_status(const std::shared_ptr<Engine>& engine) {
  if (engine->job_running.load()) return;
  check_install_status(engine);
  // The check read the channel's whole list and the install's records (see `install_job`).
  platform::release_free_memory();
}

void apply_install_outcome(const std::shared_ptr<Engine>& engine, const InstallOutcome& outcome) {
  const fs::path folder = engine->state.with([](EngineState& s) { return s.install_dir; });
  const InstallState install = load_install_state(folder);
  remember_game_in(*engine, folder, install);
  apply_outcome(engine, outcome, folder, install);
}

namespace {

void apply_outcome(const std::shared_ptr<Engine>& engine, const InstallOutcome& outcome, const fs::path& folder,
                   const InstallState& install) {
  Engine& e = *engine;
  const std::optional<std::uint64_t> free = free_space_of(e, folder);
  std::string place = free_space_place_of(e, folder);
  // What stopped the run, or what an earlier one found; a run that ended well found nothing.
  OpenFinding found;
  if (const auto* stopped = std::get_if<outcome::DiskError>(&outcome); stopped && !stopped->finding.empty()) {
    found = stopped->finding;
  } else if (!std::holds_alternative<outcome::Ready>(outcome)) {
    found = kept_finding(e, folder, install);
  }
  keep_finding_at_home(e.env.dirs, folder, found);
  e.state.with([&](EngineState& s) {
    apply_install_state(s, install);
    s.open_to_others = found;
    s.free_space = free;
    s.free_space_place = std::move(place);
    s.busy = false;
  });
  e.wake();

  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, outcome::Ready>) {
          show(e, Screen::Ready, [&](EngineState& s) {
            s.offline = false;
            // Files that stood where the game's go and weren't the game's: where they are now.
            if (!o.set_aside.empty()) s.folder_note = files_set_aside_text(s.install_dir, o.set_aside);
            if (s.remote_build) {
              s.remote_build->version = s.installed_version;
              s.remote_build->fetch_bytes = 0;
              s.remote_build->fetch_files = 0;
              s.remote_build->check_bytes = 0;
              s.remote_build->check_files = 0;
            }
            s.note.clear();
            if (std::holds_alternative<eac_state::Failed>(s.eac) || std::holds_alternative<eac_state::Blocked>(s.eac)) {
              s.eac = eac_state::None{};
            }
          });
        } else if constexpr (std::is_same_v<T, outcome::Cancelled>) {
          if (!e.closing.load() && account_shown(e)) refresh_install_status(engine);
        } else if constexpr (std::is_same_v<T, outcome::Damaged>) {
          show(e, Screen::ErrorDamaged, [&](EngineState& s) { s.damaged_files = o.files; });
        } else if constexpr (std::is_same_v<T, outcome::NoSpace>) {
          show(e, Screen::ErrorDisk,
               [&](EngineState& s) { s.space_shortage = SpaceShortage{.needed = o.need, .free = o.free}; });
        } else if constexpr (std::is_same_v<T, outcome::SignedOut>) {
          if (account_shown(e)) end_session(e, std::string(kSessionEndedText), std::nullopt);
        } else if constexpr (std::is_same_v<T, outcome::GameRunning>) {
          show(e, Screen::Problem, [](EngineState& s) {
            s.problem = kGameRunningText;
            s.problem_changes.clear();
          });
        } else {
          // Refused and DiskError carry the player's sentence, and what the run changed.
          show(e, Screen::Problem, [&](EngineState& s) {
            s.problem = o.text;
            s.problem_changes = changes_text(o.changes);
          });
        }
      },
      outcome);
}

}  // namespace

GameFolderFinding judge_game_folder(Engine& engine, const fs::path& folder, const InstallState& install) {
  const fs::path record = engine.env.dirs.game_folder_file();
  GameFolderFinding finding = find_known_game_folder(record, folder);
  if (finding == GameFolderFinding::Different && records_game(install)) {
    // The folder's own records name the game, but its mark is gone (a cleaning tool, a restore
    // that skips small files) or another is there (the drive came back after the launcher marked
    // a folder in its place). It is the game's folder again, with a new mark; the quick check of
    // its files that follows proves them, as for any install, and REPAIR reads before it fetches.
    remember_game_in(engine, folder, install);
    finding = find_known_game_folder(record, folder);
    if (finding == GameFolderFinding::Same) {
      log_info(
          "the folder at " + folder.string() +
          " didn't hold the mark the launcher remembers, but its records name the game: it is the game's folder again");
    }
  }
  switch (finding) {
    case GameFolderFinding::NotKnown:
      remember_game_in(engine, folder, install);
      break;
    case GameFolderFinding::Same:
    case GameFolderFinding::CantTell:  // never found by the memory
      break;
    case GameFolderFinding::Missing:
      log_warn("the game's folder " + folder.string() + " is missing; nothing is fetched there");
      break;
    case GameFolderFinding::Unreachable:
      log_warn("the game's folder " + folder.string() + " can't be reached; nothing is fetched there");
      break;
    case GameFolderFinding::Different:
      log_warn("the folder at " + folder.string() +
               " isn't the one that held the game (it lacks the launcher's mark); nothing is fetched there");
      break;
  }
  return finding;
}

GameFolderFinding find_install_folder(Engine& engine, const fs::path& folder) {
  const GameFolderFinding known = find_known_game_folder(engine.env.dirs.game_folder_file(), folder);
  if (known != GameFolderFinding::NotKnown || default_folder(engine, folder)) return known;
  const GameFolderFinding there = find_unknown_game_folder(folder);
  if (there != GameFolderFinding::NotKnown || chosen_now(engine, folder)) return there;
  return holds_none_of_the_game(folder) ? GameFolderFinding::CantTell : there;
}

GameFolderFinding look_at_install_folder(Engine& engine, const fs::path& folder) {
  const GameFolderFinding finding = find_install_folder(engine, folder);
  if (!game_folder_lost(finding) || engine.job_running.load()) return finding;
  const bool shown_as_the_games =
      engine.state.with([&](EngineState& s) { return s.install_dir == folder && !game_folder_lost(s.game_folder); });
  if (!shown_as_the_games) return finding;
  log_warn("the game's folder " + folder.string() +
           (finding == GameFolderFinding::Different ? " isn't the one that held the game any more"
            : finding == GameFolderFinding::Missing ? " isn't there any more"
                                                    : " can't be reached any more") +
           "; nothing is fetched there until the player chooses");
  show_game_folder(engine, folder, finding);
  engine.wake();
  return finding;
}

void remember_game_in(Engine& engine, const fs::path& folder, const InstallState& install) {
  if (!records_game(install)) return;
  // The mark goes into the install's own records, never into a folder another user could change.
  if (!check_install_folder_private(folder)) return;
  if (auto remembered = remember_game_folder(engine.env.dirs.game_folder_file(), folder); !remembered) {
    log_warn("the launcher can't remember that " + folder.string() + " holds the game: " + remembered.error());
  }
}

void create_shortcuts(Engine& engine) {
  const auto [desktop, menu, autostart] = engine.state.with([](EngineState& s) {
    return std::tuple{s.settings.desktop_shortcut, s.settings.menu_shortcut, s.settings.start_with_os};
  });
  if (engine.env.exe_path.empty()) return;
  if (platform::process_environment()("VANTOR_LAUNCHER_NO_SHORTCUTS")) return;
  set_shortcut(ShortcutKind::Desktop, desktop, engine.env.exe_path);
  set_shortcut(ShortcutKind::Menu, menu, engine.env.exe_path);
  set_shortcut(ShortcutKind::Autostart, autostart, engine.env.exe_path);
}

FileListCheck fetch_file_list(Engine& engine) {
  const RunTarget target = run_target(engine);
  const InstallRequest request = install_request(engine, target);
  auto fetched = fetch_signed_file_list(request);
  if (!fetched) {
    if (!fetched.error().retryable) return fetched.error().outcome;
    log_warn("the file list couldn't be fetched: " + fetched.error().text);
    engine.state.with([&](EngineState& s) { s.job = JobProgress{.retry_error = fetched.error().text}; });
    engine.wake();
    return FileListUnreachable{};
  }

  // Only the parsed list is needed here, not its bytes beside it.
  std::string().swap(fetched->list_bytes);
  const Manifest& manifest = fetched->manifest;
  const InstallState install = load_install_state(target.install_dir);
  const InstallPlan plan = plan_install_work(target.install_dir, manifest, install);
  const OpenFinding kept = kept_finding(engine, target.install_dir, install);
  if (kept.kind == OpenFinding::Kind::Drive && plan.open_files == 0 && !plan.fine.empty()) {
    // A drive found leaving the game's files open to everyone no longer does, as its files show
    // now: mounted again with permissions of its own.
    log_info("the drive no longer leaves the game's files open to others");
    keep_finding(engine, target.install_dir, {});
  } else if (!plan.finding.empty() && plan.finding != kept &&
             (kept.empty() || (kept.of_an_entry() && kept.place == plan.finding.place))) {
    // A listed file another user can change, or a link on the way to one: the game isn't started
    // until it is cured, whatever page PLAY is pressed on. The walk's finding of the same link
    // gives way: the quick check knows the game's files lie behind it, which a repair fetches.
    log_info("others can change the game: " + plan.finding.text);
    keep_finding(engine, target.install_dir, plan.finding);
  } else if (kept.of_an_entry() && plan.finding.empty() && quick_check_looks_at(manifest, kept.place)) {
    log_info("what others could change of the game's files no longer stands");
    keep_finding(engine, target.install_dir, {});
  }
  RemoteBuild remote{.version = manifest.version,
                     .notes = manifest.notes,
                     .total_size = manifest.total_size,
                     .file_count = manifest.files.size(),
                     .fetch_bytes = plan.download_bytes,
                     .fetch_files = plan.fetch.size(),
                     .check_bytes = plan.check_bytes,
                     .check_files = plan.check.size(),
                     .required = manifest.required};
  const std::optional<std::uint64_t> free = free_space_of(engine, target.install_dir);
  std::string place = free_space_place_of(engine, target.install_dir);
  engine.state.with([&](EngineState& s) {
    s.remote_build = remote;
    s.api_status = ApiStatus::Online;
    apply_installed_fields(s, install);
    s.free_space = free;
    s.free_space_place = std::move(place);
  });
  engine.wake();
  return remote;
}

std::expected<Manifest, std::string> installed_file_list(Engine& engine, const fs::path& install_dir,
                                                         const std::string& installed_version) {
  const Platform& platform = engine.env.platform;
  auto kept = check_kept_file_list(install_dir, signing_trust(engine.env), platform.os, platform.allow_loopback_http);
  if (!kept) {
    log_info("no kept file list for the installed build (" + kept.error() + "): asking the download server");
  } else if (kept->manifest.version == installed_version) {
    return std::move(kept->manifest);
  } else {
    log_info("the kept file list is for build " + kept->manifest.version + ", the install says " + installed_version +
             ": asking the download server");
  }

  const auto failed = [](const std::string& reason) {
    return std::unexpected("Easy Anti-Cheat's files couldn't be checked: " + reason +
                           ". Use VERIFY FILES, then PLAY again.");
  };
  const InstallRequest request = install_request(engine, run_target(engine));
  auto fetched = fetch_signed_file_list(request);
  if (!fetched) {
    if (fetched.error().retryable) {
      return failed("the file list for build " + installed_version +
                    " isn't on this PC and the server didn't answer (" + fetched.error().text + ")");
    }
    return failed("the file list for build " + installed_version +
                  " isn't on this PC and the server didn't hand it out");
  }
  if (fetched->manifest.version != installed_version) {
    return failed("this PC has build " + installed_version + " and the server's file list is for " +
                  fetched->manifest.version);
  }
  if (auto written = write_kept_file_list(install_dir, fetched->list_bytes, fetched->signature_bytes); !written) {
    log_warn("the signed file list couldn't be kept with the install: " + written.error());
  }
  return std::move(fetched->manifest);
}

std::expected<DownloadToken, RenewalError> download_token_job(Engine& engine) {
  const std::string channel = current_channel(engine);
  auto token = call_with_renewal(engine, [&](Renew renew) -> std::expected<DownloadToken, ApiError> {
    auto access = access_token(engine, renew);
    if (!access) return std::unexpected(std::move(access.error()));
    return api_download_token(engine.api, *access, channel);
  });
  if (token) return std::move(*token);

  const ApiError& error = token.error();
  const std::string code = error_code_for_texts(error);
  using Kind = RenewalError::Kind;
  if (error.is_status(401) || code == "banned") return std::unexpected(RenewalError{.kind = Kind::SignedOut});
  if (code == "no_build") {
    return std::unexpected(RenewalError{.kind = Kind::Refused,
                                        .text = "There is no build to download on this channel yet. Try again later."});
  }
  if (code == "downloads_off") {
    return std::unexpected(RenewalError{.kind = Kind::Refused,
                                        .text = "Downloads are switched off on the server for now. Try again later."});
  }
  if (!error.is_answer()) return std::unexpected(RenewalError{.kind = Kind::Retry, .text = error.text});
  if (error.status < 500 || code == "maintenance") {
    // The refusal goes on into the install's outcome and its log line.
    return std::unexpected(RenewalError{.kind = Kind::Refused,
                                        .text = "The API refused the download (" + server_words_for_log(code) + ")."});
  }
  return std::unexpected(RenewalError{.kind = Kind::Retry, .text = "The API has a problem right now"});
}

bool game_running_in(Engine& engine, const fs::path& install_dir) {
  if (engine.game_running.load()) return true;
  return game_is_running(install_dir, load_install_state(install_dir));
}

}  // namespace vantor
