#include "core/game/game_start.h"

#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "base/ascii.h"
#include "base/crash.h"
#include "base/log.h"
#include "core/files/signed.h"
#include "core/files/verify.h"
#include "core/game/gamelog.h"
#include "platform/thread.h"

namespace vantor {
namespace {

bool is_plain_file_following_links(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

void start_capture_thread(const char* name, const std::shared_ptr<GameLogWriter>& writer, platform::UniqueFd pipe) {
  if (!pipe.valid()) return;
  try {
    std::thread([name, writer, pipe = std::move(pipe)]() mutable {
      run_thread_body([&] {
        platform::set_current_thread_name(name);
        capture_game_output(writer, std::move(pipe));
      });
    }).detach();
  } catch (...) {  // NOLINT(bugprone-empty-catch)
    // Without the thread this stream isn't logged; its pipe closed with the dropped body.
  }
}

// The player's sentence when the program `listed` may have been changed by another user of this
// computer: it, or a folder between it and the install folder, is theirs or open to them.
std::expected<void, StartRefusal> check_program_not_shared(const platform::HeldFolder& install_folder,
                                                           const std::string& listed) {
  auto judged = platform::check_file_not_shared(install_folder, listed);
  if (judged) return {};
  const platform::FolderRefusal& refusal = judged.error();
  const std::string what = refusal.folder.string();
  switch (refusal.reason) {
    case platform::FolderRefusal::Reason::OwnedByOther:
      return std::unexpected(StartRefusal{what +
                                          " belongs to another user of this computer, so the launcher won't "
                                          "start " +
                                          listed + ". Use VERIFY FILES."});
    case platform::FolderRefusal::Reason::WritableByOther:
    case platform::FolderRefusal::Reason::LinkOfOther:
      return std::unexpected(StartRefusal{"Other users of this computer can change " + what +
                                          ", so the launcher won't start " + listed + ". Use VERIFY FILES."});
    case platform::FolderRefusal::Reason::Unusable:
    case platform::FolderRefusal::Reason::TooDeep:  // a listed file's folder is never that deep
    case platform::FolderRefusal::Reason::Link:     // a walk of every entry's alone
      break;
  }
  return std::unexpected(StartRefusal{listed + " is missing. Use VERIFY FILES."});
}

// The player's sentence when the program `listed` can't run as it stands. A program whose run
// permission is lost (a folder copied from a drive without one, or restored from a backup) gets it
// back when its bytes, read now, are the recorded ones, as the file checks would give it: its size
// and time alone would let any file of that size and time, linked in at its name, run.
std::expected<void, StartRefusal> check_program_runs(const std::filesystem::path& held, const InstallState& state,
                                                     const std::string& listed) {
  const std::filesystem::path program = held / listed;
  if (!platform::drive_runs_programs(program)) {
    return std::unexpected(
        StartRefusal{"The drive " + platform::drive_of(program).string() +
                         " doesn't let programs run (it is mounted noexec), so Vantor can't start from it. Use MOVE "
                         "VANTOR to take the game to another drive, or have this one mounted without noexec.",
                     StartCure::Move});
  }
  if (platform::may_run(program)) return {};
  const StartRefusal lost{listed + " has lost its run permission. Use VERIFY FILES."};
  const auto recorded = state.files.find(listed);
  if (recorded == state.files.end()) return std::unexpected(lost);
  const ManifestFile entry{.path = listed,
                           .md5 = recorded->second.md5,
                           .sha256 = recorded->second.sha256,
                           .size = recorded->second.size,
                           .exec = true};
  if (!matches_install_record(program, entry, &recorded->second)) return std::unexpected(lost);
  const auto given = give_fresh_access_if_listed(entry, program);
  if (!given) {
    return std::unexpected(
        StartRefusal{listed + " can't be made runnable (" + given.error().message() + "). Use VERIFY FILES."});
  }
  if (!*given) return std::unexpected(lost);
  if (**given == platform::AccessSet::Changed) log_info(listed + ": its run permission was given back");
  if (platform::may_run(program)) return {};
  return std::unexpected(StartRefusal{"The drive " + platform::drive_of(program).string() +
                                          " doesn't keep the run permission of " + listed +
                                          ", so Vantor can't start from it. Use MOVE VANTOR to take the game to "
                                          "another drive, or have this one mounted so that its programs may run.",
                                      StartCure::Move});
}

}  // namespace

std::optional<std::string> protected_start_file(const InstallState& state) {
  if (!state.launch) return std::nullopt;
  std::string name =
      ends_with_ascii_nocase(*state.launch, ".exe") ? "start_protected_game.exe" : "start_protected_game";
  if (!state.files.contains(name)) return std::nullopt;
  return name;
}

std::optional<std::string> link_in_place_text(const std::filesystem::path& install_folder, std::string_view listed) {
  const auto link = link_in_listed_place(install_folder, listed);
  if (!link) return std::nullopt;
  if (*link == listed) {
    return *link + " is a link, so the launcher won't start the game with it: a link can lead anywhere. VERIFY " +
           "FILES replaces it with the game's own file.";
  }
  return *link + " is a link, so the launcher won't start the game with " + std::string(listed) +
         " behind it: a link can lead anywhere. VERIFY FILES replaces it with the game's own folder.";
}

std::expected<std::optional<std::filesystem::path>, std::string> resolve_start_file(
    const std::filesystem::path& install_folder, const InstallState& state) {
  const auto name = protected_start_file(state);
  if (!name) return std::optional<std::filesystem::path>();
  const std::string missing = *name + " is missing. Use VERIFY FILES.";
  auto path = check_inside_install_folder(install_folder, *name);
  if (!path) return std::unexpected(link_in_place_text(install_folder, *name).value_or(missing));
  if (!is_plain_file_following_links(*path)) return std::unexpected(missing);
  return std::optional<std::filesystem::path>(*path);
}

EnvironmentPairs game_environment(const GameStart& start) {
  std::string api = start.api_base;
  while (api.ends_with('/')) api.pop_back();
  EnvironmentPairs env = {{"VANTOR_API", api}, {"VANTOR_LAUNCHER", "1"}};
  env.insert(env.end(), start.extra_env.begin(), start.extra_env.end());
  if (start.offline) env.emplace_back("VANTOR_OFFLINE", "1");
  env.emplace_back("VANTOR_LOG_FILE", start.game_log.string());
  return env;
}

std::expected<platform::Process, StartRefusal> launch_game(const platform::HeldFolder& install_folder,
                                                           const GameStart& start) {
  const InstallState& state = start.state;
  if (state.status != InstallStatus::Ready || state.version.empty()) {
    return std::unexpected(StartRefusal{std::string(kGameNotInstalledText)});
  }
  // Only a build with a start file for this system helps: a check of this one finds nothing to mend.
  const StartRefusal no_start_file{"This build has no start file for this system.", StartCure::PlayAgain};
  if (!state.launch) return std::unexpected(no_start_file);
  const std::filesystem::path held = install_folder.path();
  if (!check_inside_install_folder(held, *state.launch)) {
    if (auto link = link_in_place_text(held, *state.launch)) return std::unexpected(StartRefusal{std::move(*link)});
    return std::unexpected(no_start_file);
  }
  if (!is_plain_file_following_links(held / *state.launch)) {
    return std::unexpected(StartRefusal{*state.launch + " is missing. Use VERIFY FILES."});
  }

  std::string listed = *state.launch;
  bool through_eac = false;
  if (!start.offline) {
    auto bootstrapper = resolve_start_file(held, state);
    if (!bootstrapper) return std::unexpected(StartRefusal{bootstrapper.error()});
    if (*bootstrapper) {
      listed = *protected_start_file(state);
      through_eac = true;
    }
  }

  // Whoever may change the program the player starts could run anything as the player. The
  // bootstrapper in turn starts the game's own start file.
  if (auto own = check_program_not_shared(install_folder, *state.launch); !own) return std::unexpected(own.error());
  if (through_eac) {
    if (auto own = check_program_not_shared(install_folder, listed); !own) return std::unexpected(own.error());
  }
  // The bootstrapper in turn runs the start file: both must be able to run.
  if (auto runs = check_program_runs(held, state, *state.launch); !runs) return std::unexpected(runs.error());
  if (through_eac) {
    if (auto runs = check_program_runs(held, state, listed); !runs) return std::unexpected(runs.error());
  }

  // The game knows its file by the folder's name (argv[0], the log), and runs from the held one.
  const std::filesystem::path program = install_folder.named() / listed;
  prepare_game_log(start.game_log);
  platform::SpawnRequest request{.program = program,
                                 .args = state.launch_args,
                                 .working_dir_fd = install_folder.native_handle(),
                                 .program_in_working_dir = std::filesystem::path(listed),
                                 .extra_env = game_environment(start),
                                 .output = platform::OutputStreams::Pipes};
  if (through_eac && start.checked_bootstrapper != nullptr && start.checked_bootstrapper->is_open()) {
    request.program_fd = start.checked_bootstrapper->native_handle();
  }

  log_info("starting " + program.string() + " (build " + state.version + (start.offline ? ", offline" : "") +
           (through_eac ? ", through Easy Anti-Cheat" : "") + ")");
  auto process = platform::spawn_process(request);
  if (!process) {
    return std::unexpected(
        StartRefusal{"The game couldn't be started (" + process.error().message() + ").", StartCure::PlayAgain});
  }
  spawn_game_process(*process, start.game_log);
  return std::move(*process);
}

void spawn_game_process(platform::Process& process, const std::filesystem::path& game_log) {
  auto writer = std::make_shared<GameLogWriter>(game_log);
  start_capture_thread("game-stdout", writer, process.take_stdout());
  start_capture_thread("game-stderr", writer, process.take_stderr());
}

bool game_is_running(const std::filesystem::path& install_folder, const InstallState& state) {
  if (!state.launch) return false;
  const auto start_file = check_inside_install_folder(install_folder, *state.launch);
  if (!start_file || !is_plain_file_following_links(*start_file)) return false;
  return platform::program_is_running(*start_file);
}

FolderShown open_folder(const std::filesystem::path& path) {
  // An opener that finds nothing to show a folder with says so at once; a file manager it starts
  // may keep it waiting as long as its window stays open.
  constexpr auto kOpenerVerdictWait = std::chrono::seconds(3);
  auto entry = platform::look_at(path);
  if (!entry || entry->kind != platform::EntryKind::Folder) return FolderShown::NotThere;
  return open_with_explorer(path.string(), kOpenerVerdictWait) ? FolderShown::Shown : FolderShown::NoFileManager;
}

bool open_with_explorer(const std::string& target, std::chrono::milliseconds verdict_wait) {
  // The opener takes its argument as a file or an address; one that begins with '-' would be
  // read as an option instead.
  if (target.empty() || target.front() == '-') return false;
  return platform::open_with_desktop(target, verdict_wait);
}

}  // namespace vantor
