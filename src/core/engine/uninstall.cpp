#include "core/engine/uninstall.h"

#include <cstdio>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/log.h"
#include "core/engine/engine.h"
#include "core/engine/install_jobs.h"
#include "core/engine/launch_checks.h"
#include "core/engine/session.h"
#include "core/engine/two_factor.h"
#include "core/game/game_start.h"
#include "core/install/known_game_folder.h"
#include "core/install/move.h"
#include "core/launcher/keychain.h"
#include "core/launcher/removal.h"
#include "core/launcher/shortcuts.h"
#include "core/service/auth.h"
#include "core/twofactor/trusted_store.h"
#include "platform/environment.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJobRunningText =
    "A download or a file check is running. Cancel it or let it finish, then uninstall.";
constexpr std::string_view kGameRunningText = "Vantor is running. Close the game, then uninstall.";

// The launch checks' advice, and what it becomes when the uninstall quotes them.
constexpr std::string_view kLaunchAdvice = " Use VERIFY FILES, then PLAY again.";
constexpr std::string_view kUninstallAdvice =
    " Nothing was removed. Use VERIFY FILES and uninstall again, or untick Easy Anti-Cheat's service to leave it on "
    "this PC.";

std::string with_uninstall_advice(std::string text) {
  for (auto at = text.find(kLaunchAdvice); at != std::string::npos;
       at = text.find(kLaunchAdvice, at + kUninstallAdvice.size())) {
    text.replace(at, kLaunchAdvice.size(), kUninstallAdvice);
  }
  return text;
}

bool has_eac_setup(const Platform& platform, const InstallState& install) {
  return platform.uses_eac && install.files.contains(std::string(kEacSetupPath));
}

std::string files_text(std::uint64_t n) {
  return n == 1 ? "1 file" : std::to_string(n) + " files";
}

// What an uninstall left of one owner's: whose it is, and, for what the launcher set aside, where.
std::string others_left_text(const OthersLeft& left, const fs::path& folder) {
  const std::string whose = files_text(left.files) + " of " + (left.owner.empty() ? "yours" : left.owner + "'s");
  if (left.set_aside) return whose + " that the launcher set aside in " + set_aside_folder(folder).string();
  return whose + " in " + folder.string() + " that the launcher didn't put there";
}

void set_uninstall(Engine& engine, UninstallState value) {
  engine.state.with([&](EngineState& s) { s.uninstall = std::move(value); });
  engine.wake();
}

// Forgets this PC's saved sign-in: here, at the service, and the game's.
void forget_sign_in(Engine& engine) {
  const std::optional<User> account = engine.state.with([](EngineState& s) { return s.account; });
  const KeychainEntry trusted = trusted_device_entry(engine.env);
  if (account && (trusted_list_has_account(trusted, static_cast<std::uint64_t>(account->id)) ||
                  !account_device_tokens(engine.env.game_entry.keychain(), *account).empty())) {
    forget_trusted_devices(engine, *account);
  }
  clear_trusted_list(trusted);
  remove_device_token_entries(engine.env.game_entry.keychain(), account);

  revoke_session(engine);
  engine.env.game_entry.set(std::nullopt);
  end_session(engine, "", std::nullopt);
}

// With the game going, no move may wait for a folder or clear one later: a move that waits for its
// other folder is given up, what moves left in folders that are back now is cleared, and the
// folders still out of reach are named (the list of them goes, as no launcher will come to clear
// them). Called while the game is still in `install_folder`.
std::vector<fs::path> give_up_moves(const fs::path& record, const fs::path& install_folder) {
  if (const std::optional<MoveRecord> move = load_move_record(record)) {
    log_info("uninstall: the move to " + move->to.string() + " is given up");
    (void)give_up_waited_folder(record);
    forget_move_record(record);
  }
  clear_move_leftovers(record, install_folder);
  std::vector<fs::path> out_of_reach;
  const fs::path list = move_leftovers_file(record);
  for (const MoveLeftover& leftover : load_move_leftovers(list)) out_of_reach.push_back(leftover.folder);
  if (auto dropped = save_move_leftovers({}, list); !dropped) {
    log_warn("uninstall: the list of folders moves left couldn't be deleted: " + dropped.error().message());
  }
  return out_of_reach;
}

// Why the game can't be uninstalled now, as the player's sentence, or none when it can be:
// - part of it is in a folder a move waits for: removing the rest would leave the move waiting
//   for a folder that no longer holds the game;
// - the folder the launcher points at held the game and is lost now (missing, not to be opened,
//   or another folder at its name), or is a folder the player chose that isn't there now (an
//   earlier launcher kept no memory of it): the game may be on a drive that isn't connected, where it
//   would stay while the launcher said it was removed, and the launcher's memory of that folder,
//   which shows the game again once the drive is back, would go with the launcher's files.
// Judged on the disk as it stands (the page's finding may be older).
std::optional<std::string> uninstall_refusal(Engine& engine, const fs::path& folder) {
  if (const std::optional<MoveWait> wait = engine.state.with([](EngineState& s) { return s.move_wait; })) {
    return "Some or all of the game's files are in " + wait->folder.string() +
           ", which the launcher can't use now, so nothing was removed. Connect it and start the launcher "
           "again, or choose IT\u2019S GONE on the PLAY page, then uninstall.";
  }
  // A lost folder found here is shown on the PLAY page too, with the ways out the sentence names.
  const GameFolderFinding finding = look_at_install_folder(engine, folder);
  if (!game_folder_lost(finding)) return std::nullopt;
  return lost_folder_uninstall_text(folder, finding);
}

}  // namespace

std::string lost_folder_uninstall_text(const fs::path& folder, GameFolderFinding finding) {
  const std::string where =
      finding == GameFolderFinding::CantTell
          ? "Vantor's folder is " + folder.string() + ", which is empty now"
          : "Vantor was installed in " + folder.string() +
                (finding == GameFolderFinding::Unreachable ? ", which can't be opened now"
                 : finding == GameFolderFinding::Different ? ", but the folder there now isn't the one that held it"
                                                           : ", which isn't there now");
  return where +
         ", so nothing was removed: the game may be on a drive that isn't connected, and would stay there. Connect "
         "the drive, then uninstall. If the game is gone for good, choose another folder with CHANGE beside the "
         "install folder first.";
}

UninstallSummary uninstall_summary(Engine& engine) {
  UninstallSummary summary;
  summary.install_folder = engine.state.with([](EngineState& s) { return s.install_dir; });
  const InstallState install = load_install_state(summary.install_folder);
  summary.files = install.files.size();
  for (const auto& [path, record] : install.files) summary.size += record.size;
  summary.has_eac = has_eac_setup(engine.env.platform, install);
  summary.has_saved_sign_in = engine.env.refresh_entry.get().has_value() ||
                              engine.state.with([](EngineState& s) { return s.account.has_value(); }) ||
                              has_saved_device_token(engine.env);
  summary.refused = uninstall_refusal(engine, summary.install_folder).value_or("");
  return summary;
}

std::optional<std::string> remove_anticheat_service(Engine& engine, const fs::path& install_folder,
                                                    const InstallState& install, const Platform& platform) {
  auto manifest = installed_file_list(engine, install_folder, install.version);
  if (!manifest) return with_uninstall_advice(manifest.error());
  auto settings = read_eac_settings(install_folder, *manifest);
  if (!settings) return with_uninstall_advice(settings.error());
  const std::string product_id = settings->product_id;
  auto installed = platform.eac_verify(std::move(settings->setup_program), product_id);
  if (installed && !*installed) {
    log_info("uninstall: Easy Anti-Cheat's service isn't installed for Vantor; nothing to remove there");
    return std::nullopt;
  }
  auto installer = check_eac_installer(install_folder, *manifest);
  if (!installer) return with_uninstall_advice(installer.error());

  set_uninstall(engine, uninstall_state::Running{.step = 1});
  const StepOutcome outcome = platform.eac_uninstall(installer->setup, installer->product_id);
  log_info("Easy Anti-Cheat uninstall: " + outcome.debug_text());
  set_uninstall(engine, uninstall_state::Running{.step = 0});

  switch (outcome.kind) {
    case StepOutcome::Kind::Done:
      return std::nullopt;
    case StepOutcome::Kind::Declined:
      return "You refused the system's question, so Easy Anti-Cheat's service is still there. Nothing was removed. "
             "Uninstall again and allow it, or untick Easy Anti-Cheat's service to leave it on this PC.";
    case StepOutcome::Kind::Failed:
      return "Easy Anti-Cheat's service couldn't be removed (" + outcome.text +
             "). Nothing was removed. Try again, or untick Easy Anti-Cheat's service to leave it on this PC.";
  }
  return std::nullopt;
}

void uninstall_job(const std::shared_ptr<Engine>& engine, UninstallChoices choices) {
  const bool start = engine->state.with([](EngineState& s) {
    if (std::holds_alternative<uninstall_state::Running>(s.uninstall) ||
        std::holds_alternative<uninstall_state::Done>(s.uninstall)) {
      return false;
    }
    s.uninstall = uninstall_state::Running{.step = 0};
    return true;
  });
  engine->wake();
  if (!start) return;

  bool holds_game_flag = false;
  auto stop = [&](std::string_view text) {
    if (holds_game_flag) engine->game_running.store(false);
    set_uninstall(*engine, uninstall_state::Stopped{.text = std::string(text)});
  };

  if (engine->job_running.load()) return stop(kJobRunningText);
  if (engine->game_running.exchange(true)) return stop(kGameRunningText);
  holds_game_flag = true;
  // A job that started between the two checks above would find the game flag only now.
  if (engine->job_running.load()) return stop(kJobRunningText);
  const fs::path folder = engine->state.with([](EngineState& s) { return s.install_dir; });
  if (std::optional<std::string> refused = uninstall_refusal(*engine, folder)) {
    log_warn("uninstall refused: " + *refused);
    return stop(*refused);
  }
  const InstallState install = load_install_state(folder);
  if (game_is_running(folder, install)) return stop(kGameRunningText);

  log_info(std::string("uninstall: started (Easy Anti-Cheat's service: ") +
           (choices.remove_eac_service ? "true" : "false") +
           ", forget the sign-in: " + (choices.forget_sign_in ? "true" : "false") + ")");

  std::vector<std::string> kept;
  const Platform& platform = engine->env.platform;
  if (has_eac_setup(platform, install)) {
    if (choices.remove_eac_service) {
      if (auto refused = remove_anticheat_service(*engine, folder, install, platform)) {
        log_warn("uninstall stopped: " + *refused);
        return stop(*refused);
      }
    } else {
      kept.emplace_back("Easy Anti-Cheat's service (you chose to keep it)");
    }
  }

  if (choices.forget_sign_in) {
    forget_sign_in(*engine);
  } else if (engine->env.refresh_entry.get() || has_saved_device_token(engine->env)) {
    kept.emplace_back("Your saved sign-in (you chose to keep it)");
  }

  // Given up while the game is still where the launcher points: the move then waits for its other
  // folder, which is the one to name. Once the game is gone, it would wait for this one instead.
  const std::vector<fs::path> moves_left = give_up_moves(engine->env.dirs.move_record_file(), folder);
  const GameFilesRemoval removal = remove_game_files(folder);
  log_info("uninstall: " + std::to_string(removal.removed) + " game files removed, " +
           std::to_string(removal.listed_left) + " couldn't be, " + std::to_string(removal.others_left) +
           " other files left in " + folder.string());
  forget_game_folder(engine->env.dirs.game_folder_file());
  for (const fs::path& left : moves_left) {
    kept.push_back("Whatever a move of the game left in " + left.string() + ", which the launcher couldn't reach");
  }
  if (removal.listed_left > 0) {
    kept.push_back(files_text(removal.listed_left) + " of the game in " + folder.string() +
                   " that couldn't be deleted (in use?)");
  }
  for (const OthersLeft& left : removal.others) kept.push_back(others_left_text(left, folder));

  if (!platform::process_environment()("VANTOR_LAUNCHER_NO_SHORTCUTS")) {
    for (ShortcutKind kind : kAllShortcutKinds) set_shortcut(kind, /*wanted=*/false, engine->env.exe_path);
  }
  if (auto settings_dir = game_settings_dir()) kept.push_back("Your game settings in " + settings_dir->string());

  const InstallState after = load_install_state(folder);
  engine->state.with([&](EngineState& s) {
    apply_install_state(s, after);
    s.remote_build.reset();
    s.uninstall = uninstall_state::Done{.kept = std::move(kept)};
  });
  engine->wake();
}

void uninstall_launcher_files(Engine& engine) {
  const auto done = engine.state.with([](EngineState& s) {
    return std::holds_alternative<uninstall_state::Done>(s.uninstall) ? std::optional(s.install_dir) : std::nullopt;
  });
  if (!done) return;
  const bool spare = engine.env.refresh_entry.get().has_value() || trusted_device_entry(engine.env).get().has_value();

  log_info("uninstall: removing the launcher's own files, then the launcher");
  close_log_file();
  (void)remove_launcher_data(engine.env.dirs, spare ? SignInFiles::Spare : SignInFiles::Remove);

  if (auto scheduled = schedule_self_delete(engine.env.exe_path, done); !scheduled) {
    std::fprintf(stderr, "The launcher's own file stays: %s.\n", scheduled.error().c_str());
  }
}

}  // namespace vantor
