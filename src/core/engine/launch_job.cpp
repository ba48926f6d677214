#include "core/engine/launch_job.h"

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "core/engine/engine.h"
#include "core/engine/game_walk.h"
#include "core/engine/install_jobs.h"
#include "core/engine/kept_finding.h"
#include "core/engine/launch_checks.h"
#include "core/engine/session.h"
#include "core/engine/voice.h"
#include "core/files/install_state.h"
#include "core/game/game_start.h"
#include "core/install/game_folders.h"
#include "core/install/install_folder.h"
#include "core/service/auth.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace vantor {
namespace {

// Holds `game_running` for the job; every way out lets go of it.
class GameClaim {
 public:
  explicit GameClaim(Engine& engine) : engine_(engine) {}
  ~GameClaim() { release(); }
  GameClaim(const GameClaim&) = delete;
  GameClaim& operator=(const GameClaim&) = delete;
  // Once only: after it, the flag may belong to the next launch.
  void release() {
    if (held_) engine_.game_running.store(false);
    held_ = false;
  }

 private:
  Engine& engine_;
  bool held_ = true;
};

void set_eac(Engine& engine, EacState eac) {
  engine.state.with([&](EngineState& s) { s.eac = std::move(eac); });
  engine.wake();
}

// Why the checks stopped the launch: the player's sentence, and whether a check (rather than
// the elevated step) refused.
struct Stop {
  std::string text;
  bool failed_check = false;
};

// The checks before an online start through Easy Anti-Cheat. On success the checked
// bootstrapper (when one is recorded) is left in `bootstrapper`, still open.
std::optional<Stop> check_before_online_start(Engine& engine, const std::filesystem::path& folder,
                                              const InstallState& install, std::optional<MatchedFile>& bootstrapper) {
  const auto name = protected_start_file(install);
  if (!name) return std::nullopt;
  auto manifest = installed_file_list(engine, folder, install.version);
  if (!manifest) return Stop{manifest.error(), true};
  auto checked = check_start_file(folder, *manifest, *name);
  if (!checked) return Stop{checked.error(), true};
  bootstrapper = std::move(*checked);

  const Platform& platform = engine.env.platform;
  if (!platform.uses_eac) {
    set_eac(engine, eac_state::None{});
    return std::nullopt;
  }
  auto settings = read_eac_settings(folder, *manifest);
  if (!settings) return Stop{settings.error(), true};
  const std::string product_id = settings->product_id;
  const auto installed = platform.eac_verify(std::move(settings->setup_program), product_id);
  if (installed && *installed) {
    set_eac(engine, eac_state::None{});
    return std::nullopt;
  }
  if (installed) {
    log_info("Easy Anti-Cheat isn't installed (or is outdated): installing it");
  } else {
    log_warn("Easy Anti-Cheat's setup couldn't be asked (" + installed.error() + "): installing it");
  }

  EacState after;
  {
    auto installer = check_eac_installer(folder, *manifest);
    if (!installer) return Stop{installer.error(), true};
    set_eac(engine, eac_state::Asking{});
    const StepOutcome outcome = platform.eac_install(installer->setup, installer->product_id);
    log_info("Easy Anti-Cheat install: " + outcome.debug_text());
    switch (outcome.kind) {
      case StepOutcome::Kind::Done:
        after = eac_state::None{};
        break;
      case StepOutcome::Kind::Declined:
        after = eac_state::Declined{};
        break;
      case StepOutcome::Kind::Failed:
        after = eac_state::Failed{outcome.text};
        break;
    }
  }  // the step's files close here
  set_eac(engine, after);
  if (auto text = eac_install_failed_message(after)) return Stop{*text, false};
  return std::nullopt;
}

// Asks the service for a session of the game's own and keeps it where the game reads it. A
// failure only means the game asks the player to sign in.
void hand_the_game_a_session(Engine& engine) {
  (void)access_token(engine, Renew::WhenDue);
  std::optional<std::string> refresh = engine.env.refresh_entry.get();
  if (!refresh) {
    refresh = engine.session.with([](SessionState& s) -> std::optional<std::string> {
      if (!s.session) return std::nullopt;
      return s.session->refresh;
    });
  }
  if (!refresh) return;
  auto handoff = api_handoff(engine.api, *refresh);
  if (!handoff) {
    log_warn("no session for the game (" + handoff.error().describe() + "); it will ask to sign in");
    return;
  }
  register_secret(*handoff);
  engine.env.game_entry.set(*handoff);
  log_info("the game got its own session");
}

std::string exit_text(const std::expected<platform::ExitStatus, std::error_code>& status) {
  if (!status) return "no exit code";
  if (status->has_code) return "code " + std::to_string(status->code);
  return "no exit code, signal " + std::to_string(status->signal);
}

}  // namespace

void launch_game_job(const std::shared_ptr<Engine>& engine_ptr, bool offline) {
  Engine& engine = *engine_ptr;
  if (engine.job_running.load()) return;
  // The game's files are, in whole or in part, in a folder that can't be used now.
  if (const std::optional<MoveWait> wait = engine.state.with([](EngineState& s) { return s.move_wait; })) {
    log_warn("the game was not started: " + wait->text);
    engine.state.with([&](EngineState& s) { s.launch = launch_notice::Failed{wait->text}; });
    engine.wake();
    return;
  }
  if (engine.game_running.exchange(true)) return;
  GameClaim claim(engine);
  // An install that claimed its flag between the two checks above has not seen this claim yet:
  // it may already be changing the game's files, so the game must not start.
  if (engine.job_running.load()) return;

  // A folder another user could change may hold their program under the game's name. The folder
  // judged is held from here to the start: every step reads it through `folder`, so a link on the
  // way pointed elsewhere meanwhile changes nothing.
  const auto refuse = [&engine](const std::string& text, StartCure cure) {
    log_warn("the game was not started: " + text);
    engine.state.with([&](EngineState& s) { s.launch = launch_notice::Failed{.text = text, .cure = cure}; });
    engine.wake();
  };
  // What others can change stands on the page, with what the player can do about it, until a
  // check finds it gone.
  const auto refuse_finding = [&](OpenFinding found) {
    const std::string text = found.text;
    engine.state.with([&](EngineState& s) { s.open_to_others = std::move(found); });
    refuse(text, StartCure::Verify);
  };
  const std::filesystem::path install_dir = engine.state.with([](EngineState& s) { return s.install_dir; });
  auto held = platform::hold_private_folder(install_dir);
  if (!held) {
    const platform::FolderRefusal& refusal = held.error();
    const bool missing = refusal.reason == platform::FolderRefusal::Reason::Unusable &&
                         refusal.error == std::errc::no_such_file_or_directory;
    if (missing) {
      refuse(std::string(kGameNotInstalledText), StartCure::Verify);
    } else if (refusal.reason == platform::FolderRefusal::Reason::Unusable) {
      refuse(folder_refusal_text(refusal, FolderUse::Game), StartCure::PlayAgain);
    } else {
      refuse_finding(install_folder_finding(install_dir, refusal));
    }
    return;
  }
  const std::filesystem::path folder = held->path();
  // Every entry of the game's folders is judged as it stands now, whatever a check found before:
  // whatever the start file, the game would run on what others put in a folder they can change. The
  // walk lists again only the folders changed since a walk of this start judged every entry in
  // them, and runs beside the reading of the install's records, which takes far longer at a hundred
  // thousand files, so that PLAY waits for the longer of the two alone.
  std::future<OpenFinding> walking = walk_beside(engine, *held);
  InstallState install = load_install_state(folder);
  const OpenFinding kept =
      install.open_to_others.empty() ? finding_kept_at_home(engine.env.dirs, install_dir) : install.open_to_others;
  const OpenFinding walked =
      as_recorded(*held, install, walking.valid() ? walking.get() : walk_game_folders(engine, *held));
  if (OpenFinding found = finding_now(*held, install, kept, walked); !found.empty()) {
    refuse_finding(std::move(found));
    return;
  }
  engine.state.with([](EngineState& s) { s.open_to_others = {}; });
  const auto [previous_screen, was_signed_in] = engine.state.with([](EngineState& s) {
    return std::pair{s.screen, s.account.has_value()};
  });
  const bool installed = install.status == InstallStatus::Ready && !install.version.empty();

  std::optional<MatchedFile> bootstrapper;  // stays open until the game has started
  if (!offline && installed) {
    if (auto stop = check_before_online_start(engine, folder, install, bootstrapper)) {
      // The checks name files through the held folder; the player reads the folder's own name.
      stop->text = held->named_in(std::move(stop->text));
      if (stop->failed_check) set_eac(engine, eac_state::Blocked{stop->text});
      log_warn("the game was not started: " + stop->text);
      return;  // the claim and the bootstrapper let go here
    }
    hand_the_game_a_session(engine);
  }

  const std::filesystem::path game_log = engine.env.dirs.data / "logs" / "game.log";
  EnvironmentPairs panel_link = start_game_panel_link(engine_ptr);
  auto process = launch_game(*held, {.state = install,
                                     .api_base = engine.env.api_base,
                                     .offline = offline,
                                     .game_log = game_log,
                                     .extra_env = std::move(panel_link),
                                     .checked_bootstrapper = bootstrapper ? &bootstrapper->file : nullptr});
  bootstrapper.reset();
  std::optional<StartRefusal> refusal;
  if (!process) refusal = StartRefusal{held->named_in(process.error().text), process.error().cure};
  *held = platform::HeldFolder();  // the game holds its working folder itself
  // The record of every installed file served the start; the game may run for hours.
  install = InstallState{};
  platform::release_free_memory();
  if (refusal) {
    claim.release();
    log_error(refusal->text);
    engine.state.with(
        [&](EngineState& s) { s.launch = launch_notice::Failed{.text = refusal->text, .cure = refusal->cure}; });
    engine.wake();
    return;
  }

  engine.state.with([](EngineState& s) {
    s.screen = Screen::Playing;
    s.launch = launch_notice::Running{};
  });
  engine.wake();

  const auto status = process->wait();
  log_info("the game ended (" + exit_text(status) + ")");
  claim.release();

  engine.state.with([&](EngineState& s) {
    launch_notice::Ended ended;
    ended.has_code = status.has_value() && status->has_code;
    ended.code = ended.has_code ? status->code : 0;
    // A game killed by a signal has no code, but it surely didn't end well.
    ended.failed = status.has_value() && (!status->has_code || status->code != 0);
    s.launch = ended;
    // A session that ended while the game ran shows the sign-in screen with its message.
    s.screen = was_signed_in && !s.account ? Screen::SignIn : previous_screen;
  });
  engine.wake();
}

}  // namespace vantor
